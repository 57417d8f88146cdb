// The parts of a run against the fakes on the virtual clock: the rate-limit rule, the
// session check of a failed page, the balances read and the order details.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/money/tests/finance_fixture.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::app::testing {
namespace {

using namespace std::chrono_literals;
using market::MarketError;
using market::TransactionKind;

// The harness keeps the payloads of its whole life, so the count is a running total: a test that
// makes two runs sees the second added to the first.
std::size_t count_stage(const FinanceHarness& h, std::string_view stage) {
    std::size_t n = 0;
    for (const auto& payload : h.payloads("finance-progress")) {
        n += nlohmann::json::parse(payload)["stage"] == stage;
    }
    return n;
}

TEST(RateLimitRule, WaitsThreeEightAndTwentySecondsThenTheFourthAnswerStands) {
    FinanceHarness h;
    auto load = h.new_load();
    // Each entry is the virtual time from the start to one call of the attempt, so the list shows
    // both how many attempts were made and how long the waits between them were.
    std::vector<core::Clock::Duration> attempts;
    const auto start = h.clock().steady_now();
    // Four refusals use up every attempt the rule allows. The lambda would return 7 on a fifth
    // call, so a rule that tried once more would end in success and fail the test.
    std::size_t refusals = 4;
    std::function<MarketTry<int>()> attempt = [&]() -> MarketTry<int> {
        attempts.push_back(h.clock().steady_now() - start);
        if (refusals > 0) {
            --refusals;
            co_return MarketError::rate_limited();
        }
        co_return 7;
    };
    auto refused = h.run(retry_rate_limited<int>(*load, attempt));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, MarketError::Kind::RateLimited);
    // The waits add up: 0, then 0 + 3 = 3, 3 + 8 = 11 and 11 + 20 = 31 seconds. The virtual clock
    // moves just by what is waited for, so the times can be compared exactly.
    EXPECT_EQ(attempts, (std::vector<core::Clock::Duration>{0s, 3s, 11s, 31s}));
    // One progress event goes with each wait. The fourth refusal is followed by no wait and so
    // adds no event.
    EXPECT_EQ(count_stage(h, "rate_limited"), 3u);

    // A success at any attempt ends the waits.
    attempts.clear();
    // One refusal, then the value: two attempts and one more wait, which takes the running count
    // of events from 3 to 4. The offsets still count from the first start, so only the number of
    // attempts is compared.
    refusals = 1;
    auto passed = h.run(retry_rate_limited<int>(*load, attempt));
    ASSERT_TRUE(passed.ok());
    EXPECT_EQ(*passed, 7);
    EXPECT_EQ(attempts.size(), 2u);
    EXPECT_EQ(count_stage(h, "rate_limited"), 4u);
}

TEST(HistoryPages, FourRateLimitsAreFourRequestsWithoutASessionCheck) {
    FinanceHarness h;
    // The rows exist, so a request that got past the four faults would bring a page and the check
    // for a failure would catch it.
    h.fin.add_rows("payment", 3);
    h.market.fail_next(fakes::MarketFault::RateLimit, 4, "/users/transactions");
    auto load = h.new_load();
    const auto start = h.clock().steady_now();
    auto page = h.run(fetch_transactions_page(*load, TransactionKind::Payment, std::nullopt));
    ASSERT_FALSE(page.ok());
    // The rate-limit error of the marketplace client reaches the caller as a network error with a
    // text for the user, not as an authorization failure.
    EXPECT_EQ(page.error().kind, core::ErrorKind::Network);
    EXPECT_EQ(page.error().message, "Zuvelo просит подождать: слишком много запросов");
    EXPECT_EQ(h.market.count("/users/transactions"), 4u);
    // Repeats count as pages too: the load's counter agrees with the requests the fake saw, not
    // with the one page that was asked for.
    EXPECT_EQ(load->pages.load(), 4u);
    EXPECT_EQ(count_stage(h, "rate_limited"), 3u);
    // The three waits make 3 + 8 + 20 = 31 seconds. The upper bound leaves less than two seconds
    // for any other virtual time the requests take, so a fourth wait would not fit.
    EXPECT_GE(h.clock().steady_now() - start, 31s);
    EXPECT_LT(h.clock().steady_now() - start, 33s);
    EXPECT_EQ(h.market.count("/"), 0u) << "no session check after rate limits";
}

