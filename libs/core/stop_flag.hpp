#pragma once

#include <atomic>
#include <memory>

namespace zl::core {

// Tells blocking work that the runtime whose pool runs it is shutting down, so a transfer
// held open by a server (a long poll, a slow page) ends at once instead of holding up the
// exit. Each thread of a runtime's blocking pool holds that runtime's flag; other threads
// hold none.
namespace detail {
inline thread_local std::shared_ptr<const std::atomic<bool>> current_stop_flag;
}  // namespace detail

// True on a thread of a runtime's blocking pool once that runtime's shutdown has begun.
inline bool stop_requested_here() noexcept {
    const auto& flag = detail::current_stop_flag;
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

}  // namespace zl::core
