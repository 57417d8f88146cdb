#pragma once

// Runs a task to its end on a runtime, moving a virtual clock whenever the task waits on it.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "core/clock.hpp"
#include "core/runtime.hpp"

namespace zl::app::testing {

// A future needs a default value; a Result has none.
template <class T>
core::Task<std::optional<T>> boxed(core::Task<T> task) {
    co_return co_await std::move(task);
}

struct VirtualSteps {
    std::chrono::milliseconds step{100};  // how far the clock moves at a time
    // Real time left to a loopback fake to answer before the clock moves; a call to it
    // waits on the clock too (its limit).
    std::chrono::milliseconds grace{0};
    // Real time the task may take in all; one still running then is stuck, and the test
    // fails with that instead of hanging.
    std::chrono::seconds real_limit{300};
};

template <class F>
auto finish_on_virtual_clock(core::VirtualClock& clock, F future, VirtualSteps steps = {}) {
    const auto give_up = std::chrono::steady_clock::now() + steps.real_limit;
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > give_up) {
            throw std::runtime_error("the task on the virtual clock did not end within " +
                                     std::to_string(steps.real_limit.count()) + " s of real time");
        }
        if (!clock.wait_for_waiters(1, std::chrono::milliseconds(5))) continue;
        if (steps.grace.count() > 0 && future.wait_for(steps.grace) == std::future_status::ready) {
            break;
        }
        clock.advance(steps.step);
    }
    return future.get();
}

template <class T>
T run_on_virtual_clock(core::Runtime& runtime, core::VirtualClock& clock, core::Task<T> task,
                       VirtualSteps steps = {}) {
    if constexpr (std::is_void_v<T>) {
        finish_on_virtual_clock(
            clock,
            boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::use_future),
            steps);
    } else {
        return *finish_on_virtual_clock(
            clock,
            boost::asio::co_spawn(runtime.executor(), boxed(std::move(task)),
                                  boost::asio::use_future),
            steps);
    }
}

}  // namespace zl::app::testing
