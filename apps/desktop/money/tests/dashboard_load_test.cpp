/*
 * Runs dashboard_load against the fake marketplace on a clock the tests move themselves. One load
 * fills two slots, the sales in the orders state and the reviews in DashboardState, and each slot
 * keeps its owner and the moment it was read. Behind the slots the client has a page cache with
 * shorter lifetimes, so a test picks an age at which only one of the two could still answer. The
 * fake's request counts then show whether a list came from memory or from a page. The later tests
 * cover a held lock, failures on either side and a session that cannot be used.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "core/json_value.hpp"
#include "desktop/money/tests/dashboard_fixture.hpp"
#include "tools/fakes/market/pages_catalog.hpp"
#include "zuvelo/reviews.hpp"

namespace zl::app::testing {
namespace {

using namespace std::chrono_literals;

// Keeps the order in which the object lists its keys, so a comparison with a vector checks the
// order of the fields as well as their names.
std::vector<std::string> keys_of(const JsonValue& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// The get throws when a status is missing or not a string, which fails the test instead of
// skipping the row.
std::vector<std::string> statuses(const JsonValue& view) {
    std::vector<std::string> out;
    for (const auto& sale : view["sales"]) out.push_back(sale["status"].get<std::string>());
    return out;
}

TEST(DashboardLoad, SalesAndReviewsOfTheFakeInOneAnswer) {
    DashboardHarness h;
    const auto answer = h.load();
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const JsonValue& view = *answer;
    EXPECT_EQ(keys_of(view),
              (std::vector<std::string>{"sales", "reviews", "reviewsError", "fetchedAt"}));
    EXPECT_EQ(view["fetchedAt"], h.clock().unix_seconds());
    EXPECT_TRUE(view["reviewsError"].is_null());

    // Page order, the unreadable row left out.
    EXPECT_EQ(statuses(view), (std::vector<std::string>{"paid", "closed", "refunded", "paid"}));
    // "сегодня" depends on the current day, so the expected date is worked out from the harness's
    // clock and not written down as a number.
    const auto date = market::parse_market_date("сегодня, 01:05", h.clock().unix_seconds());
    ASSERT_TRUE(date);
    // Comparing the dumped text fixes the key order and the number format too: 250.0 must not turn
    // into 250.
    EXPECT_EQ(
        core::dump_json_compact(view["sales"][0]),
        R"({"id":"QWERTY12","date":)" + std::to_string(*date) +
            R"(,"dateText":"сегодня, 01:05","title":"Мой аккаунт","category":"Mythic Quest, Аккаунты","amount":250.0,"currency":"₽","buyer":"Покупатель","buyerId":555,"buyerOnline":true,"status":"paid"})");
    EXPECT_EQ(view["sales"][3]["amount"], 99.5);
    EXPECT_EQ(view["sales"][3]["buyerId"], 557);

    const JsonValue& reviews = view["reviews"];
    EXPECT_EQ(keys_of(reviews), (std::vector<std::string>{"rating", "reviews", "next"}));
    EXPECT_EQ(core::dump_json_compact(reviews["rating"]),
              R"({"stars":4.8,"count":15,"shares":[0.0,0.0,0.0,0.0,85.5]})");
    ASSERT_EQ(reviews["reviews"].size(), 1u);
    EXPECT_EQ(keys_of(reviews["reviews"][0]),
              (std::vector<std::string>{"orderId", "stars", "author", "authorId", "text", "detail",
                                        "dateText", "date", "reply"}));
    EXPECT_EQ(reviews["reviews"][0]["orderId"], "ABCD1234");
    EXPECT_EQ(reviews["reviews"][0]["reply"], "Спасибо!");
    EXPECT_EQ(reviews["next"], "rv42");
    EXPECT_EQ(h.sales_reads(), 1u);
    EXPECT_EQ(h.profile_reads(), 1u);
}

TEST(DashboardLoad, SlotsServeTheirOwnerUntilTheirLifetime) {
    // Served while the age in whole seconds is below the lifetime, read again at it (the
    // page cache is stale by then too).
    struct Case {
        const char* part;
        std::chrono::seconds lifetime;
        core::Clock::SteadyTime (DashboardHarness::*at)();
        // The pointer's type has no parameter, which selects the overload of profile_reads for the
        // signed-in user.
        std::size_t (DashboardHarness::*reads)() const;
    };
    const Case cases[] = {
        {"sales", 30s, &DashboardHarness::sales_at, &DashboardHarness::sales_reads},
        {"reviews", 300s, &DashboardHarness::reviews_at, &DashboardHarness::profile_reads},
    };
    for (const auto& c : cases) {
        // A new harness for each case starts the request counts from zero, so 1 and 2 below mean
        // the same for both parts.
        DashboardHarness h;
        const auto loaded = h.load();
        ASSERT_TRUE(loaded.ok()) << c.part;
        const auto at = (h.*c.at)();

        // For the sales this is 29.999 s, or 29 whole seconds, so the slot still answers; at
        // exactly 30 s it no longer does. In the reviews case the sales slot has long run out and
        // is read again on the way, which is why only the count of the part under test is checked.
        h.age_to(at, c.lifetime - 1ms);
        const auto served = h.load();
        ASSERT_TRUE(served.ok()) << c.part;
        EXPECT_EQ((h.*c.reads)(), 1u) << c.part;
        EXPECT_EQ((*served)[c.part], (*loaded)[c.part]) << c.part;
        // Also from a slot, the answer is dated by the call.
        EXPECT_EQ((*served)["fetchedAt"], h.clock().unix_seconds()) << c.part;

        h.age_to(at, c.lifetime);
        ASSERT_TRUE(h.load().ok()) << c.part;
        EXPECT_EQ((h.*c.reads)(), 2u) << c.part;
    }
}

TEST(DashboardLoad, RefreshReadsAgainThroughThePageCacheAndRestampsTheSlots) {
    DashboardHarness h;
    ASSERT_TRUE(h.load().ok());
    const auto sales_at = h.sales_at();
    const auto reviews_at = h.reviews_at();

    // Ten seconds is younger than either page cache allows, so even a forced refresh sends no
    // request; only the moved stamps show that the slots were filled again.
    h.age_to(sales_at, 10s);
    ASSERT_TRUE(h.load(true).ok());
    // Both pages came from the client's page cache (15 s and 30 s), parsed anew.
    EXPECT_EQ(h.sales_reads(), 1u);
    EXPECT_EQ(h.profile_reads(), 1u);
    EXPECT_GE(h.sales_at(), sales_at + 10s);
    EXPECT_GE(h.reviews_at(), reviews_at + 10s);

    // The new stamp counts: 35 s after the first read the slot still serves.
    h.age_to(sales_at, 35s);
    // Counted from the first stamp the sales would be 35 s old and past their 30 s; counted from
    // the refresh they are about 25 s old. The cached page has run out as well, so an unchanged
    // count means the slot answered.
    ASSERT_TRUE(h.load().ok());
    EXPECT_EQ(h.sales_reads(), 1u);
}

TEST(DashboardLoad, AnotherAccountReadsBothPagesAgain) {
    DashboardHarness h;
    ASSERT_TRUE(h.load().ok());
    // Past the page cache's 15 s, well within the sales slot's 30 s.
    h.age_to(h.sales_at(), 16s);
    // Only the user id changes and the client with its page cache stays. The sales page has the
    // same address for both accounts, so without the 16 s above a cached page could hide the
    // second read.
    h.sign_in_as(fakes::fake_other_seller);
    const auto other = h.load();
    ASSERT_TRUE(other.ok()) << other.error().message;
    EXPECT_EQ(h.sales_reads(), 2u);
    EXPECT_EQ(h.profile_reads(fakes::fake_other_seller), 1u);
    // There is one slot for all accounts, so the new owner's list replaces the former one.
    EXPECT_EQ(orders_state(h.app()).sales->owner, fakes::fake_other_seller);
    EXPECT_EQ(h.app().states().get<DashboardState>()->reviews->owner, fakes::fake_other_seller);
}

TEST(DashboardLoad, TheReviewsAreReadWhileTheSalesWaitForTheirSlot) {
    DashboardHarness h;
    DashboardState& dashboard = *h.app().states().get<DashboardState>();
    // As a tray snapshot counting the sales would hold it.
    auto held = orders_state(h.app()).lock.try_lock();
    ASSERT_TRUE(held);
    // The load runs on the runtime's executor while this thread keeps the sales lock and watches
    // the reviews slot.
    auto answer = boost::asio::co_spawn(h.runtime.executor(), boxed(load_dashboard(h.app(), false)),
                                        boost::asio::use_future);
    // The slot is looked at only while its lock is held here, and the guard is released when the
    // lambda returns, so the polling does not keep the load out.
    const auto reviews_read = [&] {
        auto free = dashboard.lock.try_lock();
        return free && dashboard.reviews.has_value();
    };
    // This limit is in real time, because virtual time moves only when the loop below moves it and
    // could not end a stuck wait.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!reviews_read()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the reviews waited for the sales";
        if (h.clock().wait_for_waiters(1, 5ms)) h.clock().advance(100ms);
    }
    // The sales lock is taken before the request goes out, so a waiting load has not asked for the
    // page yet.
    EXPECT_EQ(h.sales_reads(), 0u);

    // Must come before waiting for the answer: the load cannot finish while this thread holds the
    // sales lock.
    held.reset();
    const auto view = finish_on_virtual_clock(h.clock(), std::move(answer));
    ASSERT_TRUE(view && view->ok());
    EXPECT_EQ((*view)->sales.size(), 4u);
    EXPECT_EQ(h.sales_reads(), 1u);
}

TEST(DashboardLoad, ASalesFailureRejectsYetTheReviewsStayInTheirSlot) {
    DashboardHarness h;
    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/orders/trade");
    const auto failed = h.load();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::Network);
    EXPECT_EQ(failed.error().message, "Zuvelo ответил кодом 503");
    EXPECT_FALSE(orders_state(h.app()).sales);
    EXPECT_EQ(h.profile_reads(), 1u);

    // After 60 s the cached profile page (30 s) has run out but the reviews slot (300 s) has not,
    // so the unchanged count below shows that the failed call had stored its reviews.
    h.clock().advance(60s);
    const auto next = h.load();
    ASSERT_TRUE(next.ok()) << next.error().message;
    EXPECT_EQ(h.profile_reads(), 1u);
    EXPECT_EQ((*next)["reviews"]["next"], "rv42");

    // A failed refresh keeps the sales slot as it was.
    const auto stamp = h.sales_at();
    // At 20 s the page cache no longer answers, so the refresh really reaches the marketplace and
    // meets the fault.
    h.clock().advance(20s);
    h.market.fail_next(fakes::MarketFault::RateLimit, 1, "/orders/trade");
    const auto limited = h.load(true);
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error().message, "Zuvelo просит подождать: слишком много запросов");
    EXPECT_EQ(h.sales_at(), stamp);
}

TEST(DashboardLoad, AReviewsFailureOnlyLeavesTheReviewsOut) {
    DashboardHarness h;
    ASSERT_TRUE(h.load().ok());
    const auto stamp = h.reviews_at();
    h.age_to(stamp, 300s);
    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/users/");
    const auto answer = h.load();
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The expired list is still in the slot, as its stamp below shows, but it is not handed out in
    // place of the failed read.
    EXPECT_TRUE((*answer)["reviews"].is_null());
    EXPECT_EQ((*answer)["reviewsError"], "Zuvelo ответил кодом 503");
    EXPECT_EQ((*answer)["sales"].size(), 4u);
    EXPECT_EQ(h.reviews_at(), stamp);
}

TEST(DashboardLoad, WithoutAUsableSessionNothingIsRead) {
    struct Case {
        const char* name;
        bool signed_in;
        bool banned;
    };
    const Case cases[] = {{"signed out", false, false}, {"banned", true, true}};
    for (const auto& c : cases) {
        DashboardHarness h(c.signed_in);
        // The session is still held here; the client's ban alone leads to the same refusal as
        // being signed out.
        if (c.banned) h.slots().session->client->set_banned(true);
        const auto answer = h.load();
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.error().kind, core::ErrorKind::Unauthorized) << c.name;
        EXPECT_EQ(answer.error().message, "Сессия не найдена") << c.name;
        EXPECT_TRUE(h.market.log().empty()) << c.name;
    }
}

}  // namespace
}  // namespace zl::app::testing
