/*
 * Makes the marketplace requests of one load run and reports how far it has come. Each attempt
 * waits its turn at the pacer and raises the page counter, and retry_rate_limited repeats it after
 * a rate-limit answer. History pages add a session check shared by the whole run, guarded by
 * session_lock. Errors keep their MarketError kind until the outer functions convert them, because
 * both the retry and the session rule choose by that kind.
 */
#include "desktop/money/finance_load.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::app {

namespace {

using market::MarketError;
using market::TransactionKind;
using market::TransactionPage;

constexpr std::string_view balance_page_path = "account/balance";
constexpr auto balance_page_age = std::chrono::seconds(60);
constexpr auto partial_interval = std::chrono::milliseconds(500);

MarketTry<TransactionPage> transactions_attempt(FinanceLoad& load, TransactionKind kind,
                                                std::optional<std::uint64_t> cursor,
                                                std::string token) {
    co_await pace_marketplace_request(load.app);
    // Counted before the request goes out, so failed and repeated attempts count too.
    load.pages.fetch_add(1);
    co_return co_await market::fetch_transactions(load.client, kind, cursor, load.owner,
                                                  std::move(token));
}

MarketTry<market::PageText> balances_attempt(FinanceLoad& load) {
    co_await pace_marketplace_request(load.app);
    load.pages.fetch_add(1);
    co_return co_await market::get_page_cached(load.client, std::string(balance_page_path),
                                               balance_page_age);
}

// Failures that a session check cannot mend: the marketplace asked to wait, or it could
// not be reached.
bool checks_session(const MarketError& error) {
    return error.kind != MarketError::Kind::RateLimited && error.kind != MarketError::Kind::Network;
}

}  // namespace

FinanceLoad::FinanceLoad(AppContext& app_ref, FinanceState& finance_ref,
                         market::MarketClient market_client, std::uint64_t owner_id,
                         std::string csrf_token, bool checked)
    : app(app_ref),
      finance(finance_ref),
      client(std::move(market_client)),
      owner(owner_id),
      session_checked(checked),
      csrf_token_(std::move(csrf_token)),
      last_partial_(app_ref.clock().steady_now()) {}

// Returns a copy, so a request keeps a stable token while a session check stores a new one.
std::string FinanceLoad::csrf_token() const {
    std::lock_guard lock(token_mutex_);
    return csrf_token_;
}

void FinanceLoad::set_csrf_token(std::string token) {
    std::lock_guard lock(token_mutex_);
    csrf_token_ = std::move(token);
}

// Test and update share one lock, so two callers cannot both take the same slot. With a start at 0
// ms, a call at 499 gives false, one at 500 gives true, and the next true comes at 1000 or later.
bool FinanceLoad::partial_due() {
    const auto now = app.clock().steady_now();
    std::lock_guard lock(partial_mutex_);
    if (now - last_partial_ < partial_interval) return false;
    last_partial_ = now;
    return true;
}

// The two counters are read one after the other, so a payload may pair values from slightly
// different moments.
void emit_finance_progress(FinanceLoad& load, std::string_view stage) {
    JsonValue payload = JsonValue::object();
    payload["loaded"] = load.loaded.load();
    payload["pages"] = load.pages.load();
    payload["stage"] = stage;
    load.app.events().emit("finance-progress", payload);
}

// `attempt` indexes the waits directly and must be below 3; retry_rate_limited tests this before
// calling.
Task<void> wait_out_rate_limit(FinanceLoad& load, std::size_t attempt) {
    emit_finance_progress(load, "rate_limited");
    co_await core::sleep_for(load.app.clock(), rate_limit_waits[attempt]);
}

MarketTry<TransactionPage> request_transactions_page(FinanceLoad& load, TransactionKind kind,
                                                     std::optional<std::uint64_t> cursor) {
    // One copy of the token serves every attempt of this call.
    const std::string token = load.csrf_token();
    // The references stay valid because this coroutine's frame outlives each attempt it awaits.
    // Each call copies the token, since the attempt moves its own away.
    std::function<MarketTry<TransactionPage>()> attempt = [&load, kind, cursor, &token] {
        return transactions_attempt(load, kind, cursor, token);
    };
    co_return co_await retry_rate_limited<TransactionPage>(load, std::move(attempt));
}

Task<core::Result<TransactionPage>> fetch_transactions_page(FinanceLoad& load, TransactionKind kind,
                                                            std::optional<std::uint64_t> cursor) {
    auto first = co_await request_transactions_page(load, kind, cursor);
    if (first) co_return std::move(first).value();
    if (!checks_session(first.error())) {
        co_return market::convert_client_error(std::move(first).error());
    }
    {
        // Parts that fail together queue here. The first renews the token, the others find
        // session_checked set and go straight to their repeat. The block ends before that repeat,
        // so the lock is not held during page requests.
        auto checking = co_await load.session_lock.lock();
        if (!load.session_checked) {
            // If this fails, session_checked stays false and the next failing part tries the check
            // again.
            auto page = co_await refresh_session_data(load.app, load.client);
            // The page's own failure says more than the check's.
            if (!page) co_return market::convert_client_error(std::move(first).error());
            load.set_csrf_token(page->csrf_token);
            load.session_checked = true;
        }
    }
    // Reads the token afresh and has its own full set of rate-limit waits, so one call can make up
    // to eight attempts.
    auto again = co_await request_transactions_page(load, kind, cursor);
    if (!again) co_return market::convert_client_error(std::move(again).error());
    co_return std::move(again).value();
}

void report_loaded_rows(FinanceLoad& load, std::uint64_t count) {
    load.loaded.fetch_add(count);
    emit_finance_progress(load, "transactions");
    if (!load.partial_due()) return;
    market::FinanceView view;
    {
        // The lease lasts only while the view is built; writing the text and sending it happen
        // with the slot free.
        auto cache = load.cache();
        view = market::build_finance_view(*cache, std::nullopt);
    }
    load.app.event_hub().emit_text("finance-partial", market::finance_view_text(view));
}

Task<core::Result<market::Balances>> read_balances(FinanceLoad& load) {
    std::function<MarketTry<market::PageText>()> attempt = [&load] {
        return balances_attempt(load);
    };
    auto page = co_await retry_rate_limited<market::PageText>(load, std::move(attempt));
    if (!page) co_return market::convert_client_error(std::move(page).error());
    co_return market::parse_balances(**page);
}

}  // namespace zl::app
