#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/market/market_answers.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto checker_preview = task<CheckerPreview>("checker_preview", {json("rule")});
inline constexpr auto checker_section =
    task<CheckerSectionAnswer>("checker_section", {u64("nodeId")});
inline constexpr auto dump_check = task<DumpStatus>("dump_check", {json("lot")});
inline constexpr auto lots_market =
    task<autopilot::MarketAnalysis>("lots_market", {json("query", "MarketQuery")});
inline constexpr auto rent_market =
    task<RentMarketAnswer>("rent_market", {json("query", "RentMarketQuery")});
inline constexpr auto smm_market =
    task<SmmMarketAnswer>("smm_market", {json("query", "SmmMarketQuery")});

inline constexpr auto market_commands =
    folder(checker_preview, checker_section, dump_check, lots_market, rent_market, smm_market);

}  // namespace zl::app::decl
