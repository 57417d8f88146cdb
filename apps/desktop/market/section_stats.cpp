/*
 * Prices a marketplace section for two commands, one for rentals and one for SMM services. Both
 * take the same path: check the query, require a signed-in account, load the section's offers
 * through MarketState, compute the statistics, and then measure the commission at a price those
 * statistics suggest. The order matters, since the offers need the session's client and the
 * measuring price comes out of the statistics. Errors up to and including the offer load end the
 * command, while a commission that cannot be measured only leaves the markup empty. The JsonRecord
 * specialisations describe how the query objects are read and come before read_query, which uses
 * them.
 */
#include "desktop/market/section_stats.hpp"

#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_record.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/market/commands.hpp"
#include "desktop/market/market_state.hpp"
#include "desktop/session/auth.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::RentGame> {
    using T = autopilot::RentGame;
    static constexpr std::string_view expecting = "struct RentGame";
    static constexpr auto fields = std::tuple{
        required_field("id", &T::id),
        required_field("name", &T::name),
    };
    static T defaults() { return {}; }
};

// The order of the fields is part of the format, because a query may also come as an array whose
// places follow this list. Adding or moving a field changes what such an array means.
template <>
struct JsonRecord<app::RentMarketQuery> {
    using T = app::RentMarketQuery;
    static constexpr std::string_view expecting = "struct RentMarketQuery";
    static constexpr auto fields = std::tuple{
        required_field("nodeId", &T::nodeId),   required_field("currency", &T::currency),
        required_field("games", &T::games),     required_field("hours", &T::hours),
        required_field("refresh", &T::refresh),
    };
    static T defaults() { return {}; }
};

// `guarantee` may be left out of the object; the array form still needs its place filled,
// since `refresh` follows it.
template <>
struct JsonRecord<app::SmmMarketQuery> {
    using T = app::SmmMarketQuery;
    static constexpr std::string_view expecting = "struct SmmMarketQuery";
    static constexpr auto fields = std::tuple{
        required_field("nodeId", &T::nodeId),     required_field("kind", &T::kind),
        required_field("currency", &T::currency), field("guarantee", &T::guarantee),
        required_field("refresh", &T::refresh),
    };
    static T defaults() { return {}; }
};

}  // namespace zl::core

