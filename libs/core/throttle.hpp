#pragma once

#include <mutex>
#include <optional>

#include "core/clock.hpp"

namespace zl::core {

// Lets at most one pass through per interval, on the injectable clock (progress
// events "at most every 120 ms"). The first call passes. Safe from any thread.
class Throttle {
  public:
    Throttle(const Clock& clock, Clock::Duration interval) : clock_(clock), interval_(interval) {}

    // True when the interval has passed since the last pass (or there was none);
    // that call then counts as the last pass.
    bool allow();
    // Forgets the last pass, so the next call passes.
    void reset();

  private:
    const Clock& clock_;
    const Clock::Duration interval_;
    std::mutex mutex_;
    std::optional<Clock::SteadyTime> last_pass_;
};

}  // namespace zl::core