TEST(HistoryPages, AStaleTokenIsRenewedByOneSessionCheck) {
    FinanceHarness h;
    h.fin.add_rows("order", 2);
    h.fin.add_rows("other", 2);
    auto load = h.new_load("stale");
    // Both kinds fail on the stale token before either may check the session.
    auto until_both_failed = [&]() -> Task<void> {
        // While this lock is held neither fetch can go on to the session check, though both can
        // still send their first request. It is released when this coroutine ends, after the wait
        // below.
        auto hold = co_await load->session_lock.lock();
        auto wait = [&] {
            // The limit is in real time, because the virtual clock need not move here. If a
            // request never comes, the loop ends after 20 seconds and the expectations fail
            // instead of the test hanging.
            const auto limit = std::chrono::steady_clock::now() + 20s;
            while (h.fin.page_requests().size() < 2 && std::chrono::steady_clock::now() < limit) {
                std::this_thread::yield();
            }
        };
        // The loop never suspends, so it is handed to run_blocking. Spinning inside the coroutine
        // could keep the thread that the two fetches need to make progress.
        co_await core::run_blocking(h.runtime, std::move(wait));
    };
    auto pages = h.run([&]() -> Task<std::pair<bool, bool>> {
        using namespace boost::asio::experimental::awaitable_operators;
        // The operator runs the three tasks side by side and finishes when all have. The void task
        // adds nothing to the result, which leaves two values to unpack, in the order of the
        // fetches.
        auto [order, other] =
            co_await (until_both_failed() &&
                      fetch_transactions_page(*load, TransactionKind::Order, std::nullopt) &&
                      fetch_transactions_page(*load, TransactionKind::Other, std::nullopt));
        co_return std::pair{order.ok() && order->rows.size() == 2,
                            other.ok() && other->rows.size() == 2};
    }());
    EXPECT_TRUE(pages.first);
    EXPECT_TRUE(pages.second);
    // Both kinds failed on the stale token; one main-page read renewed it for both.
    EXPECT_EQ(h.market.count("/"), 1u);
    EXPECT_TRUE(load->session_checked);
    const std::string fresh = h.market.account().csrf_token;
    EXPECT_EQ(load->csrf_token(), fresh);
    std::vector<std::string> tokens;
    for (const auto& request : h.fin.page_requests()) tokens.push_back(request.csrf_token);
    // Both first requests carry the stale token and both repeats the fresh one. The exact list
    // also rules out a repeat with the old token and a third request of either kind.
    EXPECT_EQ(tokens, (std::vector<std::string>{"stale", "stale", fresh, fresh}));
}

TEST(HistoryPages, ABannedSessionCheckForgetsTheSessionAndThePageErrorStands) {
    FinanceHarness h;
    auto load = h.new_load("stale");
    // The main page is what the session check reads. A redirect to the blocked page makes that
    // check fail after the history page has already failed on the stale token.
    h.market.page(
        "GET", "/",
        [](const fakes::Request&) { return fakes::Response::redirect(302, "/account/blocked"); },
        false);
    auto page = h.run(fetch_transactions_page(*load, TransactionKind::Order, std::nullopt));
    ASSERT_FALSE(page.ok());
    // The caller gets the error of the page it asked for. The ban found by the check shows only in
    // its effects: the session and the stored key are gone.
    EXPECT_EQ(page.error().kind, core::ErrorKind::Unauthorized);
    EXPECT_EQ(page.error().message, "Zuvelo не принял ключ: сессия не найдена или истекла");
    EXPECT_FALSE(load->session_checked);
    EXPECT_EQ(h.run(is_signed_in(h.app())), std::nullopt);
    // The stored entry has to go along with the session in memory, or the forgotten session could
    // be taken up again from the store.
    EXPECT_EQ(h.secrets->peek(session_entry), std::nullopt);
    EXPECT_EQ(h.fin.page_count("order"), 1u) << "no repeat without a session";
}

