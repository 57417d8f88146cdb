#pragma once

#include <vector>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/lots/lots_answers.hpp"
#include "zuvelo/lots_bulk.hpp"

namespace zl::app {

class AppContext;
class LotsState;

// `lots_bulk`: applies one action to the offers one after another (load, edit, save),
// reporting each as "lots-bulk-item"; stops between offers on lots_cancel. After
// switching lots on or off it reads their sections back, since the marketplace may keep
// a lot in the other state.
Task<core::Result<BulkAnswer>> lots_bulk(AppContext& app, LotsState& state,
                                         std::vector<market::BulkItem> items,
                                         market::BulkAction action);

void register_lots_bulk_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
