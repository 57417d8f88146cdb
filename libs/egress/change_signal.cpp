/*
 * Lets coroutines sleep until a shared counter moves past a value they noted earlier. wait_past
 * registers a waker, give raises the counter and wakes those registered, and disarm takes a single
 * waiter off the list; the mutex guards both counter and list.
 */
#include "egress/change_signal.hpp"

#include <algorithm>
#include <functional>

namespace zl::egress {

std::uint64_t ChangeSignal::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void ChangeSignal::give() {
    std::vector<std::shared_ptr<core::detail::Waker>> woken;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        woken.swap(waiters_);
    }
    // Woken after the lock is released, so a waker that leads back into this object cannot
    // deadlock on mutex_.
    for (auto& waker : woken) waker->wake();
}

bool ChangeSignal::disarm(const core::detail::Waker& waker) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(waiters_.begin(), waiters_.end(),
                                    [&](const auto& held) { return held.get() == &waker; });
    if (found == waiters_.end()) return false;
    waiters_.erase(found);
    return true;
}

core::Task<void> ChangeSignal::wait_past(std::uint64_t seen) {
    auto arm = [this, seen](std::shared_ptr<core::detail::Waker> waker) {
        {
            std::lock_guard lock(mutex_);
            // Checking and registering under one lock leaves no gap for give: with seen 4 and the
            // counter already at 5, the waker fires at once instead of waiting for 6.
            if (generation_ <= seen) {
                waiters_.push_back(std::move(waker));
                return;
            }
        }
        waker->wake();
    };
    std::function<bool(const core::detail::Waker&)> disarm = [this](const core::detail::Waker& w) {
        return this->disarm(w);
    };
    auto wait = core::detail::suspend_until_woken(std::move(arm), std::move(disarm));
    co_await std::move(wait);
}

void ChangeSignal::drop_waiters() {
    // Declared before the lock, so destroyed after it: the wakers are released once mutex_ is
    // free.
    std::vector<std::shared_ptr<core::detail::Waker>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(waiters_);
}

ChangeSignal& proxy_change_signal() {
    static ChangeSignal* signal = new ChangeSignal;
    return *signal;
}

}  // namespace zl::egress
