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
#include "desktop/context/task.hpp"
#include "desktop/context/tests/virtual_run.hpp"

namespace zl::app::testing {

struct VirtualRun {
    core::VirtualClock clock;
    core::Runtime runtime{clock};

    // Each step leaves a loopback fake a moment of real time to answer before the clock
    // moves on.
    template <class T>
    T run(Task<T> task, std::chrono::milliseconds step = std::chrono::milliseconds(100),
          std::chrono::milliseconds grace = std::chrono::milliseconds(10)) {
        return run_on_virtual_clock(runtime, clock, std::move(task), {step, grace});
    }
};

struct RealRun {
    core::RealClock clock;
    core::Runtime runtime{clock};

    template <class T>
    T run(Task<T> task) {
        if constexpr (std::is_void_v<T>) {
            core::block_on(runtime, std::move(task));
        } else {
            return *core::block_on(runtime, boxed(std::move(task)));
        }
    }
};

}  // namespace zl::app::testing
