#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/runtime.hpp"

namespace zl::core {

// A mutex for coroutines: waiting suspends the coroutine, never a thread, and
// waiters get the lock in the order they asked for it. The lock is handed straight
// to the next waiter on release, so a newcomer cannot overtake the queue.
// Destroy it only when no coroutine waits on it.
class AsyncMutex {
  public:
    // Holds the lock until destroyed or released.
    class Guard {
      public:
        Guard() = default;
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { release(); }
        void release();
        bool owns_lock() const noexcept { return mutex_ != nullptr; }

      private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        AsyncMutex* mutex_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Waits for the lock. A cancelled wait leaves the queue and throws
    // operation_aborted.
    Task<Guard> lock();
    // The lock if it is free and nobody waits for it.
    std::optional<Guard> try_lock();
    // Coroutines waiting for the lock now.
    std::size_t waiting() const;

  private:
    void unlock();
    bool disarm(const detail::Waker& waker);

    mutable std::mutex state_mutex_;
    bool locked_ = false;
    std::deque<std::shared_ptr<detail::Waker>> waiters_;
};

}  // namespace zl::core