TEST(SessionData, TheReadPageGoesOnlyToTheSessionOfTheSameClient) {
    FinanceHarness h;
    auto load = h.new_load();
    // Another account signs in meanwhile: its session keeps its own page.
    HeldSession other;
    other.user_id = 77;
    market::MainPage kept;
    kept.csrf_token = "theirs";
    other.page = kept;
    // This replaces the held session while the load keeps the client of the earlier one, as
    // happens when the account changes during a run.
    h.run(CloudHarness::hold(h.slots(), other));
    auto page = h.run(refresh_session_data(h.app(), load->client));
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ(page->csrf_token, h.market.account().csrf_token);
    // The page read with the old client is returned to its caller but not put into the session now
    // held. Otherwise requests of account 77 would carry a token that belongs to another account.
    EXPECT_EQ(h.run(session_csrf_token(h.app())), "theirs");
}

TEST(Balances, ReadFromThePageWithOrWithoutTheWithdrawalBoxAndCachedForAMinute) {
    FinanceHarness h;
    struct Case {
        std::vector<std::string> values;
        bool withdraw_box;
        std::string expected;
    };
    // Spaces group digits and a comma starts the decimals, so "1 234,56 ₽" is read as 1234.56. The
    // value marked "В сделках" fills inDeals instead of the accounts, and the 99 ₽ that comes
    // after it appears nowhere in the result. Without such a value inDeals is null.
    const Case cases[] = {
        {{"1 234,56 ₽", "3 $"},
         true,
         R"({"accounts":[{"amount":1234.56,"currency":"₽"},{"amount":3.0,"currency":"$"}],"inDeals":null})"},
        {{"100 ₽", "2 $", "1 €", "В сделках 150 ₽", "99 ₽"},
         false,
         R"({"accounts":[{"amount":100.0,"currency":"₽"},{"amount":2.0,"currency":"$"},{"amount":1.0,"currency":"€"}],"inDeals":{"amount":150.0,"currency":"₽"}})"},
    };
    for (const auto& c : cases) {
        h.fin.set_balance_values(c.values, c.withdraw_box);
        auto load = h.new_load();
        // The page cache outlives a load, so without this the second case would read the page of
        // the first and get its balances.
        market::invalidate_pages(load->client, "account/balance");
        auto read = h.run(read_balances(*load));
        ASSERT_TRUE(read.ok()) << read.error().message;
        std::string text;
        core::JsonTextWriter writer(text, core::JsonStyle::Compact);
        market::serialize_balances(writer, *read);
        // The serializer writes a key with its value and no braces around them, so the expected
        // text is a fragment of an object and not a whole document.
        EXPECT_EQ(text, R"("balances":)" + c.expected);
        EXPECT_EQ(load->pages.load(), 1u);
    }
    // Within a minute the page comes from the cache; the read still counts as a page.
    h.market.clear_log();
    auto load = h.new_load();
    ASSERT_TRUE(h.run(read_balances(*load)).ok());
    EXPECT_EQ(load->pages.load(), 1u);
    EXPECT_EQ(h.market.count("/account/balance"), 0u);

    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/account/balance");
    // At 61 seconds the page is past its minute, so the read goes out and meets the fault queued
    // above. The old page is not used in place of the failed read.
    h.clock().advance(61s);
    auto failed = h.run(read_balances(*load));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "Zuvelo ответил кодом 503");
}

// Ids are numbered from zero in order, so the first id of a request tells where in the full list
// its part begins.
std::vector<std::string> order_ids(std::size_t count, std::string_view prefix = "X") {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(std::string(prefix) + std::to_string(i));
    return ids;
}

