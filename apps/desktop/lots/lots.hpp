#pragma once

#include <cstdint>
#include <vector>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/lots/lots_answers.hpp"

namespace zl::app {

class AppContext;
class LotsState;

// `zuvelo_catalog`: the marketplace's catalogue, or "network" when none could be had.
Task<core::Result<std::vector<market::CatalogSection>>> zuvelo_catalog(AppContext& app);
// `lots_cached`: the stored listing of the signed-in account's key, or null.
Task<core::Result<std::optional<market::LotsView>>> lots_cached(AppContext& app, LotsState& state);
// `lots_raise`: raises the sections of one game; a refusal for being too early resolves
// with raised false and the wait.
Task<core::Result<market::RaiseOutcome>> lots_raise(AppContext& app, std::uint64_t game_id,
                                                    std::vector<std::uint64_t> node_ids);

// zuvelo_catalog, lots_cached, lots_remember, lots_list, lots_cancel, lots_raise, the
// editor's commands (lots_editor, lots_save, lots_delete, lots_upload_image, lots_methods,
// lots_calc), the lookups lots_section and lots_mine, lots_create and lots_bulk.
void register_lots_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
