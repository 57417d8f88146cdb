#include "desktop/market/market.hpp"

#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <nlohmann/json.hpp>

#include "autopilot/market.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/market/checker.hpp"
#include "desktop/market/commands.hpp"
#include "desktop/market/dump.hpp"
#include "desktop/market/market_state.hpp"
#include "desktop/market/section_stats.hpp"
#include "desktop/session/auth.hpp"

namespace zl::core {

template <>
struct JsonRecord<app::MarketQuery> {
    using T = app::MarketQuery;
    static constexpr std::string_view expecting = "struct MarketQuery";
    static constexpr auto fields = std::tuple{
        required_field("nodeId", &T::nodeId),
        field("server", &T::server),
        field("side", &T::side),
        field("params", &T::params),
        field("offerId", &T::offerId),
        field("ownPrice", &T::ownPrice),
        required_field("refresh", &T::refresh),
        required_field("title", &T::title),
        required_field("currency", &T::currency),
    };
    static T defaults() { return {}; }
};

}  // namespace zl::core

namespace zl::app {

namespace {

// The reference seller's price at which a section's commission is measured.
constexpr double reference_price = 1000;

// The factor the seller's own offer shows: its showcase price ÷ the price the seller set.
std::optional<double> own_markup(const std::vector<market::ShowcaseOffer>& offers,
                                 const MarketQuery& query) {
    if (!query.offerId || !query.ownPrice || !(*query.ownPrice > 0)) return std::nullopt;
    for (const auto& offer : offers) {
        if (offer.id != *query.offerId) continue;
        const double ratio = offer.price / *query.ownPrice;
        if (ratio >= 1.0 && ratio < 2.5) return ratio;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

MarketQuery read_market_query(const CommandContext& ctx) {
    const nlohmann::json argument(ctx.record("query"));
    auto read = core::read_record_value<MarketQuery>(argument);
    if (!read.ok()) ctx.refuse_arg("query", read.error().message());
    return std::move(read).value();
}

Task<core::Result<autopilot::MarketAnalysis>> lots_market(AppContext& app, MarketState& state,
                                                          MarketQuery query) {
    auto session = co_await require_marketplace_account(app);
    if (!session.ok()) co_return std::move(session).error();
    const auto client = session.value().client;
    const std::uint64_t user_id = session.value().user_id;

    auto offers = co_await load_market_offers(app, state, client, query.nodeId, query.refresh);
    if (!offers.ok()) co_return market::convert_client_error(std::move(offers).error());

    const autopilot::MarketInput input{
        .currency = query.currency,
        .title = query.title,
        .sellerId = user_id,
        .server = query.server ? std::optional<std::string_view>(*query.server) : std::nullopt,
        .side = query.side ? std::optional<std::string_view>(*query.side) : std::nullopt,
        .params = query.params ? std::optional<std::string_view>(*query.params) : std::nullopt,
    };
    auto analysis = autopilot::analyze_market(offers.value(), input);
    analysis.markup = own_markup(offers.value(), query);
    if (!analysis.markup && analysis.optimal) {
        analysis.markup = co_await measure_commission_factor(app, state, client, user_id,
                                                             query.nodeId, reference_price);
    }
    co_return analysis;
}

void register_market_commands(CommandTable& table, AppContext& app) {
    table.add(decl::lots_market, [&app](CommandContext& ctx) {
        auto query = read_market_query(ctx);
        return lots_market(app, ctx.state<MarketState>(), std::move(query));
    });
    register_dump_commands(table, app);
    register_checker_commands(table, app);
    register_section_stats_commands(table, app);
}

}  // namespace zl::app
