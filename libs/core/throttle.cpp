/*
 * Limits how often work passes: refused calls leave the stamp alone, so intervals run from the
 * last pass.
 */
#include "core/throttle.hpp"

namespace zl::core {

bool Throttle::allow() {
    const Clock::SteadyTime now = clock_.steady_now();
    std::lock_guard lock(mutex_);
    if (last_pass_ && now - *last_pass_ < interval_) return false;
    last_pass_ = now;
    return true;
}

void Throttle::reset() {
    std::lock_guard lock(mutex_);
    last_pass_.reset();
}

}  // namespace zl::core