std::vector<std::size_t> sizes(const std::vector<std::vector<std::string>>& requests) {
    std::vector<std::size_t> out;
    for (const auto& request : requests) out.push_back(request.size());
    return out;
}

TEST(OrderDetails, AFailingListIsSplitInHalvesDownToSixIds) {
    FinanceHarness h;
    auto client = h.run(guard_session(h.app()));
    h.fin.fail_orders(true);
    auto found = h.run(order_details_task(h.app(), order_ids(25), *client));
    EXPECT_TRUE(found.empty());
    // A failed list of six or more is cut at half its size rounded down, and the first half is
    // finished, with all its own halves, before the second starts. So 25 gives 12 and 13, 12 gives
    // 6 and 6, 13 gives 6 and 7, and 7 gives 3 and 4. Parts of 3 or 4 are given up after one
    // request.
    EXPECT_EQ(sizes(h.fin.order_requests()),
              (std::vector<std::size_t>{25, 12, 6, 3, 3, 6, 3, 3, 13, 6, 3, 3, 7, 3, 4}));
    const auto requests = h.fin.order_requests();
    EXPECT_EQ(requests[1].front(), "X0") << "the first half is asked first";
    // The ninth request is the second half of the full list, 13 ids from X12 on, since the first
    // half took X0 to X11.
    EXPECT_EQ(requests[8].front(), "X12");

    h.fin.clear_log();
    auto few = h.run(order_details_task(h.app(), order_ids(5), *client));
    EXPECT_TRUE(few.empty());
    // Five is below the limit for splitting, so the list is asked once and given up.
    EXPECT_EQ(sizes(h.fin.order_requests()), std::vector<std::size_t>{5});

    // Only the whole list fails: both halves bring their orders.
    h.fin.fail_orders(false);
    h.fin.clear_log();
    // One order differs from what the fake answers for the rest, which shows that details stay
    // with their own id when the halves are joined.
    h.fin.set_order("X3", "refunded", "buyer");
    // The HTTP status is 200 and only the body says ERROR, so this also checks that such a body
    // counts as a failed list.
    h.market.fail_next(fakes::Response::text(200, R"({"status":"ERROR"})", "application/json"), 1,
                       "/api/orders/get");
    auto halves = h.run(order_details_task(h.app(), order_ids(25), *client));
    EXPECT_EQ(halves.size(), 25u);
    EXPECT_EQ(halves.at("X3").status, market::OrderApiStatus::Refunded);
    // The injected answer is served before the fake's own order handler, so the request for all 25
    // is not in this log and only the two halves are.
    EXPECT_EQ(sizes(h.fin.order_requests()), (std::vector<std::size_t>{12, 13}));
}

TEST(OrderDetails, RateLimitsAreWaitedOutThenTheListIsGivenUpWhole) {
    struct Case {
        std::size_t refusals;
        std::size_t found;
        core::Clock::Duration waited;
    };
    // One refusal costs the first wait of 3 seconds and then brings all 25 orders. Four refusals
    // cost 3 + 8 + 20 = 31 seconds and bring none.
    const Case cases[] = {{1, 25, 3s}, {4, 0, 31s}};
    for (const auto& c : cases) {
        FinanceHarness h;
        auto client = h.run(guard_session(h.app()));
        h.market.fail_next(fakes::MarketFault::RateLimit, c.refusals, "/api/orders/get");
        const auto start = h.clock().steady_now();
        auto found = h.run(order_details_task(h.app(), order_ids(25), *client));
        EXPECT_EQ(found.size(), c.found);
        // One refusal means two requests. Four would mean five, but the rule stops at the fourth,
        // and the count of 4 also shows that a rate-limited list is not split into halves.
        EXPECT_EQ(h.market.count("/api/orders/get"), std::min<std::size_t>(c.refusals + 1, 4));
        EXPECT_GE(h.clock().steady_now() - start, c.waited);
        EXPECT_LT(h.clock().steady_now() - start, c.waited + 2s);
        // The task is given the app and no load, and its waits are not reported as progress.
        EXPECT_EQ(h.count_events("finance-progress"), 0u);
    }
}

