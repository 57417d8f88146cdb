/*
 * Passes waits and hold-backs to the one pacer owned by Automation, so separate operations share a
 * single pace. Without a registered Automation both calls finish at once and do nothing.
 */
#include "desktop/journal/pacing.hpp"

#include <chrono>

#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/journal.hpp"
#include "zuvelo/pacer.hpp"

namespace zl::app {

Task<void> pace_request(AppContext& app, core::Clock::Duration gap) {
    const auto automation = app.states().get<Automation>();
    if (!automation) co_return;
    co_await automation->pacer().pace_request(gap);
}

Task<void> hold_back_requests(AppContext& app, core::Clock::Duration wait) {
    const auto automation = app.states().get<Automation>();
    if (!automation) co_return;
    co_await automation->pacer().hold_back_requests(wait);
}

Task<void> pace_marketplace_request(AppContext& app) {
    co_await pace_request(app, std::chrono::milliseconds(150));
}

Task<void> back_off_lots_requests(AppContext& app, std::uint32_t attempt) {
    // Attempts 0, 1 and 2 give 20, 40 and 60 seconds. The attempt is widened before the addition,
    // so even the largest 32-bit value does not wrap to zero.
    const std::uint64_t seconds = (static_cast<std::uint64_t>(attempt) + 1) * 20;
    co_await hold_back_requests(app, std::chrono::seconds(seconds));
    emit_lots_wait(app.events(), seconds);
}

std::string wait_too_long_error() {
    return "Zuvelo долго просит подождать, повторите чуть позже";
}

}  // namespace zl::app
