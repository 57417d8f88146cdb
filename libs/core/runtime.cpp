#include "core/runtime.hpp"

#include <malloc.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <iostream>
#include <latch>
#include <map>

#include "core/stop_flag.hpp"

namespace zl::core {

namespace {

unsigned default_worker_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 2u, 4u);
}

// The stop flag of each live runtime, set when its shutdown begins; every thread of the
// runtime's blocking pool holds a share of it.
std::mutex stop_flags_mutex;
std::map<const Runtime*, std::shared_ptr<std::atomic<bool>>> stop_flags;

std::shared_ptr<std::atomic<bool>> stop_flag_of(const Runtime* runtime) {
    std::lock_guard lock(stop_flags_mutex);
    auto& flag = stop_flags[runtime];
    if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
    return flag;
}

void forget_stop_flag(const Runtime* runtime) {
    std::lock_guard lock(stop_flags_mutex);
    stop_flags.erase(runtime);
}

constexpr int trim_threshold_bytes = 4 * 1024 * 1024;
constexpr int mmap_threshold_bytes = 1024 * 1024;

}  // namespace

Runtime::Runtime(Clock& clock) : Runtime(clock, Options{}) {}

Runtime::Runtime(Clock& clock, Options options)
    : clock_(clock),
      io_(),
      keep_running_(std::in_place, io_.get_executor()),
      blocking_(options.blocking_threads != 0 ? options.blocking_threads : 32) {
    // The pool's threads get heap arenas of their own, and the allocator's moving thresholds
    // let a freed large body stay in them for good (a run of 20 MB calls held 200 MB). A
    // fixed threshold hands the top of every arena back as soon as it is freed.
    ::mallopt(M_TRIM_THRESHOLD, trim_threshold_bytes);
    // Fixing one threshold fixes the other at its start, 128 kB: every page body, its text
    // and its parse above that would be memory mapped afresh, faulted in page by page and
    // unmapped again. Up to 1 MB they come from the arenas and are used again.
    ::mallopt(M_MMAP_THRESHOLD, mmap_threshold_bytes);
    // Every thread of the blocking pool learns its runtime's stop flag before any work
    // runs there: one job per thread, each held until all have started, so no thread
    // takes two and none is left out.
    const unsigned blocking_threads = options.blocking_threads != 0 ? options.blocking_threads : 32;
    auto flag = stop_flag_of(this);
    auto started = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(blocking_threads));
    for (unsigned i = 0; i < blocking_threads; ++i) {
        boost::asio::post(blocking_, [flag, started] {
            detail::current_stop_flag = flag;
            started->arrive_and_wait();
        });
    }
    started->wait();
    const unsigned workers =
        options.worker_threads != 0 ? options.worker_threads : default_worker_threads();
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        workers_.emplace_back([this] { io_.run(); });
    }
}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::set_failure_handler(std::function<void(std::exception_ptr)> handler) {
    std::lock_guard lock(failure_mutex_);
    failure_handler_ = std::move(handler);
}

void Runtime::report_failure(std::exception_ptr failure) const {
    std::function<void(std::exception_ptr)> handler;
    {
        std::lock_guard lock(failure_mutex_);
        handler = failure_handler_;
    }
    if (handler) {
        handler(failure);
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        std::cerr << "zuvelo: a background task failed: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "zuvelo: a background task failed\n";
    }
}

void Runtime::shutdown() {
    if (stopped_) return;
    stopped_ = true;
    // Transfers still running on the blocking pool end now instead of when their server
    // answers (a long poll is held for most of a minute).
    stop_flag_of(this)->store(true);
    keep_running_.reset();
    io_.stop();
    for (auto& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    // Blocking work still queued would resume coroutines that no longer run.
    blocking_.stop();
    blocking_.join();
    forget_stop_flag(this);
    // Sleepers of this runtime parked on a virtual clock would otherwise outlive it.
    if (VirtualClock* virtual_clock = clock_.as_virtual()) {
        virtual_clock->drop_waiters(&static_cast<boost::asio::execution_context&>(io_));
    }
}

Task<void> sleep_until(Clock& clock, Clock::SteadyTime deadline) {
    VirtualClock* virtual_clock = clock.as_virtual();
    if (virtual_clock == nullptr) {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
        co_await timer.async_wait(boost::asio::use_awaitable);
        co_return;
    }
    const void* group = detail::current_context_tag(co_await boost::asio::this_coro::executor);
    // Written by arm before the waker can be disarmed (see Waker::on_armed).
    auto id = std::make_shared<VirtualClock::WaiterId>(0);
    // Named, not written inside the co_await: see run_blocking.
    auto arm = [virtual_clock, deadline, id, group](std::shared_ptr<detail::Waker> waker) {
        *id = virtual_clock->add_waiter(
            deadline, [waker = std::move(waker)] { waker->wake(); }, group);
    };
    std::function<bool(const detail::Waker&)> disarm = [virtual_clock, id](const detail::Waker&) {
        return virtual_clock->remove_waiter(*id);
    };
    auto wait = detail::suspend_until_woken(std::move(arm), std::move(disarm));
    co_await std::move(wait);
}

Task<void> sleep_for(Clock& clock, Clock::Duration duration) {
    co_await sleep_until(clock, clock.steady_now() + duration);
}

namespace detail {

bool Waker::finish(boost::system::error_code ec) {
    {
        std::lock_guard lock(mutex_);
        if (done_) return false;
        done_ = true;
    }
    resume(ec);
    return true;
}

void Waker::on_cancel() {
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        // Not yet with its owner: on_armed takes it back as soon as it is.
        if (!armed_) {
            cancel_requested_ = true;
            return;
        }
    }
    if (disarm_(*this)) finish(boost::asio::error::operation_aborted);
}

void Waker::on_armed() {
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        if (!cancel_requested_ || done_) return;
    }
    if (disarm_(*this)) finish(boost::asio::error::operation_aborted);
}

const void* current_context_tag(const boost::asio::any_io_executor& executor) {
    return &boost::asio::query(executor, boost::asio::execution::context);
}

}  // namespace detail

}  // namespace zl::core
