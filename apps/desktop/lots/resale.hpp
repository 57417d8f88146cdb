#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/lots/lots_answers.hpp"
#include "zuvelo/resale.hpp"

namespace zl::app {

class AppContext;

// The marks of "resale.json" in the data folder; none when it is missing or unreadable
// (an unreadable file is set aside as "resale.json.bad" and the seller is told).
market::ResaleMarks load_resale_marks(AppContext& app);

// `resale_mark`: stores which lot was made from the order. The file is read and written
// on the blocking pool; an outsized order or title is refused first.
Task<core::Result<void>> resale_mark(AppContext& app, std::string order, std::uint64_t lot_id,
                                     std::string title);
// `purchases_list`: the account's purchases page joined with the resale marks.
Task<core::Result<std::vector<PurchaseRow>>> purchases_list(AppContext& app);
// `resale_source`: a bought order prepared as the values of a new lot in its section.
Task<core::Result<ResaleSource>> resale_source(AppContext& app, std::string order);

// lots_borrow, purchases_list, resale_mark and resale_source.
void register_resale_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
