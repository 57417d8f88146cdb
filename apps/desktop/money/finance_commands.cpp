/*
 * Loads the seller's finances and answers with a view of them. `run_finance_load` holds the load
 * lock, settles the account and its CSRF token, then runs the balances, the four transaction kinds
 * and the order details queue side by side. The order kind passes order ids to the queue through a
 * shared box. When all parts have ended, the cache is turned into text and a view, the text is
 * saved, and only then are errors returned. `cached_finance_view` answers from the cache without
 * taking the load lock.
 */
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <limits>

#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/money/commands.hpp"
#include "desktop/money/finance_load.hpp"
#include "desktop/money/money_commands.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/editor.hpp"

namespace zl::app {

namespace {

using market::TransactionKind;

core::AppError no_finance_state() {
    return core::make_internal_error_from_str("state not managed for field `finance`");
}

// The parts write their outcome here; they never throw, so all of them always finish.
struct RunOutcomes {
    std::optional<core::Result<market::Balances>> balances;
    // Indexed by the numeric value of `TransactionKind`, so those values must stay within 0 to 3.
    std::array<std::optional<core::Result<void>>, 4> kinds;
};

Task<void> balances_part(FinanceLoad& load, RunOutcomes& out) {
    out.balances = co_await read_balances(load);
}

Task<void> kind_part(FinanceLoad& load, RunOutcomes& out, std::optional<std::int64_t> since,
                     std::optional<OrderIdSender> ids, TransactionKind kind) {
    out.kinds[static_cast<std::size_t>(kind)] =
        co_await load_kind_history(since, load, std::move(ids), kind);
}

// A negative duration is cut to 0, since the conversion to unsigned would turn it into a huge
// number.
std::uint64_t elapsed_ms(core::Clock::Duration elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

Task<core::Result<market::FinanceView>> run_finance_load(AppContext& app,
                                                         std::optional<std::int64_t> since) {
    auto finance = app.states().get<FinanceState>();
    if (!finance) co_return no_finance_state();
    // Held until the coroutine returns, so loads run one after another. The clock is read after
    // it, which keeps the wait for an earlier load out of the reported time.
    auto running = co_await finance->load_lock().lock();
    const auto started_at = app.clock().steady_now();

    auto client = co_await guard_session(app);
    if (!client) co_return std::move(client).error();
    const auto user = co_await is_signed_in(app);
    const auto token = co_await session_csrf_token(app);
    std::uint64_t owner = 0;
    std::string csrf;
    bool checked = false;
    // Both values are needed. If either is missing, both are taken from one refreshed page, so the
    // owner and the token belong together.
    if (user && token) {
        owner = *user;
        csrf = *token;
    } else {
        auto page = co_await refresh_session_data(app, *client);
        if (!page) co_return std::move(page).error();
        owner = page->profile.id;
        csrf = page->csrf_token;
        checked = true;
    }

    FinanceLoad load(app, *finance, std::move(*client), owner, std::move(csrf), checked);
    load.cache().release();
    emit_finance_progress(load, "transactions");

    auto box = std::make_shared<OrderQueueBox>();
    RunOutcomes out;
    {
        using namespace boost::asio::experimental::awaitable_operators;
        // `&&` cancels the remaining parts when one throws. That is why failures go into `out`: a
        // kind that fails does not stop the others.
        co_await (balances_part(load, out) &&
                  kind_part(load, out, since, OrderIdSender(box), TransactionKind::Order) &&
                  kind_part(load, out, since, std::nullopt, TransactionKind::Payment) &&
                  kind_part(load, out, since, std::nullopt, TransactionKind::Withdraw) &&
                  kind_part(load, out, since, std::nullopt, TransactionKind::Other) &&
                  order_details_queue(load, box));
    }

    std::optional<core::AppError> failure;
    // The first failure in the order of the kinds is the one reported; a balances error comes
    // after all of them.
    for (const auto& kind : out.kinds) {
        if (kind && !*kind) {
            failure = kind->error();
            break;
        }
    }
    const std::uint64_t took = elapsed_ms(app.clock().steady_now() - started_at);

    std::string text;
    market::FinanceView view;
    {
        auto cache = load.cache();
        if (out.balances && *out.balances) {
            cache->balances = **out.balances;
            // Balances are kept even when a kind failed, but the time moves only when everything
            // succeeded. `cached_finance_view` relies on it and shows nothing while it is 0.
            if (!failure) cache->fetched_at = market::unix_now(app.clock());
        }
        // Text and view are built under one hold of the cache, so they describe the same state,
        // and the hold ends before the save is awaited.
        text = finance_cache_text(*cache);
        view = market::build_finance_view(*cache, took);
    }
    // The save comes before the error returns below, so rows read before a failure are kept for
    // the next run.
    if (app.runtime()) {
        auto save = [&app, text = std::move(text)] { save_finance_cache_text(app, text); };
        co_await core::run_blocking(*app.runtime(), std::move(save));
    } else {
        save_finance_cache_text(app, text);
    }

    if (failure) co_return *failure;
    if (out.balances && !*out.balances) co_return out.balances->error();
    co_return view;
}

Task<std::optional<market::FinanceView>> cached_finance_view(AppContext& app) {
    const auto user = co_await is_signed_in(app);
    auto finance = app.states().get<FinanceState>();
    if (!user || !finance) co_return std::nullopt;
    auto cache = finance->cache_for_owner(app, *user);
    if (cache->fetched_at <= 0) co_return std::nullopt;
    co_return market::build_finance_view(*cache, std::nullopt);
}

void register_finance_commands(CommandTable& table, AppContext& app) {
    table.add(decl::finance_load,
              [&app](CommandContext& ctx) -> Task<core::Result<market::FinanceView>> {
                  // Without `since` the history has no time limit and is read until it ends or the
                  // page budget is spent.
                  const auto since = ctx.opt_i64("since");
                  co_return co_await run_finance_load(app, since);
              });
    table.add(decl::finance_cached,
              [&app](CommandContext&) -> Task<core::Result<std::optional<market::FinanceView>>> {
                  co_return co_await cached_finance_view(app);
              });
}

}  // namespace zl::app
