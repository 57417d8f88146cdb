#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "core/runtime.hpp"

namespace zl::market {

// Spaces out the bulk marketplace requests of the whole process. Callers queue at one
// FIFO lock; a waiting request keeps it while it sleeps, so they go one at a time in
// arrival order.
class RequestPacer {
  public:
    using Duration = core::Clock::Duration;
    using Instant = core::Clock::SteadyTime;

    static constexpr Duration slow_window = std::chrono::seconds(300);
    static constexpr Duration slow_floor = std::chrono::milliseconds(900);
    // Waits and gaps beyond this come from a broken or hostile answer, not a real limit.
    static constexpr Duration longest_wait = std::chrono::hours(1);

    explicit RequestPacer(core::Clock& clock) : clock_(clock) {}
    RequestPacer(const RequestPacer&) = delete;
    RequestPacer& operator=(const RequestPacer&) = delete;

    // Returns when the caller may send its next request: `gap` after the previous paced
    // request (doubled, at least 0.9 s, while slowed down) and not before a hold-back.
    core::Task<void> pace_request(Duration gap);
    // Holds every later paced request back for `wait` from now, then slows the pace for
    // 300 s.
    core::Task<void> hold_back_requests(Duration wait);

    struct Snapshot {
        std::optional<Instant> last_request;
        std::optional<Instant> not_before;
        std::optional<Instant> slow_until;
    };
    // The current instants, for inspection; taken without queueing.
    Snapshot snapshot() const;

  private:
    core::Clock& clock_;
    core::AsyncMutex lock_;
    mutable std::mutex state_mutex_;  // guards the instants against snapshot()
    std::optional<Instant> last_request_;
    std::optional<Instant> not_before_;
    std::optional<Instant> slow_until_;
};

}  // namespace zl::market
