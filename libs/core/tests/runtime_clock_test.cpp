/*
 * Checks the two clocks and the throttle built on them. The virtual clock is moved by hand, so
 * expected times are exact; the real clock is run under a chosen zone to compare local times with
 * known instants. The throttle test drives a virtual clock in small steps, and no test here
 * sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/throttle.hpp"
#include "tools/fakes/kit/peers.hpp"

namespace zl::core {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// No zone is consulted: the day count plus hours and minutes gives a bare wall-clock reading, so
// it can also name an hour that a zone skips or repeats.
Clock::LocalTime local(int y, unsigned mo, unsigned d, int h, int mi) {
    return Clock::LocalTime(local_days(year(y) / month(mo) / day(d)).time_since_epoch() + hours(h) +
                            minutes(mi));
}

Clock::SystemTime utc(int y, unsigned mo, unsigned d, int h, int mi) {
    return Clock::SystemTime(sys_days(year(y) / month(mo) / day(d)).time_since_epoch() + hours(h) +
                             minutes(mi));
}

TEST(VirtualClock, StartsAtAFixedInstantAndMovesOnlyWhenAdvanced) {
    VirtualClock clock(3h);
    EXPECT_EQ(clock.unix_seconds(), 1735689600);
    const auto steady = clock.steady_now();
    clock.advance(1500ms);
    EXPECT_EQ(clock.steady_now() - steady, 1500ms);
    EXPECT_EQ(clock.unix_millis(), 1735689601500);
    EXPECT_EQ(clock.local_now(), local(2025, 1, 1, 3, 0) + 1500ms);

    // A wall-clock change leaves the steady clock alone.
    clock.set_system_time(utc(2024, 6, 1, 12, 0));
    EXPECT_EQ(clock.steady_now() - steady, 1500ms);
    EXPECT_EQ(clock.to_local(clock.system_now()), local(2024, 6, 1, 15, 0));
    EXPECT_EQ(clock.from_local(local(2024, 6, 1, 15, 0)), utc(2024, 6, 1, 12, 0));
    EXPECT_THROW(clock.advance(-1s), std::invalid_argument);
}

// Runs the real clock in a named zone for the duration of a test.
class ZoneScope {
  public:
    // The old value is copied into a string because setenv may invalidate the pointer from getenv.
    // TZ belongs to the whole process, and tzset makes the C library read it again.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        // An unset TZ and an empty one mean different things, so the variable is removed again if
        // it was not there before.
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

struct LocalCase {
    const char* what;
    Clock::LocalTime local;
    Clock::SystemTime instant;
};

TEST(RealClock, LocalTimeFollowsTheZoneAcrossDaylightSaving) {
    ZL_REQUIRE_PEER(std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin"), "time zone data",
                    "tzdata");
    ZoneScope zone("Europe/Berlin");
    RealClock clock;
    // Berlin is one hour ahead of UTC in winter and two in summer. The skipped 02:30 is read with
    // the winter offset: 01:30 UTC, shown locally as 03:30. The repeated 02:30 is read with the
    // summer offset, giving 00:30 UTC.
    const LocalCase cases[] = {
        {"winter", local(2025, 1, 15, 12, 0), utc(2025, 1, 15, 11, 0)},
        {"summer", local(2025, 7, 15, 12, 0), utc(2025, 7, 15, 10, 0)},
        {"skipped hour moves forward", local(2025, 3, 30, 2, 30), utc(2025, 3, 30, 1, 30)},
        {"repeated hour takes the first", local(2025, 10, 26, 2, 30), utc(2025, 10, 26, 0, 30)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clock.from_local(c.local), c.instant) << c.what;
    }
    EXPECT_EQ(clock.utc_offset_at(utc(2025, 1, 15, 11, 0)), 1h);
    EXPECT_EQ(clock.utc_offset_at(utc(2025, 7, 15, 10, 0)), 2h);
    // The second pass through the repeated hour gives the same local reading, so from_local cannot
    // undo to_local here.
    EXPECT_EQ(clock.to_local(utc(2025, 10, 26, 1, 30)), local(2025, 10, 26, 2, 30));
}

TEST(Throttle, PassesAtMostOncePerInterval) {
    VirtualClock clock;
    Throttle throttle(clock, 120ms);
    struct Step {
        milliseconds advance;
        bool passes;
    };
    // The calls fall at 0, 50, 119, 120, 121, 239, 240 and 740 ms. Passing at 120 shows that the
    // refusals at 50 and 119 did not restart the interval.
    const Step steps[] = {{0ms, true},  {50ms, false},  {69ms, false}, {1ms, true},
                          {1ms, false}, {118ms, false}, {1ms, true},   {500ms, true}};
    milliseconds at{0};
    for (const auto& step : steps) {
        clock.advance(step.advance);
        at += step.advance;
        EXPECT_EQ(throttle.allow(), step.passes) << "at " << at.count() << " ms";
    }
    EXPECT_FALSE(throttle.allow());
    throttle.reset();
    EXPECT_TRUE(throttle.allow());
}

}  // namespace
}  // namespace zl::core
