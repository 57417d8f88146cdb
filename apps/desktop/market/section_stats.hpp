#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "autopilot/section_stats.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/market/market_answers.hpp"

namespace zl::app {

class AppContext;
class CommandContext;
class MarketState;

// The `query` of `rent_market`.
struct RentMarketQuery {
    std::uint64_t nodeId = 0;
    std::string currency;
    std::vector<autopilot::RentGame> games;
    std::vector<std::uint32_t> hours;
    bool refresh = false;
};

// The `query` of `smm_market`.
struct SmmMarketQuery {
    std::uint64_t nodeId = 0;
    std::string kind;
    std::string currency;
    std::optional<bool> guarantee;
    bool refresh = false;
};

// Read the `query` argument; an unreadable one refuses the call before anything runs.
RentMarketQuery read_rent_market_query(const CommandContext& ctx);
SmmMarketQuery read_smm_market_query(const CommandContext& ctx);

// `rent_market`: prices of a rental section per game and rental period.
Task<core::Result<RentMarketAnswer>> rent_market(AppContext& app, MarketState& state,
                                                 RentMarketQuery query);
// `smm_market`: per-1000 price percentiles of one service kind in an SMM section.
Task<core::Result<SmmMarketAnswer>> smm_market(AppContext& app, MarketState& state,
                                               SmmMarketQuery query);

void register_section_stats_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
