#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/market/market_answers.hpp"

namespace zl::app {

class AppContext;
class CommandContext;
class MarketState;

// The `query` of `lots_market`.
struct MarketQuery {
    std::uint64_t nodeId = 0;
    std::optional<std::string> server;
    std::optional<std::string> side;
    std::optional<std::string> params;
    std::optional<std::uint64_t> offerId;
    std::optional<double> ownPrice;
    bool refresh = false;
    std::string title;
    std::string currency;
};

// Reads the `query` argument; an unreadable one refuses the call before anything runs.
MarketQuery read_market_query(const CommandContext& ctx);

// `lots_market`: the price picture of the seller's lot against its section's rivals.
Task<core::Result<autopilot::MarketAnalysis>> lots_market(AppContext& app, MarketState& state,
                                                          MarketQuery query);

void register_market_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
