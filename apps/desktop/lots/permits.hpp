#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "core/runtime.hpp"
#include "desktop/context/task.hpp"

namespace zl::app {

// A counting semaphore for coroutines: waiters get permits first come, first served, and a
// released permit goes straight to the first waiter so a newcomer cannot overtake.
class Permits {
  public:
    class Held {
      public:
        Held() = default;
        Held(Held&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Held& operator=(Held&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Held() { release(); }
        void release() {
            if (owner_ != nullptr) std::exchange(owner_, nullptr)->give_back();
        }

      private:
        friend class Permits;
        explicit Held(Permits* owner) : owner_(owner) {}
        Permits* owner_ = nullptr;
    };

    explicit Permits(std::size_t count) : free_(count) {}
    Permits(const Permits&) = delete;
    Permits& operator=(const Permits&) = delete;

    Task<Held> acquire();

  private:
    void give_back();
    bool disarm(const core::detail::Waker& waker);

    std::mutex mutex_;
    std::size_t free_;
    std::deque<std::shared_ptr<core::detail::Waker>> waiters_;
};

}  // namespace zl::app
