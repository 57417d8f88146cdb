/*
 * Exercises the page cache on a virtual clock, so a page ages when a test moves the time and no
 * test sleeps. The fixture's fetch counts its calls and can be parked on a gate, which lets a test
 * act while a fetch is under way. Tests either store pages directly, giving the moment their fetch
 * began, or go through get_or_fetch, which runs on the runtime and hands back a future. Between
 * them they cover expiry, sharing one fetch, invalidation by prefix and the limits on how much is
 * kept.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "core/async_mutex.hpp"
#include "market_fixture.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::market {
namespace {

using namespace std::chrono_literals;
using testing::await_state;

PageText text(std::string value) {
    return std::make_shared<const std::string>(std::move(value));
}

class PageCacheTest : public ::testing::Test {
  protected:
    // Declared first because the runtime and the cache below are both built from it.
    core::VirtualClock clock;
    core::Runtime runtime{clock, core::Runtime::Options{2, 1}};
    PageCache cache{clock};

    // A fetch that counts its calls and, while `gate` is held, waits for it.
    std::atomic<int> fetches{0};
    core::AsyncMutex gate;
    PageCache::Fetch fetch_text(std::string body) {
        // Captures live in the closure and not in the coroutine, so the Fetch object has to
        // outlive the task it returns.
        return [this, body]() -> core::Task<core::Result<std::string, MarketError>> {
            // Counted before the gate, so a test that sees the count rise knows the fetch has
            // begun even while it is parked.
            ++fetches;
            auto pass = co_await gate.lock();
            co_return body;
        };
    }

    std::future<core::Result<PageText, MarketError>> start(std::string key,
                                                           PageCache::Duration max_age,
                                                           PageCache::Fetch fetch) {
        return testing::start_task(runtime,
                                   cache.get_or_fetch(std::move(key), max_age, std::move(fetch)));
    }

    void store(const std::string& key, PageCache::Duration max_age, std::string body) {
        // A failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_TRUE(cache.store_page(key, max_age, clock.steady_now(), text(std::move(body))));
    }
};

TEST_F(PageCacheTest, FreshUntilTheMaxAgeIsReached) {
    store("orders/", 15s, "orders");
    clock.advance(14999ms);
    ASSERT_TRUE(cache.cached_page("orders/"));
    EXPECT_EQ(*cache.cached_page("orders/"), "orders");
    // The age is now exactly 15000 ms, and an age equal to the limit already counts as stale.
    clock.advance(1ms);
    EXPECT_FALSE(cache.cached_page("orders/"));
    EXPECT_EQ(cache.entry_count(), 0u) << "a stale entry is dropped when looked up";
    EXPECT_FALSE(cache.store_page("x", 0s, clock.steady_now(), text("x")));
}

TEST_F(PageCacheTest, ConcurrentReadsOfOnePathFetchOnce) {
    auto held = gate.try_lock();
    auto first = start("orders/", 15s, fetch_text("one"));
    await_state([&] { return fetches == 1; });
    auto second = start("orders/", 15s, fetch_text("two"));
    // Without this wait the first fetch could finish before the second reader arrives, and the
    // test would then show a plain cache hit instead of a shared fetch.
    await_state([&] { return cache.page_fetch_lock("orders/")->waiting() == 1; });
    held->release();
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(*a->get(), "one");
    EXPECT_EQ(a->get(), b->get()) << "both share the one body";
}

TEST_F(PageCacheTest, FailedFetchStoresNothingAndTheNextCallerFetches) {
    auto fail = [this]() -> core::Task<core::Result<std::string, MarketError>> {
        ++fetches;
        co_return MarketError::rate_limited();
    };
    const auto failed = start("lots/1/", 3s, fail).get();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), MarketError::rate_limited());
    const auto later = start("lots/1/", 3s, fetch_text("page")).get();
    ASSERT_TRUE(later);
    EXPECT_EQ(fetches, 2);
    EXPECT_TRUE(cache.cached_page("lots/1/"));
}

TEST_F(PageCacheTest, InvalidationDuringAFetchKeepsItsPageOut) {
    auto held = gate.try_lock();
    auto reading = start("lots/123/", 3s, fetch_text("stale"));
    await_state([&] { return fetches == 1; });
    // Puts the invalidation 100 ms after the start of the fetch, so the page being read is older
    // than it.
    clock.advance(100ms);
    cache.invalidate_pages("lots/");
    held->release();
    const auto got = reading.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got->get(), "stale") << "the caller still gets what it fetched";
    EXPECT_FALSE(cache.cached_page("lots/123/"));

    // A fetch that begins after the invalidation stores, though it is still remembered.
    clock.advance(1ms);
    ASSERT_TRUE(start("lots/123/", 3s, fetch_text("fresh")).get());
    ASSERT_TRUE(cache.cached_page("lots/123/"));
    EXPECT_EQ(*cache.cached_page("lots/123/"), "fresh");
    EXPECT_EQ(fetches, 2);
}

TEST_F(PageCacheTest, InvalidationDropsByPrefix) {
    store("users/1/", 30s, "a");
    store("lots/5/", 30s, "b");
    store("lots/5/trade", 30s, "c");
    store("account/balance", 60s, "d");
    cache.invalidate_pages("lots/");
    EXPECT_TRUE(cache.cached_page("users/1/"));
    EXPECT_FALSE(cache.cached_page("lots/5/"));
    EXPECT_FALSE(cache.cached_page("lots/5/trade"));
    cache.invalidate_pages("");
    EXPECT_EQ(cache.entry_count(), 0u);
}

TEST_F(PageCacheTest, FortyNinthEntryEvictsTheOldest) {
    for (int i = 0; i < 48; ++i) {
        store("p" + std::to_string(i), 60s, "x");
        // One millisecond between stores gives each entry its own age, which makes p0 the single
        // oldest.
        clock.advance(1ms);
    }
    store("p48", 60s, "x");
    EXPECT_EQ(cache.entry_count(), 48u);
    EXPECT_FALSE(cache.cached_page("p0"));
    EXPECT_TRUE(cache.cached_page("p1"));
    EXPECT_TRUE(cache.cached_page("p48"));
}

TEST_F(PageCacheTest, StaleEntriesGoBeforeAnyFreshOne) {
    store("short-a", 1s, "x");
    store("short-b", 1s, "x");
    for (int i = 0; i < 46; ++i) store("p" + std::to_string(i), 60s, "x");
    clock.advance(2s);
    // The cache was full with 2 + 46 = 48 entries; two stale ones leave and this one enters, which
    // gives 47.
    store("p46", 60s, "x");
    EXPECT_EQ(cache.entry_count(), 47u) << "both stale entries went, no fresh one";
    EXPECT_TRUE(cache.cached_page("p0"));
}

TEST_F(PageCacheTest, ThirtyThirdInvalidationForgetsTheOldest) {
    const auto fetch_start = clock.steady_now();
    cache.invalidate_pages("lots/");
    for (int i = 0; i < 31; ++i) cache.invalidate_pages("other/" + std::to_string(i));
    // The clock has not moved, so a fetch that began at the very moment of the invalidation is
    // refused too. This is the 32nd remembered invalidation at most: 1 + 31.
    EXPECT_FALSE(cache.store_page("lots/1/", 3s, fetch_start, text("x")));
    cache.invalidate_pages("other/last");  // the 33rd
    EXPECT_TRUE(cache.store_page("lots/1/", 3s, fetch_start, text("x")));
}

TEST_F(PageCacheTest, FetchLocksAreSweptPastTheLimit) {
    auto kept = cache.page_fetch_lock("k0");
    for (int i = 1; i <= 256; ++i) cache.page_fetch_lock("k" + std::to_string(i));
    EXPECT_EQ(cache.fetch_lock_count(), 257u);
    // With 257 locks present, this request sweeps the 256 that nobody holds, then adds its own
    // beside k0.
    cache.page_fetch_lock("new");
    EXPECT_EQ(cache.fetch_lock_count(), 2u) << "only the lock still held outside survives";
    // A lock in use must stay the one for its path, or two fetches of that path could run at once.
    EXPECT_EQ(cache.page_fetch_lock("k0"), kept);
}

}  // namespace
}  // namespace zl::market
