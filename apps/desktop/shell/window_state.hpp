#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/desktop.hpp"

namespace zl::app {

// The window-state memory in the data folder: per window label, size, position and the
// maximized and full-screen states, never visibility; the tray popup is never kept.
inline constexpr std::string_view window_state_file_name = ".window-state.json";

using WindowStates = std::map<std::string, platform::WindowPlacement, std::less<>>;

// {"main": {"width": 1280, "height": 820, "x": 320, "y": 130, "maximized": false,
//           "fullscreen": false}}; entries of "tray" are dropped, unknown members ignored.
core::Result<WindowStates> parse_window_states(std::string_view text);
std::string format_window_states(const WindowStates& states);

}  // namespace zl::app
