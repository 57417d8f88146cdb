/*
 * Tests RequestPacer on a virtual clock, so waits of seconds or hours take no real time and can be
 * compared to the nanosecond. Requests run as coroutines on a one-worker runtime and report
 * through futures when they were let through. The test thread alone moves the clock, and it must
 * first see the request asleep; moving it sooner would shift the moment from which the wait is
 * counted.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <mutex>
#include <vector>

#include "market_fixture.hpp"
#include "zuvelo/pacer.hpp"

namespace zl::market {
namespace {

using namespace std::chrono_literals;
using Duration = RequestPacer::Duration;
using testing::await_state;

// The clock is declared first because the runtime, the pacer and `origin` are initialised from it;
// members are destroyed in reverse order, so it also outlives them.
class PacerTest : public ::testing::Test {
  protected:
    core::VirtualClock clock;
    // One worker: tasks reach the pacer in the order they were started.
    core::Runtime runtime{clock, core::Runtime::Options{1, 1}};
    RequestPacer pacer{clock};
    const core::Clock::SteadyTime origin = clock.steady_now();

    Duration since_origin() const { return clock.steady_now() - origin; }

    // Paces one request and gives the time (from the origin) it was let through.
    std::future<Duration> pace(Duration gap) {
        // The lambda is passed uncalled, so co_spawn keeps its captures alive as long as the
        // coroutine runs. Calling it here would destroy the closure while the suspended coroutine
        // still reads `this` and `gap` from it.
        return boost::asio::co_spawn(
            runtime.executor(),
            [this, gap]() -> core::Task<Duration> {
                co_await pacer.pace_request(gap);
                co_return since_origin();
            },
            boost::asio::use_future);
    }

    // Blocks until the hold-back has been recorded, so a request started afterwards is sure to
    // meet it.
    void hold_back(Duration wait) {
        boost::asio::co_spawn(runtime.executor(), pacer.hold_back_requests(wait),
                              boost::asio::use_future)
            .get();
    }

    static bool ready(const std::future<Duration>& f) {
        return f.wait_for(0s) == std::future_status::ready;
    }

    // Moves the clock `by` once the paced request is asleep, and expects it to wake
    // exactly then.
    Duration let_through(std::future<Duration>& request, Duration by) {
        await_state([&] { return clock.waiter_count() == 1; });
        // Stopping one nanosecond short exposes a wait that is too short. One that is too long
        // would leave get() below blocked.
        clock.advance(by - 1ns);
        EXPECT_FALSE(ready(request)) << "let through early";
        clock.advance(1ns);
        return request.get();
    }
};

TEST_F(PacerTest, FirstRequestGoesAtOnce) {
    auto first = pace(150ms);
    EXPECT_EQ(first.get(), 0ns);
}

TEST_F(PacerTest, SecondRequestWaitsTheRestOfTheGap) {
    pace(150ms).get();
    clock.advance(10ms);
    auto second = pace(150ms);
    EXPECT_EQ(let_through(second, 140ms), 150ms);
}

// Five requests start at time 0 and pass at 0, 150, 300, 450 and 600 ms. let_through waits for
// exactly one sleeper, so this also needs the later requests to queue behind the sleeping one and
// not sleep on the clock themselves.
TEST_F(PacerTest, QueuedRequestsGoOneGapApartInArrivalOrder) {
    constexpr int n = 5;
    std::vector<std::future<Duration>> queued;
    for (int i = 0; i < n; ++i) queued.push_back(pace(150ms));
    EXPECT_EQ(queued[0].get(), 0ns);
    for (int i = 1; i < n; ++i) {
        EXPECT_EQ(let_through(queued[i], 150ms), i * Duration(150ms));
    }
    EXPECT_EQ(since_origin(), (n - 1) * Duration(150ms));
}

TEST_F(PacerTest, HoldBackThenSlowerForFiveMinutes) {
    pace(150ms).get();
    hold_back(5s);
    auto held = pace(150ms);
    EXPECT_EQ(let_through(held, 5s), 5s);

    struct Step {
        Duration gap;
        Duration expected_wait;
    };
    const Step slowed[] = {{150ms, 900ms}, {450ms, 900ms}, {1100ms, 2200ms}};
    for (const auto& step : slowed) {
        auto next = pace(step.gap);
        // Nothing moves the clock until let_through does, so this is still the time at which the
        // request began to wait.
        const auto before = since_origin();
        EXPECT_EQ(let_through(next, step.expected_wait) - before, step.expected_wait);
    }

    // The window ends 300 s after the hold-back's end; then the caller's gap applies.
    clock.advance(5s + 300s - since_origin());
    auto after = pace(150ms);
    EXPECT_EQ(after.get(), 305s) << "150 ms had long passed since the last request";
    auto normal = pace(150ms);
    EXPECT_EQ(let_through(normal, 150ms), 305s + Duration(150ms));
}

// The second hold-back would end at 10 + 5 = 15 s, so the earlier limit of 60 s stands. The slow
// window is replaced all the same: it ends at 315 s, not at the 360 s set by the first call.
TEST_F(PacerTest, ShorterHoldBackKeepsTheLaterNotBeforeButMovesTheWindow) {
    hold_back(60s);
    clock.advance(10s);
    hold_back(5s);
    const auto state = pacer.snapshot();
    EXPECT_EQ(*state.not_before - origin, 60s);
    EXPECT_EQ(*state.slow_until - origin, 10s + 5s + 300s);
    auto request = pace(150ms);
    EXPECT_EQ(let_through(request, 50s), 60s);
}

// With the clock still at 0, the negative wait is counted as 0 s, which puts the end of the slow
// window at 300 s and leaves the first call's one-hour limit in place.
TEST_F(PacerTest, HoldBackIsBoundedToAnHour) {
    hold_back(std::chrono::hours(24 * 365 * 100));
    EXPECT_EQ(*pacer.snapshot().not_before - origin, std::chrono::hours(1));
    hold_back(-5s);
    EXPECT_EQ(*pacer.snapshot().slow_until - origin, 300s) << "a negative wait counts as none";
}

TEST_F(PacerTest, CancelledWaitRecordsNoRequest) {
    pace(150ms).get();
    const auto first = pacer.snapshot().last_request;
    auto waiting = boost::asio::co_spawn(
        runtime.executor(),
        [this]() -> core::Task<void> {
            using namespace boost::asio::experimental::awaitable_operators;
            co_await (pacer.pace_request(10s) || core::sleep_for(clock, 1s));
        },
        boost::asio::use_future);
    // Two sleepers mean that both the paced request and the 1 s timer are waiting. When the timer
    // ends first, the || operator cancels the request in mid-wait.
    await_state([&] { return clock.waiter_count() == 2; });
    clock.advance(1s);
    waiting.get();
    EXPECT_EQ(pacer.snapshot().last_request, first);
    auto next = pace(150ms);
    EXPECT_EQ(next.get(), 1s) << "the lock was released";
}

}  // namespace
}  // namespace zl::market
