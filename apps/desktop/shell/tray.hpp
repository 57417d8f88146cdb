#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/desktop.hpp"

namespace zl::app {

inline constexpr std::string_view tray_icon_id = "main-tray";
inline constexpr double tray_popup_width = 300;
inline constexpr double tray_popup_height = 380;

// "Zuvelo Launcher", with " · аккаунт заблокирован" while the account is banned.
std::string tray_tooltip(bool banned);

// Where the popup goes for a click at `click` (physical pixels): its bottom edge 10·s
// above the point and its right edge 20·s right of it, pushed into the work area of the
// monitor that holds the point (none: left as proposed). Unreadable scale: 1; unreadable
// size: 300 × 380 times the scale.
std::pair<std::int32_t, std::int32_t> tray_popup_position(
    platform::Point click, std::optional<double> scale, std::optional<platform::Size> outer,
    std::span<const platform::MonitorInfo> monitors);

// The program's icon for the tray and the windows, drawn at `size` pixels.
platform::IconImage program_icon(int size);

}  // namespace zl::app
