/*
 * Works out when the next request may go and sleeps until then. Both coroutines queue at lock_, so
 * a hold-back asked for during another caller's sleep starts counting only once that caller is
 * done; state_mutex_ is held just for short reads and writes, never across a co_await.
 */
#include "zuvelo/pacer.hpp"

#include <algorithm>

namespace zl::market {

namespace {

RequestPacer::Duration bounded(RequestPacer::Duration value) {
    return std::clamp(value, RequestPacer::Duration::zero(), RequestPacer::longest_wait);
}

}  // namespace

core::Task<void> RequestPacer::pace_request(Duration gap) {
    auto guard = co_await lock_.lock();
    const Instant now = clock_.steady_now();
    Duration wanted = bounded(gap);
    Instant earliest = now;
    {
        std::lock_guard lock(state_mutex_);
        // A gap of 0.3 s becomes 0.9 s here, since its double is under the floor, and 1 s becomes
        // 2 s.
        if (slow_until_ && now < *slow_until_) wanted = std::max(wanted * 2, slow_floor);
        if (last_request_) earliest = *last_request_ + wanted;
        if (not_before_ && *not_before_ > earliest) earliest = *not_before_;
    }
    if (earliest > now) {
        // A cancelled sleep throws here; the guard then releases without a record.
        auto sleeping = core::sleep_until(clock_, earliest);
        co_await std::move(sleeping);
    }
    std::lock_guard lock(state_mutex_);
    last_request_ = clock_.steady_now();
}

core::Task<void> RequestPacer::hold_back_requests(Duration wait) {
    auto guard = co_await lock_.lock();
    const Instant end = clock_.steady_now() + bounded(wait);
    std::lock_guard lock(state_mutex_);
    // A shorter hold can't cut an earlier, longer one.
    not_before_ = not_before_ ? std::max(*not_before_, end) : end;
    slow_until_ = end + slow_window;
}

RequestPacer::Snapshot RequestPacer::snapshot() const {
    std::lock_guard lock(state_mutex_);
    return {last_request_, not_before_, slow_until_};
}

}  // namespace zl::market
