/*
 * Hands a limited number of permits to coroutines. acquire() takes a free permit or queues a
 * waker; destroying or releasing the Held it returns calls give_back(), which passes the permit to
 * the oldest waker or, with none queued, adds it to free_. Both fields are touched only under
 * mutex_.
 */
#include "desktop/lots/permits.hpp"

#include <algorithm>

namespace zl::app {

Task<Permits::Held> Permits::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (free_ > 0 && waiters_.empty()) {
            --free_;
            co_return Held(this);
        }
    }
    // Named, not written inside the co_await: see core::run_blocking.
    auto arm = [this](std::shared_ptr<core::detail::Waker> waker) {
        std::unique_lock lock(mutex_);
        // Checked again because a permit may have come back after the first lock was dropped;
        // queueing regardless could leave this coroutine asleep beside a free permit.
        if (free_ == 0 || !waiters_.empty()) {
            waiters_.push_back(std::move(waker));
            return;
        }
        --free_;
        lock.unlock();
        waker->wake();
    };
    auto wait = core::detail::suspend_until_woken(
        std::move(arm), [this](const core::detail::Waker& waker) { return disarm(waker); });
    co_await std::move(wait);
    // The permit was handed over by give_back() (or taken above) before the wake.
    co_return Held(this);
}

void Permits::give_back() {
    std::shared_ptr<core::detail::Waker> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            ++free_;
            return;
        }
        // free_ stays unchanged here: the permit passes directly to this waiter.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next->wake();
}

bool Permits::disarm(const core::detail::Waker& waker) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(waiters_.begin(), waiters_.end(),
                                    [&](const auto& queued) { return queued.get() == &waker; });
    if (found == waiters_.end()) return false;
    waiters_.erase(found);
    return true;
}

}  // namespace zl::app
