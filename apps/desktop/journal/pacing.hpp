#pragma once
// Pacing of the program's bulk marketplace work: every paced request of every command and
// task waits its turn at the one pacer held by `Automation`.

#include <cstdint>
#include <string>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "desktop/context/task.hpp"

namespace zl::app {

class AppContext;

// Waits for the next request slot: `gap` after the previous paced request (doubled, at
// least 0.9 s, while the pace is slowed) and not before a hold-back ends. Never fails.
Task<void> pace_request(AppContext& app, core::Clock::Duration gap);
// Holds every later paced request back for `wait` from now and slows the pace for 300 s
// beyond it. Returns without sleeping.
Task<void> hold_back_requests(AppContext& app, core::Clock::Duration wait);
// The usual slot of a single marketplace request: a 150 ms gap.
Task<void> pace_marketplace_request(AppContext& app);

// After the marketplace asked a lots operation to wait on its attempt `attempt` (from 0):
// holds all bulk work back for (attempt + 1) × 20 s and announces the wait as "lots-wait".
// The retried request's own pace_request does the waiting.
Task<void> back_off_lots_requests(AppContext& app, std::uint32_t attempt);

// The failure text of an item whose attempts all met "please wait".
std::string wait_too_long_error();

}  // namespace zl::app
