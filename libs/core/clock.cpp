/*
 * Converts between instants, Unix counts and local calendar time on top of three overridable
 * readings, and supplies those readings from the system or from a clock moved by hand. The
 * hand-moved clock keeps its times, offset and sleepers under one mutex, which is released before
 * a sleeper's callback runs. Each sleeper sits in two maps, one ordered by deadline for waking and
 * one keyed by id for removal, and both must change together. Changes to the set of sleepers
 * signal a condition variable, on which a test can wait.
 */
#include "core/clock.hpp"

#include <ctime>
#include <stdexcept>
#include <vector>

namespace zl::core {

namespace {

using std::chrono::seconds;

}  // namespace

std::int64_t Clock::unix_seconds() const {
    return std::chrono::duration_cast<seconds>(system_now().time_since_epoch()).count();
}

std::int64_t Clock::unix_millis() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(system_now().time_since_epoch())
        .count();
}

Clock::LocalTime Clock::to_local(SystemTime when) const {
    return LocalTime(when.time_since_epoch() + utc_offset_at(when));
}

Clock::SystemTime Clock::from_local(LocalTime local) const {
    // Offsets change at most once around any given day, so the offsets a day before
    // and a day after are the only candidates.
    const SystemTime as_utc(local.time_since_epoch());
    const SystemTime before = as_utc - utc_offset_at(as_utc - std::chrono::hours(24));
    const SystemTime after = as_utc - utc_offset_at(as_utc + std::chrono::hours(24));
    const bool before_fits = to_local(before) == local;
    const bool after_fits = to_local(after) == local;
    // When clocks go from +2 back to +1 at 01:00 UTC, local 02:30 gives 00:30 and 01:30 UTC; both
    // read back as 02:30 and the earlier wins.
    if (before_fits && after_fits) return std::min(before, after);
    if (after_fits) return after;
    // Either only the earlier offset fits, or the time was skipped. With +1 becoming +2 at 01:00
    // UTC, local 02:30 gives 01:30 UTC here, which reads as 03:30.
    return before;
}

Clock::SteadyTime RealClock::steady_now() const {
    return std::chrono::steady_clock::now();
}

Clock::SystemTime RealClock::system_now() const {
    return std::chrono::system_clock::now();
}

seconds RealClock::utc_offset_at(SystemTime when) const {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // A failed conversion counts as UTC.
    if (localtime_r(&t, &local) == nullptr) return seconds(0);
    return seconds(local.tm_gmtoff);
}

VirtualClock::VirtualClock(seconds utc_offset)
    : VirtualClock(SystemTime(seconds(1735689600)), utc_offset) {}

VirtualClock::VirtualClock(SystemTime start, seconds utc_offset)
    // Far from the steady epoch, so code subtracting intervals never underflows.
    : steady_(SteadyTime(std::chrono::hours(24 * 365))), system_(start), utc_offset_(utc_offset) {}

Clock::SteadyTime VirtualClock::steady_now() const {
    std::lock_guard lock(mutex_);
    return steady_;
}

Clock::SystemTime VirtualClock::system_now() const {
    std::lock_guard lock(mutex_);
    return system_;
}

seconds VirtualClock::utc_offset_at(SystemTime) const {
    std::lock_guard lock(mutex_);
    return utc_offset_;
}

void VirtualClock::advance(Duration by) {
    if (by < Duration::zero()) throw std::invalid_argument("VirtualClock cannot go back");
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        // The whole step is taken before any callback runs: after advancing 10 s, a sleeper due at
        // 3 s that sleeps 3 s more is due at 13 s, not 6 s.
        steady_ += by;
        system_ += by;
        auto it = waiters_.begin();
        while (it != waiters_.end() && it->first.first <= steady_) {
            // The id is read from the entry, so this comes before the entry is erased. From here
            // on remove_waiter gives false for it, though its callback has yet to run.
            deadlines_.erase(it->first.second);
            due.push_back(std::move(it->second.wake));
            it = waiters_.erase(it);
        }
        if (!due.empty()) waiters_changed_.notify_all();
    }
    for (auto& wake : due) wake();
}

void VirtualClock::set_system_time(SystemTime now) {
    std::lock_guard lock(mutex_);
    system_ = now;
}

void VirtualClock::set_utc_offset(seconds offset) {
    std::lock_guard lock(mutex_);
    utc_offset_ = offset;
}

VirtualClock::WaiterId VirtualClock::add_waiter(SteadyTime deadline, std::function<void()> wake,
                                                const void* group) {
    WaiterId id = 0;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
        if (deadline > steady_) {
            waiters_.emplace(std::make_pair(deadline, id), Waiter{std::move(wake), group});
            deadlines_.emplace(id, deadline);
            waiters_changed_.notify_all();
            return id;
        }
    }
    // Run without the lock, so the callback may use this clock. The id was never stored, so
    // remove_waiter gives false for it.
    wake();
    return id;
}

bool VirtualClock::remove_waiter(WaiterId id) {
    std::lock_guard lock(mutex_);
    const auto found = deadlines_.find(id);
    if (found == deadlines_.end()) return false;
    // The ordered map is keyed by deadline and id together, so the deadline has to be looked up
    // first.
    waiters_.erase(std::make_pair(found->second, id));
    deadlines_.erase(found);
    waiters_changed_.notify_all();
    return true;
}

std::size_t VirtualClock::drop_waiters(const void* group) {
    std::vector<Waiter> dropped;
    {
        std::lock_guard lock(mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            // A null group matches the waiters registered without one.
            if (it->second.group == group) {
                deadlines_.erase(it->first.second);
                dropped.push_back(std::move(it->second));
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
        if (!dropped.empty()) waiters_changed_.notify_all();
    }
    // Destroyed here, outside the lock: a waiter's captures may do work as they go.
    return dropped.size();
}

std::size_t VirtualClock::waiter_count() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

bool VirtualClock::wait_for_waiters(std::size_t count, std::chrono::milliseconds real_limit) const {
    std::unique_lock lock(mutex_);
    // The count is checked before sleeping too, so sleepers already registered are enough.
    return waiters_changed_.wait_for(lock, real_limit, [&] { return waiters_.size() >= count; });
}

}  // namespace zl::core
