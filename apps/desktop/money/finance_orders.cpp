/*
 * Turns the order ids found in history rows into order statuses in the cache. A sender mails id
 * batches to the box, and order_details_queue, its one reader, groups them into lookup tasks whose
 * results come back through the same box. The queue's own bookkeeping therefore stays within one
 * coroutine and needs no lock. It ends once the sender is gone, no ids are left and each started
 * task has reported.
 */
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <deque>
#include <set>

#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/money/finance_load.hpp"
#include "zuvelo/orders.hpp"

namespace zl::app {

namespace {

using market::OrderApiStatus;
using market::OrderStatuses;

// An order in one of these states does not change any more.
bool is_final(OrderApiStatus status) {
    // Cached orders in other states are looked up again on the next run.
    return status == OrderApiStatus::Closed || status == OrderApiStatus::Refunded ||
           status == OrderApiStatus::PartiallyRefunded;
}

}  // namespace

// A moved-from sender has a null box and stays silent, so only the last holder announces the end.
// The queue cannot finish while that holder lives.
OrderIdSender::~OrderIdSender() {
    if (box_) box_->send(OrderIdsDone{});
}

void OrderIdSender::send(std::vector<std::string> ids) const {
    if (box_) box_->send(OrderIdBatch{std::move(ids)});
}

Task<OrderStatuses> order_details_task(AppContext& app, std::vector<std::string> ids,
                                       market::MarketClient client) {
    // Lists still to ask, used as a stack; each list starts its rate-limit count from zero.
    std::vector<std::vector<std::string>> pending{std::move(ids)};
    OrderStatuses result;
    while (!pending.empty()) {
        std::vector<std::string> list = std::move(pending.back());
        pending.pop_back();
        for (std::size_t attempt = 0;; ++attempt) {
            co_await pace_marketplace_request(app);
            auto answer = co_await market::fetch_order_statuses(client, list);
            if (answer) {
                for (auto& [id, info] : *answer) result.insert_or_assign(id, info);
                break;
            }
            if (answer.error().kind == market::MarketError::Kind::RateLimited) {
                // Given up at the fourth answer; the next run asks again.
                if (attempt >= rate_limit_waits.size()) break;
                // No progress event goes out for this wait, unlike wait_out_rate_limit.
                co_await core::sleep_for(app.clock(), rate_limit_waits[attempt]);
                continue;
            }
            // A failed list of 25 becomes 12 and 13, and the 12 are asked first because they are
            // pushed last. A failed 6 becomes 3 and 3, while a failed list of 5 or fewer is
            // dropped without a result.
            if (list.size() >= smallest_split_list) {
                const auto half = static_cast<std::ptrdiff_t>(list.size() / 2);
                pending.emplace_back(list.begin() + half, list.end());
                pending.emplace_back(list.begin(), list.begin() + half);
            }
            break;
        }
    }
    co_return result;
}

Task<void> order_details_queue(FinanceLoad& load, std::shared_ptr<OrderQueueBox> box) {
    const auto executor = co_await boost::asio::this_coro::executor;
    bool open = true;
    std::set<std::string> seen;
    std::deque<std::string> queue;
    std::size_t held = 0;
    for (;;) {
        // While ids may still arrive, only full groups start. With 60 ids queued, two tasks take
        // 25 each and 10 wait; after the end message a third task takes those 10.
        while (held < order_tasks_at_once &&
               (queue.size() >= order_ids_per_task || (!queue.empty() && !open))) {
            const auto take = std::min(queue.size(), order_ids_per_task);
            std::vector<std::string> ids(queue.begin(),
                                         queue.begin() + static_cast<std::ptrdiff_t>(take));
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
            ++held;
            // The handler owns a share of the box and mails on failure as well. Without that
            // message `held` would never drop and the queue would wait forever.
            boost::asio::co_spawn(executor,
                                  order_details_task(load.app, std::move(ids), load.client),
                                  [box](std::exception_ptr failure, OrderStatuses found) {
                                      OrderTaskEnded ended;
                                      if (!failure) ended.found = std::move(found);
                                      box->send(std::move(ended));
                                  });
        }
        // Tested before waiting, since no further mail would come to wake the reader.
        if (!open && queue.empty() && held == 0) co_return;
        OrderQueueMail mail = co_await box->next();
        if (auto* batch = std::get_if<OrderIdBatch>(&mail)) {
            std::vector<std::string> wanted;
            {
                auto cache = load.cache();
                for (auto& id : batch->ids) {
                    const auto known = cache->orders.find(id);
                    if (known != cache->orders.end() && is_final(known->second.status)) continue;
                    wanted.push_back(std::move(id));
                }
            }
            for (auto& id : wanted) {
                // An id is queued once per run, even if its lookup failed.
                if (seen.insert(id).second) queue.push_back(std::move(id));
            }
        } else if (std::holds_alternative<OrderIdsDone>(mail)) {
            open = false;
        } else if (auto* ended = std::get_if<OrderTaskEnded>(&mail)) {
            --held;
            if (ended->found) {
                {
                    // The slot is released before the progress event is sent.
                    auto cache = load.cache();
                    for (auto& [id, info] : *ended->found) cache->orders.insert_or_assign(id, info);
                }
                emit_finance_progress(load, "orders");
            }
        }
    }
}

}  // namespace zl::app
