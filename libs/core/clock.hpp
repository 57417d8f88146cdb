#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace zl::core {

class VirtualClock;

// Every wait and every age check of the program reads time through a Clock, so tests
// can run on a VirtualClock that only moves when the test says so.
class Clock {
  public:
    using Duration = std::chrono::steady_clock::duration;
    using SteadyTime = std::chrono::steady_clock::time_point;
    using SystemTime = std::chrono::system_clock::time_point;
    using LocalTime = std::chrono::local_time<std::chrono::system_clock::duration>;

    virtual ~Clock() = default;

    // Monotonic time, for intervals and deadlines.
    virtual SteadyTime steady_now() const = 0;
    // Wall-clock time (UTC).
    virtual SystemTime system_now() const = 0;
    // Offset of the local time zone from UTC at the given instant.
    virtual std::chrono::seconds utc_offset_at(SystemTime when) const = 0;

    // The virtual clock delivers its own deadlines; a real clock leaves waiting to
    // the runtime's system timers.
    virtual VirtualClock* as_virtual() noexcept { return nullptr; }

    std::int64_t unix_seconds() const;
    std::int64_t unix_millis() const;
    // Wall-clock time as read on the local calendar.
    LocalTime local_now() const { return to_local(system_now()); }
    LocalTime to_local(SystemTime when) const;
    // The instant a local calendar time stands for. A time that occurs twice (clocks
    // set back) gives the earlier instant; one that never occurs (clocks set forward)
    // is moved forward by the gap.
    SystemTime from_local(LocalTime local) const;
};

// The machine's clocks and its configured time zone.
class RealClock final : public Clock {
  public:
    SteadyTime steady_now() const override;
    SystemTime system_now() const override;
    std::chrono::seconds utc_offset_at(SystemTime when) const override;
};

// A clock for tests: steady and wall time move together, only through advance().
// Sleepers register a deadline; advance() wakes every sleeper whose deadline it
// passes, in deadline order (ties in registration order).
class VirtualClock final : public Clock {
  public:
    using WaiterId = std::uint64_t;

    // Starts at 2025-01-01 00:00:00 UTC in a zone with the given fixed offset.
    explicit VirtualClock(std::chrono::seconds utc_offset = std::chrono::seconds(0));
    VirtualClock(SystemTime start, std::chrono::seconds utc_offset);

    SteadyTime steady_now() const override;
    SystemTime system_now() const override;
    std::chrono::seconds utc_offset_at(SystemTime when) const override;
    VirtualClock* as_virtual() noexcept override { return this; }

    // Moves both clocks forward and wakes the sleepers that became due. The wake
    // callbacks run on this thread after the clock has moved, outside its lock.
    void advance(Duration by);
    // Moves the wall clock alone (a system time change); sleepers are unaffected.
    void set_system_time(SystemTime now);
    void set_utc_offset(std::chrono::seconds offset);

    // Registers `wake` to run once the steady time reaches `deadline`; a deadline
    // already reached runs it at once, on this thread. `group` marks whose waiter it
    // is (a runtime), for drop_waiters.
    WaiterId add_waiter(SteadyTime deadline, std::function<void()> wake,
                        const void* group = nullptr);
    // Forgets a waiter; false when it has already been woken (or never existed).
    bool remove_waiter(WaiterId id);
    // Forgets every waiter of a group without waking it (its runtime is shutting down).
    std::size_t drop_waiters(const void* group);
    std::size_t waiter_count() const;
    // Blocks the calling (test) thread until at least `count` sleepers wait, so a
    // test can advance only once its tasks have reached their sleeps. False when
    // `real_limit` of real time passed first (a hung test fails instead of hanging).
    bool wait_for_waiters(std::size_t count,
                          std::chrono::milliseconds real_limit = std::chrono::seconds(20)) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable waiters_changed_;
    SteadyTime steady_;
    SystemTime system_;
    std::chrono::seconds utc_offset_;
    WaiterId next_id_ = 1;
    // Ordered by deadline, then by id (registration order).
    struct Waiter {
        std::function<void()> wake;
        const void* group = nullptr;
    };
    std::map<std::pair<SteadyTime, WaiterId>, Waiter> waiters_;
    std::map<WaiterId, SteadyTime> deadlines_;
};

}  // namespace zl::core
