/*
 * Keeps a reader count, a writer flag and one arrival-ordered queue, guarded by state_mutex_. The
 * fast paths succeed only while the queue is empty; otherwise enqueue() adds a waiter and
 * suspends. New arrivals, releases and cancelled waits all run grant_locked(), which records
 * ownership for the waiters it admits, so a woken coroutine only has to wrap its lock in a guard.
 */
#include "core/async_rwlock.hpp"

#include <algorithm>

namespace zl::core {

AsyncRwLock::ReadGuard& AsyncRwLock::ReadGuard::operator=(ReadGuard&& other) noexcept {
    if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
    }
    return *this;
}

void AsyncRwLock::ReadGuard::release() {
    if (lock_ != nullptr) std::exchange(lock_, nullptr)->release_read();
}

AsyncRwLock::WriteGuard& AsyncRwLock::WriteGuard::operator=(WriteGuard&& other) noexcept {
    if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
    }
    return *this;
}

void AsyncRwLock::WriteGuard::release() {
    if (lock_ != nullptr) std::exchange(lock_, nullptr)->release_write();
}

Task<AsyncRwLock::ReadGuard> AsyncRwLock::read() {
    if (auto guard = try_read()) co_return std::move(*guard);
    // grant_locked() has already counted this reader by the time the wait ends; incrementing
    // readers_ here would count it twice.
    co_await enqueue(false);
    co_return ReadGuard(this);
}

Task<AsyncRwLock::WriteGuard> AsyncRwLock::write() {
    if (auto guard = try_write()) co_return std::move(*guard);
    co_await enqueue(true);
    co_return WriteGuard(this);
}

std::optional<AsyncRwLock::ReadGuard> AsyncRwLock::try_read() {
    std::lock_guard lock(state_mutex_);
    // A non-empty queue refuses even when only readers hold the lock, which keeps a newcomer from
    // passing a waiting writer.
    if (!can_read_now()) return std::nullopt;
    ++readers_;
    return ReadGuard(this);
}

std::optional<AsyncRwLock::WriteGuard> AsyncRwLock::try_write() {
    std::lock_guard lock(state_mutex_);
    if (!can_write_now()) return std::nullopt;
    writer_ = true;
    return WriteGuard(this);
}

std::size_t AsyncRwLock::readers() const {
    std::lock_guard lock(state_mutex_);
    return readers_;
}

bool AsyncRwLock::writing() const {
    std::lock_guard lock(state_mutex_);
    return writer_;
}

std::size_t AsyncRwLock::waiting() const {
    std::lock_guard lock(state_mutex_);
    return queue_.size();
}

Task<void> AsyncRwLock::enqueue(bool writer) {
    // Named, not written inside the co_await: see run_blocking.
    auto arm = [this, writer](std::shared_ptr<detail::Waker> waker) {
        std::unique_lock lock(state_mutex_);
        // Queues first and then grants, so this request is judged by the same arrival order as the
        // others and may be admitted at once.
        queue_.push_back(Waiter{std::move(waker), writer});
        // The lock may have come free since the fast path looked.
        auto granted = grant_locked();
        lock.unlock();
        for (auto& next : granted) next->wake();
    };
    auto wait = detail::suspend_until_woken(
        std::move(arm), [this](const detail::Waker& waker) { return disarm(waker); });
    co_await std::move(wait);
}

// Call with state_mutex_ held, and wake the returned wakers after releasing it. Example: on a free
// lock with reader, reader, writer, reader queued, the first two are admitted and readers_ becomes
// 2; the writer then stops the loop, and the last reader stays behind it.
std::list<std::shared_ptr<detail::Waker>> AsyncRwLock::grant_locked() {
    std::list<std::shared_ptr<detail::Waker>> granted;
    while (!queue_.empty() && !writer_) {
        Waiter& head = queue_.front();
        if (head.writer) {
            if (readers_ != 0) break;
            // Also ends the loop, since its condition requires no active writer.
            writer_ = true;
        } else {
            ++readers_;
        }
        granted.push_back(std::move(head.waker));
        queue_.pop_front();
    }
    return granted;
}

void AsyncRwLock::release_read() {
    std::list<std::shared_ptr<detail::Waker>> granted;
    {
        std::lock_guard lock(state_mutex_);
        // With two readers active and a writer at the head, the first release leaves 1 and grants
        // nothing; the second reaches 0 and admits the writer.
        --readers_;
        granted = grant_locked();
    }
    for (auto& next : granted) next->wake();
}

void AsyncRwLock::release_write() {
    std::list<std::shared_ptr<detail::Waker>> granted;
    {
        std::lock_guard lock(state_mutex_);
        writer_ = false;
        granted = grant_locked();
    }
    for (auto& next : granted) next->wake();
}

// Returns false when the waiter has left the queue, meaning grant_locked() already gave it the
// lock. Example: one reader is active with a writer and a reader queued; cancelling the writer
// admits the queued reader immediately.
bool AsyncRwLock::disarm(const detail::Waker& waker) {
    std::list<std::shared_ptr<detail::Waker>> granted;
    {
        std::lock_guard lock(state_mutex_);
        const auto found = std::find_if(queue_.begin(), queue_.end(), [&](const Waiter& queued) {
            return queued.waker.get() == &waker;
        });
        if (found == queue_.end()) return false;
        queue_.erase(found);
        // A writer leaving the head may let the readers behind it in.
        granted = grant_locked();
    }
    for (auto& next : granted) next->wake();
    return true;
}

}  // namespace zl::core
