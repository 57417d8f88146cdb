/*
 * Checks that coroutines sleeping on a virtual clock wake at the right time and in the right
 * order, and that they leave the clock when cancelled or shut down. Each timed test spawns its
 * sleepers, waits until the clock has registered them, and only then advances it. Without that
 * wait a sleeper could compute its deadline from the already advanced time and miss the wake-up.
 */
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "core/clock.hpp"
#include "core/runtime.hpp"

namespace zl::core {
namespace {

using namespace std::chrono_literals;
using boost::asio::co_spawn;
using boost::asio::use_future;

TEST(VirtualSleep, ThreeHundredSecondSleepEndsWhenTheClockPassesIt) {
    VirtualClock clock;
    Runtime runtime(clock);
    const auto start = clock.steady_now();
    auto woke_at = co_spawn(
        runtime.executor(),
        [&]() -> Task<Clock::SteadyTime> {
            co_await sleep_for(clock, 300s);
            co_return clock.steady_now();
        },
        use_future);

    ASSERT_TRUE(clock.wait_for_waiters(1));
    // One second short of the deadline first, then exactly onto it, so both sides of the boundary
    // are covered.
    clock.advance(299s);
    EXPECT_EQ(clock.waiter_count(), 1u) << "woke before its deadline";
    clock.advance(1s);
    // Virtual time stands still between advances, so the coroutine reads exactly the deadline
    // however late its thread runs.
    EXPECT_EQ(woke_at.get(), start + 300s);
    EXPECT_EQ(clock.waiter_count(), 0u);
}

TEST(VirtualSleep, SleepersWakeInDeadlineOrder) {
    VirtualClock clock;
    // One worker: the order in which wake-ups are posted is the order they run.
    Runtime runtime(clock, Runtime::Options{1, 1});
    std::mutex mutex;
    std::vector<int> woken;
    std::vector<std::future<void>> sleepers;
    const int seconds[] = {30, 10, 20, 10};
    for (std::size_t i = 0; i < std::size(seconds); ++i) {
        // Seconds times ten plus the index gives 300, 101, 202 and 103, which tells the two
        // 10-second sleepers apart.
        const int label = seconds[i] * 10 + static_cast<int>(i);
        sleepers.push_back(co_spawn(
            runtime.executor(),
            [&, label, s = seconds[i]]() -> Task<void> {
                co_await sleep_for(clock, std::chrono::seconds(s));
                std::lock_guard lock(mutex);
                woken.push_back(label);
            },
            use_future));
        // Registering one at a time fixes the order of the two equal deadlines.
        ASSERT_TRUE(clock.wait_for_waiters(i + 1));
    }

    // At 15 s the two 10-second sleepers are due. The next advance reaches 60 s and passes 20 and
    // 30 at once, so their order must come from the deadlines.
    clock.advance(15s);
    sleepers[1].wait();
    sleepers[3].wait();
    EXPECT_EQ(clock.waiter_count(), 2u);
    clock.advance(45s);
    for (auto& sleeper : sleepers) sleeper.wait();
    // Equal deadlines keep their registration order.
    EXPECT_EQ(woken, (std::vector<int>{101, 103, 202, 300}));
}

TEST(VirtualSleep, DeadlineAlreadyPassedDoesNotWait) {
    VirtualClock clock;
    Runtime runtime(clock);
    // Nobody advances the clock here, so a sleep that queued itself would keep block_on from
    // returning.
    block_on(runtime, [&]() -> Task<void> {
        co_await sleep_until(clock, clock.steady_now() - 1s);
        co_await sleep_for(clock, 0s);
    });
    EXPECT_EQ(clock.waiter_count(), 0u);
}

TEST(VirtualSleep, LosingSideOfARaceIsCancelledAndLeavesTheClock) {
    using namespace boost::asio::experimental::awaitable_operators;
    VirtualClock clock;
    Runtime runtime(clock);
    auto winner = co_spawn(
        runtime.executor(),
        [&]() -> Task<std::size_t> {
            auto result = co_await (sleep_for(clock, 1h) || sleep_for(clock, 10s));
            co_return result.index();
        },
        use_future);

    ASSERT_TRUE(clock.wait_for_waiters(2));
    clock.advance(10s);
    EXPECT_EQ(winner.get(), 1u);
    // The one-hour sleep is still far from due, so it can have left the clock only through
    // cancellation.
    EXPECT_EQ(clock.waiter_count(), 0u);
}

TEST(VirtualSleep, ShutdownDropsTheSleepersOfItsRuntime) {
    VirtualClock clock;
    // Shared with the coroutine, so the flag can be read after the runtime and its tasks are gone.
    auto finished = std::make_shared<bool>(false);
    {
        Runtime runtime(clock);
        spawn(runtime, [&clock, finished]() -> Task<void> {
            co_await sleep_for(clock, 1h);
            *finished = true;
        });
        ASSERT_TRUE(clock.wait_for_waiters(1));
    }
    // An entry left behind would be woken by the next advance, which passes its one-hour deadline
    // after its runtime has been destroyed.
    EXPECT_EQ(clock.waiter_count(), 0u);
    clock.advance(2h);
    EXPECT_FALSE(*finished);
}

TEST(RealSleep, ZeroLengthSleepCompletes) {
    RealClock clock;
    Runtime runtime(clock);
    EXPECT_NO_THROW(block_on(runtime, sleep_for(clock, 0ms)));
}

}  // namespace
}  // namespace zl::core
