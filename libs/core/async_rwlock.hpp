#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "core/runtime.hpp"

namespace zl::core {

// A read-write lock for coroutines: many readers or one writer. Requests are served
// in arrival order: a reader arriving after a waiting writer waits behind it, so a
// steady stream of readers cannot starve writers. Waiting suspends the coroutine,
// never a thread. Destroy it only when no coroutine waits on it.
class AsyncRwLock {
  public:
    class ReadGuard {
      public:
        ReadGuard() = default;
        ReadGuard(ReadGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        ReadGuard& operator=(ReadGuard&& other) noexcept;
        ~ReadGuard() { release(); }
        void release();
        bool owns_lock() const noexcept { return lock_ != nullptr; }

      private:
        friend class AsyncRwLock;
        explicit ReadGuard(AsyncRwLock* lock) : lock_(lock) {}
        AsyncRwLock* lock_ = nullptr;
    };

    class WriteGuard {
      public:
        WriteGuard() = default;
        WriteGuard(WriteGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        WriteGuard& operator=(WriteGuard&& other) noexcept;
        ~WriteGuard() { release(); }
        void release();
        bool owns_lock() const noexcept { return lock_ != nullptr; }

      private:
        friend class AsyncRwLock;
        explicit WriteGuard(AsyncRwLock* lock) : lock_(lock) {}
        AsyncRwLock* lock_ = nullptr;
    };

    AsyncRwLock() = default;
    AsyncRwLock(const AsyncRwLock&) = delete;
    AsyncRwLock& operator=(const AsyncRwLock&) = delete;

    // Cancelled waits leave the queue and throw operation_aborted.
    Task<ReadGuard> read();
    Task<WriteGuard> write();
    std::optional<ReadGuard> try_read();
    std::optional<WriteGuard> try_write();

    std::size_t readers() const;
    bool writing() const;
    std::size_t waiting() const;

  private:
    struct Waiter {
        std::shared_ptr<detail::Waker> waker;
        bool writer = false;
    };

    bool can_read_now() const { return !writer_ && queue_.empty(); }
    bool can_write_now() const { return !writer_ && readers_ == 0 && queue_.empty(); }
    Task<void> enqueue(bool writer);
    // Takes the lock for the requests at the head of the queue that can have it now.
    std::list<std::shared_ptr<detail::Waker>> grant_locked();
    void release_read();
    void release_write();
    bool disarm(const detail::Waker& waker);

    mutable std::mutex state_mutex_;
    std::size_t readers_ = 0;
    bool writer_ = false;
    std::list<Waiter> queue_;
};

}  // namespace zl::core
