#pragma once

// One run of the money history load: its shared context, the rate-limit rule, the
// history pages, the kind loader, the balances read and the order details.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/async_mutex.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/money/finance_mailbox.hpp"
#include "desktop/money/finance_state.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/finance_cache.hpp"

namespace zl::app {

class AppContext;

inline constexpr std::array<std::chrono::seconds, 3> rate_limit_waits{
    std::chrono::seconds(3), std::chrono::seconds(8), std::chrono::seconds(20)};
inline constexpr std::size_t catch_up_page_budget = 20;
inline constexpr std::size_t older_page_budget = 200;
inline constexpr std::size_t order_ids_per_task = 25;
inline constexpr std::size_t order_tasks_at_once = 3;
inline constexpr std::size_t smallest_split_list = 6;

// What the parts of one run share. Counters only grow; the token changes when a session
// check renews it.
class FinanceLoad {
  public:
    FinanceLoad(AppContext& app, FinanceState& finance, market::MarketClient client,
                std::uint64_t owner, std::string csrf_token, bool session_checked);

    AppContext& app;
    FinanceState& finance;
    market::MarketClient client;
    const std::uint64_t owner;
    std::atomic<std::uint64_t> pages{0};
    std::atomic<std::uint64_t> loaded{0};
    // Held across a session check, so parts failing together check once.
    core::AsyncMutex session_lock;
    bool session_checked = false;  // under session_lock

    std::string csrf_token() const;
    void set_csrf_token(std::string token);
    // True at most once per 500 ms, never within 500 ms of the run's start.
    bool partial_due();
    FinanceState::Lease cache() { return finance.cache_for_owner(app, owner); }

  private:
    mutable std::mutex token_mutex_;
    std::string csrf_token_;
    std::mutex partial_mutex_;
    std::chrono::steady_clock::time_point last_partial_;
};

// "finance-progress" {"loaded","pages","stage"} with the counters as they stand.
void emit_finance_progress(FinanceLoad& load, std::string_view stage);

template <class T>
using MarketTry = Task<core::Result<T, market::MarketError>>;

// Announces a rate-limit wait as "rate_limited", then waits 3, 8 or 20 s by attempt.
Task<void> wait_out_rate_limit(FinanceLoad& load, std::size_t attempt);

// Makes `attempt` again after a rate-limit answer, three times at most. Each attempt
// waits its own turn at the pacer.
template <class T>
MarketTry<T> retry_rate_limited(FinanceLoad& load, std::function<MarketTry<T>()> attempt) {
    for (std::size_t n = 0;; ++n) {
        auto result = co_await attempt();
        if (result || result.error().kind != market::MarketError::Kind::RateLimited ||
            n >= rate_limit_waits.size()) {
            co_return result;
        }
        co_await wait_out_rate_limit(load, n);
    }
}

// One history page of one kind, with the rate-limit rule.
MarketTry<market::TransactionPage> request_transactions_page(FinanceLoad& load,
                                                             market::TransactionKind kind,
                                                             std::optional<std::uint64_t> cursor);
// The same with one session check and one repeat after a failure other than a rate
// limit or a lost connection.
Task<core::Result<market::TransactionPage>> fetch_transactions_page(
    FinanceLoad& load, market::TransactionKind kind, std::optional<std::uint64_t> cursor);

// The order details queue's mail: order ids from the "order" loader, its end, and the
// ends of the detail tasks.
struct OrderIdBatch {
    std::vector<std::string> ids;
};
struct OrderIdsDone {};
struct OrderTaskEnded {
    std::optional<market::OrderStatuses> found;  // none: the task failed unexpectedly
};
using OrderQueueMail = std::variant<OrderIdBatch, OrderIdsDone, OrderTaskEnded>;
using OrderQueueBox = Mailbox<OrderQueueMail>;

// The "order" loader's sending end; the queue hears when it is gone.
class OrderIdSender {
  public:
    explicit OrderIdSender(std::shared_ptr<OrderQueueBox> box) : box_(std::move(box)) {}
    OrderIdSender(OrderIdSender&& other) noexcept = default;
    OrderIdSender& operator=(OrderIdSender&&) = delete;
    OrderIdSender(const OrderIdSender&) = delete;
    ~OrderIdSender();
    void send(std::vector<std::string> ids) const;

  private:
    std::shared_ptr<OrderQueueBox> box_;
};

// The order id a history row's title names: the letters and digits after the first "#"
// that has some.
std::optional<std::string> order_id_of(std::string_view title);
// Sends the order ids the rows name, as one message; nothing without a sender or ids.
void forward_order_ids(const std::optional<OrderIdSender>& ids,
                       const std::vector<market::Transaction>& rows);
// Appends the rows whose id the kind does not hold yet; the number appended.
std::size_t insert_new_transactions(market::KindCache& kind,
                                    const std::vector<market::Transaction>& rows);
// Counts the rows, sends "finance-progress" and, when due, "finance-partial" with the
// whole cache's view.
void report_loaded_rows(FinanceLoad& load, std::uint64_t count);

// Brings one kind up to date: the newest page, the catch-up of new rows, the gaps a
// budget left, then older history down to `since`.
Task<core::Result<void>> load_kind_history(std::optional<std::int64_t> since, FinanceLoad& load,
                                           std::optional<OrderIdSender> ids,
                                           market::TransactionKind kind);

// The balance page (through the page cache, 60 s) read into balances.
Task<core::Result<market::Balances>> read_balances(FinanceLoad& load);

// Looks up the orders the "order" history names, in tasks of 25 ids, three at once.
Task<void> order_details_queue(FinanceLoad& load, std::shared_ptr<OrderQueueBox> box);
// One lookup: the whole list first, halves after a failure, down to six ids.
Task<market::OrderStatuses> order_details_task(AppContext& app, std::vector<std::string> ids,
                                               market::MarketClient client);

// The whole run of `finance_load`: the finance view with the run's duration, or the
// run's error.
Task<core::Result<market::FinanceView>> run_finance_load(AppContext& app,
                                                         std::optional<std::int64_t> since);
// What `finance_cached` answers: the view of the signed-in account's cache, or null.
Task<std::optional<market::FinanceView>> cached_finance_view(AppContext& app);

}  // namespace zl::app
