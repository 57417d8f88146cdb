#pragma once

// Runs browser-control tasks to their end on a runtime, moving a virtual clock whenever the
// task sleeps.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <type_traits>

#include "core/clock.hpp"
#include "core/runtime.hpp"

namespace zl::app::testing {

struct VirtualRun {
    core::VirtualClock clock;
    core::Runtime runtime{clock};

    // A call to a loopback fake waits on the clock too (its limit), so each step leaves the
    // fake a moment of real time to answer before the clock moves on.
    template <class T>
    T run(core::Task<T> task, std::chrono::milliseconds step = std::chrono::milliseconds(100),
          std::chrono::milliseconds grace = std::chrono::milliseconds(10)) {
        auto boxed = [](core::Task<T> inner) -> core::Task<std::optional<T>> {
            co_return co_await std::move(inner);
        };
        auto future = boost::asio::co_spawn(runtime.executor(), boxed(std::move(task)),
                                            boost::asio::use_future);
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (!clock.wait_for_waiters(1, std::chrono::milliseconds(5))) continue;
            if (future.wait_for(grace) == std::future_status::ready) break;
            clock.advance(step);
        }
        return *future.get();
    }
};

struct RealRun {
    core::RealClock clock;
    core::Runtime runtime{clock};

    template <class T>
    T run(core::Task<T> task) {
        if constexpr (std::is_void_v<T>) {
            core::block_on(runtime, std::move(task));
        } else {
            auto boxed = [](core::Task<T> inner) -> core::Task<std::optional<T>> {
                co_return co_await std::move(inner);
            };
            return *core::block_on(runtime, boxed(std::move(task)));
        }
    }
};

}  // namespace zl::app::testing
