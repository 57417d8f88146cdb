#pragma once

#include <cstdint>

#include "autopilot/dump_settings.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/journal/journal.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::app {

class AppContext;

// The undercut decision for one of the seller's lots, previewed: the lot's showcase, the
// rules, then the lot's form for the showcase-to-form ratio. Changes nothing; a situation
// the rules cannot act on is an answer with its note, a page that cannot be trusted an
// error.
Task<core::Result<DumpStatus, market::MarketError>> check_dump_lot(AppContext& app,
                                                                   market::MarketClient client,
                                                                   std::uint64_t user_id,
                                                                   autopilot::Dump dump,
                                                                   autopilot::DumpLot lot);

// `dump_check`: the signed-in account's client and a copy of the undercut settings around
// check_dump_lot.
Task<core::Result<DumpStatus>> dump_check(AppContext& app, autopilot::DumpLot lot);

void register_dump_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
