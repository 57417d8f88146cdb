#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "core/runtime.hpp"
#include "desktop/context/task.hpp"

namespace zl::app {

// An unbounded queue with one reading coroutine: sending never waits and works from any
// thread; the reader waits until something is there. Messages keep their order.
template <class T>
class Mailbox {
  public:
    void send(T message) {
        std::shared_ptr<core::detail::Waker> reader;
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
            reader = std::move(reader_);
        }
        if (reader) reader->wake();
    }

    Task<T> next() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!messages_.empty()) {
                    T message = std::move(messages_.front());
                    messages_.pop_front();
                    co_return message;
                }
            }
            // Named, not written inside the co_await: see run_blocking.
            auto arm = [this](std::shared_ptr<core::detail::Waker> waker) {
                std::unique_lock lock(mutex_);
                if (!messages_.empty()) {
                    lock.unlock();
                    waker->wake();
                    return;
                }
                reader_ = std::move(waker);
            };
            auto disarm = [this](const core::detail::Waker& waker) {
                std::lock_guard lock(mutex_);
                if (reader_.get() != &waker) return false;
                reader_.reset();
                return true;
            };
            auto wait = core::detail::suspend_until_woken(std::move(arm), std::move(disarm));
            co_await std::move(wait);
        }
    }

  private:
    std::mutex mutex_;
    std::deque<T> messages_;
    std::shared_ptr<core::detail::Waker> reader_;
};

}  // namespace zl::app
