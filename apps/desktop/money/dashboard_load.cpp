/*
 * Builds the dashboard from recent sales and reviews, fetched side by side. Each half has its own
 * slot, made of a cached result, its owner and its time, behind its own lock. A slot is served
 * while it is young, belongs to the current account and no refresh is asked for; otherwise the
 * page is fetched, parsed and stored.
 */
#include "desktop/money/dashboard_load.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <string>
#include <tuple>
#include <utility>

#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/money/commands.hpp"
#include "desktop/money/dashboard_state.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/host_session.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::app {

namespace {

// Served while its age in whole seconds stays below the lifetime.
bool fresh(core::Clock::SteadyTime at, core::Clock::SteadyTime now, std::chrono::seconds lifetime) {
    // The cast drops fractions: with a lifetime of 60 seconds, an age of 59.9 counts as 59 and is
    // served, while 60.0 is not.
    return std::chrono::duration_cast<std::chrono::seconds>(now - at) < lifetime;
}

DashboardState& dashboard_state(AppContext& app) {
    return *app.states().get_or_manage<DashboardState>(
        [] { return std::make_shared<DashboardState>(); });
}

}  // namespace

Task<core::Result<std::vector<SaleRow>>> load_sales(AppContext& app, bool refresh) {
    auto host = co_await open_host_session(app);
    if (!host) {
        co_return core::make_app_error(core::ErrorKind::Unauthorized, std::string(no_session_text));
    }
    OrdersState& orders = orders_state(app);
    // Held across the fetch, so a second caller waits and can then use the slot the first one
    // filled.
    auto guard = co_await orders.lock.lock();
    // The owner check keeps one account's sales from being shown after a change of account.
    if (!refresh && orders.sales && orders.sales->owner == host->user_id &&
        fresh(orders.sales->at, app.clock().steady_now(), sales_slot_lifetime)) {
        co_return orders.sales->sales;
    }
    co_await pace_marketplace_request(app);
    auto page = co_await market::get_page_cached(host->client, "orders/trade", sales_page_max_age);
    if (!page) co_return market::classify_client_error(page.error());
    auto rows = sale_rows_of(market::parse_orders_page(**page, app.clock().unix_seconds()));
    // Reached only after a successful fetch, so an error leaves the previous slot in place.
    orders.sales = SalesCache{app.clock().steady_now(), host->user_id, rows};
    co_return rows;
}

Task<core::Result<market::ReviewsPage>> load_reviews(AppContext& app, bool refresh) {
    auto account = co_await require_marketplace_account(app);
    if (!account) co_return std::move(account).error();
    DashboardState& dashboard = dashboard_state(app);
    auto guard = co_await dashboard.lock.lock();
    // Same conditions as for the sales, with the reviews' own lifetime.
    if (!refresh && dashboard.reviews && dashboard.reviews->owner == account->user_id &&
        fresh(dashboard.reviews->at, app.clock().steady_now(), reviews_slot_lifetime)) {
        co_return dashboard.reviews->page;
    }
    co_await pace_marketplace_request(app);
    auto body = co_await market::get_page_cached(
        account->client, "users/" + std::to_string(account->user_id) + "/", profile_page_max_age);
    if (!body) co_return market::convert_client_error(std::move(body).error());
    auto page = market::read_reviews_page(**body, app.clock().unix_seconds());
    dashboard.reviews = ReviewsCache{app.clock().steady_now(), account->user_id, page};
    co_return page;
}

// Failures come back as values and not as exceptions, so the joined wait lets both branches
// finish. Failed sales fail the whole dashboard.
Task<core::Result<DashboardView>> load_dashboard(AppContext& app, bool refresh) {
    using namespace boost::asio::experimental::awaitable_operators;
    // Each branch holds only its own slot's lock, so neither waits for the other.
    auto [sales, reviews] = co_await (load_sales(app, refresh) && load_reviews(app, refresh));
    if (!sales) co_return std::move(sales).error();
    DashboardView view;
    view.sales = std::move(*sales);
    if (reviews) {
        view.reviews = std::move(*reviews);
    } else {
        // Missing reviews are reported inside the view, so the sales still reach the caller.
        view.reviews_error = reviews.error().message;
    }
    // The moment the view was put together; rows served from a slot may be older.
    view.fetched_at = app.clock().unix_seconds();
    co_return view;
}

void register_dashboard_commands(CommandTable& table, AppContext& app) {
    table.add(decl::dashboard_load,
              [&app](CommandContext& ctx) -> Task<core::Result<DashboardView>> {
                  co_return co_await load_dashboard(app, ctx.boolean("refresh"));
              });
}

}  // namespace zl::app