namespace zl::app {

namespace {

// Both limits are inclusive: 200 games and 16 periods still pass, 201 or 17 are refused.
constexpr std::size_t max_games = 200;
constexpr std::size_t max_periods = 16;
// The seller's price at which a section's commission is measured when nothing better is
// known.
constexpr double fallback_price = 1000;

core::AppError invalid(std::string_view message) {
    return core::make_app_error_from_str(core::ErrorKind::Invalid, message);
}

// The factor at `price`, else at the fallback price; measured at the fallback only when
// there is no price to start from.
Task<std::optional<double>> measure_with_fallback(AppContext& app, MarketState& state,
                                                  const MarketSession& session, std::uint64_t node,
                                                  std::optional<double> price) {
    // A price that gives no factor, say one the calculator rejects or one whose factor falls
    // outside the accepted range, leads to a second measurement at 1000. Each measurement has its
    // own allowance of waits, so a rate-limited section can use up both.
    if (price) {
        auto factor = co_await measure_commission_factor(app, state, session.client,
                                                         session.user_id, node, *price);
        if (factor) co_return factor;
    }
    co_return co_await measure_commission_factor(app, state, session.client, session.user_id, node,
                                                 fallback_price);
}

template <class Query>
Query read_query(const CommandContext& ctx) {
    const nlohmann::json argument(ctx.record("query"));
    auto read = core::read_record_value<Query>(argument);
    // refuse_arg has to leave by an exception, because the next line takes the value without
    // looking again.
    if (!read.ok()) ctx.refuse_arg("query", read.error().message());
    return std::move(read).value();
}

}  // namespace

RentMarketQuery read_rent_market_query(const CommandContext& ctx) {
    return read_query<RentMarketQuery>(ctx);
}

SmmMarketQuery read_smm_market_query(const CommandContext& ctx) {
    return read_query<SmmMarketQuery>(ctx);
}

// The query is taken by value so that it lives in the coroutine's frame: the caller's own copy is
// gone by the time the task resumes. `app` and `state` are references and must outlive the task.
Task<core::Result<RentMarketAnswer>> rent_market(AppContext& app, MarketState& state,
                                                 RentMarketQuery query) {
    // Zero is also the field's default, so it stands for no section. This and the size check come
    // before the session, so a bad query costs no request.
    if (query.nodeId == 0) co_return invalid("Не выбран раздел");
    if (query.games.size() > max_games || query.hours.size() > max_periods) {
        co_return invalid("Слишком много игр или сроков за раз");
    }
    auto session = co_await require_marketplace_account(app);
    if (!session.ok()) co_return std::move(session).error();
    auto offers = co_await load_market_offers(app, state, session.value().client, query.nodeId,
                                              query.refresh);
    if (!offers.ok()) co_return market::convert_client_error(std::move(offers).error());

    // The user id goes in beside the query's own filters, so the statistics can tell the seller's
    // offers from those of others.
    const auto points =
        autopilot::build_rent_points(offers.value(), {.userId = session.value().user_id,
                                                      .currency = query.currency,
                                                      .games = query.games,
                                                      .hours = query.hours});
    // Measured at the section's typical price rather than a fixed one, since the commission cache
    // is kept per price. With no median to offer, the measurement goes straight to the fallback.
    const auto markup = co_await measure_with_fallback(app, state, session.value(), query.nodeId,
                                                       autopilot::median_of_medians(points));

    // An empty markup still goes out with the points, so the prices stay usable when the
    // commission is unknown.
    co_return RentMarketAnswer{markup, points};
}

// Takes the same steps as rent_market but has no lists to limit, so only the section number is
// checked up front.
Task<core::Result<SmmMarketAnswer>> smm_market(AppContext& app, MarketState& state,
                                               SmmMarketQuery query) {
    if (query.nodeId == 0) co_return invalid("У этой соцсети нет раздела на Zuvelo");
    auto session = co_await require_marketplace_account(app);
    if (!session.ok()) co_return std::move(session).error();
    auto offers = co_await load_market_offers(app, state, session.value().client, query.nodeId,
                                              query.refresh);
    if (!offers.ok()) co_return market::convert_client_error(std::move(offers).error());

    // An unset `guarantee` is passed on as unset, which keeps it distinct from an explicit false.
    const auto stats =
        autopilot::build_smm_stats(offers.value(), {.userId = session.value().user_id,
                                                    .kind = query.kind,
                                                    .currency = query.currency,
                                                    .guarantee = query.guarantee});
    // The starting price here is the `quarter` statistic, where the rental command uses a median
    // of medians.
    const auto markup =
        co_await measure_with_fallback(app, state, session.value(), query.nodeId, stats.quarter);

    SmmMarketAnswer out{stats};
    out.markup = markup;
    co_return out;
}

// The handlers keep a reference to `app`, so it must outlive the table.
void register_section_stats_commands(CommandTable& table, AppContext& app) {
    table.add(decl::rent_market, [&app](CommandContext& ctx) {
        // Read here, before the coroutine is created, so an unreadable query is refused in the
        // handler itself and no task comes into being. The handler is a plain function that
        // returns the task, and the query is moved into that task's frame.
        auto query = read_rent_market_query(ctx);
        return rent_market(app, ctx.state<MarketState>(), std::move(query));
    });
    table.add(decl::smm_market, [&app](CommandContext& ctx) {
        auto query = read_smm_market_query(ctx);
        return smm_market(app, ctx.state<MarketState>(), std::move(query));
    });
}

}  // namespace zl::app
