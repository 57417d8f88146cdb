#pragma once

#include "desktop/context/task.hpp"
#include "desktop/shell/shell.hpp"

namespace zl::app {

// The tray popup's "waiting": the paid sales in the dashboard's sales slot, or null while
// the slot holds no list. Waits for the slot's lock and never changes it.
Task<std::optional<std::uint64_t>> tray_waiting_count(AppContext& app);

}  // namespace zl::app
