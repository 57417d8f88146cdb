#include <gtest/gtest.h>

#include <chrono>

#include "core/runtime.hpp"
#include "desktop/context/tests/virtual_run.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/startup/tests/app_harness.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::run_on_virtual_clock;

struct Paced : ::testing::Test {
    AppHarness h;
    core::Runtime runtime{h.clock};

    // Virtual time a paced request of `gap` waited.
    core::Clock::Duration waited(core::Clock::Duration gap) {
        const auto start = h.clock.steady_now();
        run_on_virtual_clock(runtime, h.clock, pace_request(h.app, gap), {.step = 10ms});
        return h.clock.steady_now() - start;
    }
};

// One command's back-off holds back every other paced request of the program, and the
// pace stays slowed after it.
TEST_F(Paced, ABackOffDelaysEveryLaterRequestAndSlowsThePace) {
    EXPECT_EQ(waited(150ms), 0ms);  // the first request goes at once
    run_on_virtual_clock(runtime, h.clock, back_off_lots_requests(h.app, 1));
    const auto names = h.main_window->names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "lots-wait");
    EXPECT_EQ(h.main_window->received()[0].payload, "40");

    // Another command's usual request waits out the 40 s hold-back.
    const auto start = h.clock.steady_now();
    run_on_virtual_clock(runtime, h.clock, pace_marketplace_request(h.app), {.step = 10ms});
    EXPECT_GE(h.clock.steady_now() - start, 40s);
    EXPECT_LT(h.clock.steady_now() - start, 41s);
    // Slowed: a 150 ms gap becomes at least 0.9 s; a 1.2 s gap doubles.
    EXPECT_GE(waited(150ms), 900ms);
    EXPECT_GE(waited(1200ms), 2400ms);
    // 300 s after the hold-back ends the pace is normal again.
    h.clock.advance(301s);
    waited(150ms);
    EXPECT_LT(waited(150ms), 200ms);
}

TEST_F(Paced, BackOffsGrowByTwentySecondsAndKeepALaterHoldBack) {
    run_on_virtual_clock(runtime, h.clock, back_off_lots_requests(h.app, 2));  // 60 s
    run_on_virtual_clock(runtime, h.clock, back_off_lots_requests(h.app, 0));  // 20 s
    std::vector<std::string> waits;
    for (const auto& r : h.main_window->received()) waits.push_back(r.payload);
    EXPECT_EQ(waits, (std::vector<std::string>{"60", "20"}));
    // The shorter second hold-back does not shorten the first.
    EXPECT_GE(waited(150ms), 60s);
    EXPECT_EQ(wait_too_long_error(), "Zuvelo долго просит подождать, повторите чуть позже");
}

}  // namespace
}  // namespace zl::app
