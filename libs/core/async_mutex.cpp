/*
 * Keeps a locked flag and a queue of wakers under a briefly held std::mutex. lock() tries the fast
 * path, then queues a waker and suspends. unlock() clears the flag if nobody waits; otherwise it
 * leaves the flag set and wakes the first waiter, which already owns the lock.
 */
#include "core/async_mutex.hpp"

#include <algorithm>

namespace zl::core {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    // Without this test, a self-move would release the lock it is meant to keep.
    if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
}

void AsyncMutex::Guard::release() {
    // The pointer is cleared before unlocking, so a second release() does nothing.
    if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
    if (auto guard = try_lock()) co_return std::move(*guard);
    // Named, not written inside the co_await: see run_blocking.
    auto arm = [this](std::shared_ptr<detail::Waker> waker) {
        std::unique_lock lock(state_mutex_);
        // Checked again because the lock may have come free since try_lock(); queueing regardless
        // could leave the coroutine asleep with no holder to wake it.
        if (locked_ || !waiters_.empty()) {
            waiters_.push_back(std::move(waker));
            return;
        }
        locked_ = true;
        lock.unlock();
        waker->wake();
    };
    auto wait = detail::suspend_until_woken(
        std::move(arm), [this](const detail::Waker& waker) { return disarm(waker); });
    co_await std::move(wait);
    // Ownership was handed over by unlock() (or taken above) before the wake.
    co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(state_mutex_);
    if (locked_ || !waiters_.empty()) return std::nullopt;
    locked_ = true;
    return Guard(this);
}

std::size_t AsyncMutex::waiting() const {
    std::lock_guard lock(state_mutex_);
    return waiters_.size();
}

void AsyncMutex::unlock() {
    std::shared_ptr<detail::Waker> next;
    {
        std::lock_guard lock(state_mutex_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // The lock stays taken: it passes to the first waiter.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    // Runs after state_mutex_ is released, so woken code can use this mutex again.
    next->wake();
}

bool AsyncMutex::disarm(const detail::Waker& waker) {
    std::lock_guard lock(state_mutex_);
    const auto found = std::find_if(waiters_.begin(), waiters_.end(),
                                    [&](const auto& queued) { return queued.get() == &waker; });
    // Not queued means unlock() has already removed this waker and passed it the lock.
    if (found == waiters_.end()) return false;
    waiters_.erase(found);
    return true;
}

}  // namespace zl::core
