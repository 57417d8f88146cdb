#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/error_code.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/clock.hpp"

namespace zl::core {

// Every command and background task is a coroutine of this type.
template <class T = void>
using Task = boost::asio::awaitable<T>;

// The program's task runtime: an io_context run by a few worker threads for the
// coroutines, and a separate pool for blocking work (transfers, file scans,
// libsecret), so a blocking call never holds up the coroutines.
class Runtime {
  public:
    struct Options {
        unsigned worker_threads = 0;    // 0: from the machine, between 2 and 4
        unsigned blocking_threads = 0;  // 0: 32
    };
    using Executor = boost::asio::io_context::executor_type;

    explicit Runtime(Clock& clock);
    Runtime(Clock& clock, Options options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Executor executor() noexcept { return io_.get_executor(); }
    boost::asio::io_context& io_context() noexcept { return io_; }
    boost::asio::thread_pool& blocking_pool() noexcept { return blocking_; }
    Clock& clock() const noexcept { return clock_; }
    // True on one of the worker threads.
    bool in_worker_thread() noexcept { return io_.get_executor().running_in_this_thread(); }

    // Where exceptions escaping spawned tasks go; the default writes them to stderr.
    void set_failure_handler(std::function<void(std::exception_ptr)> handler);
    void report_failure(std::exception_ptr failure) const;

    // Stops the workers and joins every thread; unfinished tasks are dropped.
    // Idempotent; the destructor calls it.
    void shutdown();

  private:
    Clock& clock_;
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<Executor>> keep_running_;
    boost::asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
    mutable std::mutex failure_mutex_;
    std::function<void(std::exception_ptr)> failure_handler_;
    bool stopped_ = false;
};

// Starts a task (an awaitable or a function returning one) that runs on its own.
template <class TaskOrFunction>
void spawn(Runtime& runtime, TaskOrFunction&& task) {
    boost::asio::co_spawn(runtime.executor(), std::forward<TaskOrFunction>(task),
                          [&runtime](std::exception_ptr failure, auto&&...) {
                              if (failure) runtime.report_failure(failure);
                          });
}

// Runs a task to completion from ordinary code (start-up, tests) and returns its
// value or rethrows its exception. Never call it on a worker thread: it would wait
// for itself.
template <class TaskOrFunction>
auto block_on(Runtime& runtime, TaskOrFunction&& task) {
    if (runtime.in_worker_thread()) throw std::logic_error("block_on called on a worker thread");
    return boost::asio::co_spawn(runtime.executor(), std::forward<TaskOrFunction>(task),
                                 boost::asio::use_future)
        .get();
}

namespace detail {

template <class R>
using BlockingBox = std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>>;

}  // namespace detail

// Runs `work` on the blocking pool and resumes the caller on its own executor with
// the result; an exception thrown by `work` is rethrown in the caller.
//
// g++ 12 destroys a lambda written inside a co_await expression twice, so a lambda
// with captures that own something (a string, a shared_ptr) must be named first:
//     auto work = [name = std::string(name)] { ... };
//     auto value = co_await run_blocking(runtime, std::move(work));
template <class F>
Task<std::invoke_result_t<F&>> run_blocking(Runtime& runtime, F work) {
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<R>, "return a value, not a reference");
    using Box = detail::BlockingBox<R>;
    auto initiation = [&runtime](auto handler, F work) {
        auto resume = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
        auto job = [handler = std::move(handler), work = std::move(work),
                    resume = std::move(resume)]() mutable {
            std::exception_ptr failure;
            Box result{};
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                } else {
                    result.emplace(work());
                }
            } catch (...) {
                failure = std::current_exception();
            }
            auto executor = resume.get_executor();
            boost::asio::post(executor, [handler = std::move(handler), failure,
                                         result = std::move(result)]() mutable {
                std::move(handler)(failure, std::move(result));
            });
        };
        boost::asio::post(runtime.blocking_pool(), std::move(job));
    };
    auto operation = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::exception_ptr, Box)>(
        std::move(initiation), boost::asio::use_awaitable, std::move(work));
    Box box = co_await std::move(operation);
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*box);
    }
}

// Sleeps on the given clock. On a VirtualClock the sleep ends when the test
// advances the clock past the deadline. Cancellation (for example the losing side
// of `a || b`) ends it with operation_aborted.
Task<void> sleep_until(Clock& clock, Clock::SteadyTime deadline);
Task<void> sleep_for(Clock& clock, Clock::Duration duration);

namespace detail {

// One suspended coroutine, handed to the object it waits on (a clock, a lock). It
// is resumed exactly once: by its owner through wake(), or by cancellation.
class Waker {
  public:
    virtual ~Waker() = default;
    // Resumes the coroutine normally; false when it was already resumed.
    bool wake() { return finish(boost::system::error_code()); }

    // Internal to suspend_until_woken.
    void on_cancel();
    void on_armed();

  protected:
    explicit Waker(std::function<bool(const Waker&)> disarm) : disarm_(std::move(disarm)) {}
    virtual void resume(boost::system::error_code ec) = 0;

  private:
    bool finish(boost::system::error_code ec);

    std::function<bool(const Waker&)> disarm_;
    std::mutex mutex_;
    bool done_ = false;
    bool armed_ = false;
    bool cancel_requested_ = false;
};

template <class Handler>
class HandlerWaker final : public Waker {
  public:
    HandlerWaker(Handler handler, std::function<bool(const Waker&)> disarm)
        : Waker(std::move(disarm)),
          work_(boost::asio::get_associated_executor(handler)),
          handler_(std::move(handler)) {}

  private:
    void resume(boost::system::error_code ec) override {
        auto executor = work_.get_executor();
        boost::asio::post(
            executor, [handler = std::move(handler_), ec]() mutable { std::move(handler)(ec); });
        work_.reset();
    }

    boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work_;
    Handler handler_;
};

// Suspends the calling coroutine. `arm(std::shared_ptr<Waker>)` hands the waker to
// its owner, which calls wake() when the coroutine may go on (at once or later, on
// any thread). If the coroutine is cancelled first, `disarm(const Waker&)` must take
// the waker back from its owner and return true (false: the owner already woke it);
// the coroutine then throws operation_aborted. Not a coroutine itself, so `arm` and
// `disarm` are moved straight into the operation.
template <class Arm>
Task<void> suspend_until_woken(Arm arm, std::function<bool(const Waker&)> disarm) {
    auto initiation = [](auto handler, Arm arm, std::function<bool(const Waker&)> disarm) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto waker = std::make_shared<HandlerWaker<decltype(handler)>>(std::move(handler),
                                                                       std::move(disarm));
        // A weak reference: the slot lives in the coroutine, the coroutine in the waker.
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<Waker>(waker)](boost::asio::cancellation_type) {
                if (auto waker = weak.lock()) waker->on_cancel();
            });
        }
        arm(std::shared_ptr<Waker>(waker));
        waker->on_armed();
    };
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                       void(boost::system::error_code)>(
        std::move(initiation), boost::asio::use_awaitable, std::move(arm), std::move(disarm));
}

// The execution context a waiting coroutine belongs to, so a runtime that shuts down
// can drop the virtual-clock sleepers of its own coroutines.
const void* current_context_tag(const boost::asio::any_io_executor& executor);

}  // namespace detail

}  // namespace zl::core