TEST(OrderQueue, TasksOfTwentyFiveStartAtOnceAndTheRestWhenTheLoaderEnds) {
    FinanceHarness h;
    auto load = h.new_load();
    auto box = std::make_shared<OrderQueueBox>();
    std::vector<std::size_t> while_open;
    auto loader = [&]() -> Task<void> {
        // The sender lives as long as this coroutine. Its end is what tells the queue that no more
        // ids will come, so the queue cannot finish before the loader does.
        OrderIdSender sender(box);
        // Sixty ids make two full tasks of 25 and a rest of 10.
        sender.send(order_ids(60));
        // The loader goes on reading until both full tasks are merged; the queue then
        // waits for more mail before it would start another.
        auto both_merged = [&] {
            const auto limit = std::chrono::steady_clock::now() + 20s;
            while (h.cache_copy().orders.size() < 50 && std::chrono::steady_clock::now() < limit) {
                std::this_thread::yield();
            }
        };
        co_await core::run_blocking(h.runtime, std::move(both_merged));
        // Taken while the sender is still alive, so the 10 remaining ids must not have been asked
        // for yet.
        while_open = sizes(h.fin.order_requests());
    };
    h.run([&]() -> Task<void> {
        using namespace boost::asio::experimental::awaitable_operators;
        co_await (loader() && order_details_queue(*load, box));
    }());
    EXPECT_EQ(while_open, (std::vector<std::size_t>{25, 25}));
    EXPECT_EQ(sizes(h.fin.order_requests()), (std::vector<std::size_t>{25, 25, 10}));
    EXPECT_EQ(h.cache_copy().orders.size(), 60u);
    // One progress event for each of the three tasks, the short last one included.
    EXPECT_EQ(count_stage(h, "orders"), 3u);
}

TEST(OrderQueue, FinalOrdersAreNotAskedAgainAndAnIdIsAskedOncePerRun) {
    FinanceHarness h;
    {
        auto cache = h.finance().cache_for_owner(h.app(), h.user());
        // A refunded order is final and is left as cached. A paid one can still change, so it is
        // asked again, and the fake now answers "closed" for it.
        cache->orders["R"] = {market::OrderApiStatus::Refunded, market::OrderRole::Seller, 1.0};
        cache->orders["P"] = {market::OrderApiStatus::Paid, market::OrderRole::Seller, 1.0};
    }
    h.fin.set_order("P", "closed");
    auto load = h.new_load();
    auto box = std::make_shared<OrderQueueBox>();
    {
        // The sender is gone before the queue starts. The ids wait in the box, and the queue has
        // to take them all before it acts on the closed sender.
        OrderIdSender sender(box);
        sender.send({"R", "P", "N"});
        sender.send({"N", "P"});
    }
    h.run(order_details_queue(*load, box));
    // Five ids were sent and two are asked, in one request and in the order first named: R is
    // final, and the second N and P are repeats from a later message.
    EXPECT_EQ(h.fin.order_requests(), (std::vector<std::vector<std::string>>{{"P", "N"}}));
    const auto orders = h.cache_copy().orders;
    EXPECT_EQ(orders.at("P").status, market::OrderApiStatus::Closed);
    EXPECT_EQ(orders.at("N").status, market::OrderApiStatus::Paid);
    EXPECT_EQ(orders.at("R").status, market::OrderApiStatus::Refunded);

    // No order named: the queue ends with the loader, without a task.
    h.fin.clear_log();
    auto empty = std::make_shared<OrderQueueBox>();
    { OrderIdSender gone(empty); }
    // The box is closed and empty, so the queue has to return by itself. If it waited for mail,
    // this run would not end.
    h.run(order_details_queue(*load, empty));
    EXPECT_TRUE(h.fin.order_requests().empty());
}

}  // namespace
}  // namespace zl::app::testing
