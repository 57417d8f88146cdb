#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/runtime.hpp"

namespace zl::egress {

// A change notification: a counter with waiters. A tunnel notes the counter when it
// opens and ends once the counter has moved past it.
class ChangeSignal {
  public:
    std::uint64_t generation() const;
    // Moves the counter on and wakes every waiter.
    void give();
    // Returns once the counter is past `seen` (at once when it already is). A cancelled
    // wait throws operation_aborted.
    core::Task<void> wait_past(std::uint64_t seen);
    // Forgets every waiter without waking it, for a runtime that has shut down: its
    // tasks never resume, and their remains must go before the runtime does.
    void drop_waiters();

  private:
    bool disarm(const core::detail::Waker& waker);

    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::vector<std::shared_ptr<core::detail::Waker>> waiters_;
};

// The forwarder's proxy-change signal, one per process: given when the account's proxy
// or the Telegram route changes. Never destroyed, so waiters of a runtime that ended
// before the process are never touched again.
ChangeSignal& proxy_change_signal();

}  // namespace zl::egress
