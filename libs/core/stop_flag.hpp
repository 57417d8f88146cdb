#pragma once

#include <atomic>

namespace zl::core {

// Tells blocking work which runtime runs it, so a transfer held open by a server (a long
// poll, a slow page) ends as soon as that runtime shuts down instead of holding up the
// exit. Set by the runtime's blocking pool around each job; nothing is set elsewhere.
namespace detail {
inline thread_local const std::atomic<bool>* current_stop_flag = nullptr;
}  // namespace detail

class StopFlagScope {
  public:
    explicit StopFlagScope(const std::atomic<bool>* flag) noexcept
        : previous_(detail::current_stop_flag) {
        detail::current_stop_flag = flag;
    }
    ~StopFlagScope() { detail::current_stop_flag = previous_; }
    StopFlagScope(const StopFlagScope&) = delete;
    StopFlagScope& operator=(const StopFlagScope&) = delete;

  private:
    const std::atomic<bool>* previous_;
};

// True when the runtime whose blocking pool runs the calling thread is shutting down.
inline bool stop_requested_here() noexcept {
    const std::atomic<bool>* flag = detail::current_stop_flag;
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

}  // namespace zl::core
