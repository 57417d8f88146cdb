/*
 * Checks where the tray popup lands and what the tray tooltip says. The placement test runs a
 * table of clicks, scales, popup sizes and monitor lists through tray_popup_position and compares
 * both coordinates with fixed figures. The tooltip test pins the exact text for both ban states.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "desktop/shell/tray.hpp"

namespace zl::app {
namespace {

using platform::MonitorInfo;
using platform::Point;
using platform::Rect;
using platform::Size;

TEST(ShellTray, PopupPlacement) {
    const MonitorInfo bottom_taskbar{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1};
    const MonitorInfo top_taskbar{Rect{0, 0, 1920, 1080}, Rect{0, 40, 1920, 1040}, 1};
    // Lies left of the primary, so its coordinates are negative: a click at -1000.5 proposes
    // -1000.5 - 300 + 20 = -1280.5, which must round to -1281, not -1280.
    const MonitorInfo left_monitor{Rect{-1920, 0, 1920, 1080}, Rect{-1920, 0, 1920, 1080}, 1};
    // The 200-pixel work area is smaller than the popup: the upper bound 300 - 300 - 10 = -10
    // falls below the lower bound 110, and the lower one must win.
    const MonitorInfo tiny{Rect{0, 0, 400, 400}, Rect{100, 100, 200, 200}, 1};
    // At scale 2 an unreadable size counts as 600 × 760 with a margin of 20, so a click at x 3830
    // proposes 3270 and is held at 3840 - 600 - 20 = 3220.
    const MonitorInfo hidpi{Rect{0, 0, 3840, 2160}, Rect{0, 0, 3840, 2080}, 2};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Point click;
        std::optional<double> scale;
        std::optional<Size> outer;
        std::vector<MonitorInfo> monitors;
        std::int32_t left;
        std::int32_t top;
    } cases[] = {
        // Bottom edge 10 above the click, right edge 20 right of it.
        {"open area", {1000, 900}, 1, Size{300, 380}, {bottom_taskbar}, 720, 510},
        {"right edge", {1915, 1030}, 1, Size{300, 380}, {bottom_taskbar}, 1610, 640},
        {"top taskbar", {1800, 20}, 1, Size{300, 380}, {top_taskbar}, 1520, 50},
        {"tiny work area", {150, 150}, 1, Size{300, 380}, {tiny}, 110, 110},
        {"scale 2, size unreadable", {3000, 2000}, 2, std::nullopt, {hidpi}, 2440, 1220},
        {"scale 2 in the corner", {3830, 2070}, 2, std::nullopt, {hidpi}, 3220, 1290},
        {"scale unreadable", {1000, 900}, std::nullopt, std::nullopt, {bottom_taskbar}, 720, 510},
        {"second monitor, halves away from zero",
         {-1000.5, 500.5},
         1,
         Size{300, 380},
         {bottom_taskbar, left_monitor},
         -1281,
         111},
        {"scale 1.5 rounds halves up",
         {1000.5, 900.5},
         1.5,
         Size{450, 570},
         {bottom_taskbar},
         581,
         316},
        {"no monitor holds the point",
         {5000, 5000},
         1,
         Size{300, 380},
         {bottom_taskbar},
         4720,
         4610},
        {"not a number", {nan, nan}, 1, Size{300, 380}, {}, 0, 0},
        {"beyond 32 bits",
         {1e12, -1e12},
         1,
         Size{300, 380},
         {bottom_taskbar},
         std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        const auto [left, top] = tray_popup_position(c.click, c.scale, c.outer, c.monitors);
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(top, c.top) << c.name;
    }
}

TEST(ShellTray, TooltipFollowsTheBanState) {
    EXPECT_EQ(tray_tooltip(false), "Zuvelo Launcher");
    EXPECT_EQ(tray_tooltip(true), "Zuvelo Launcher · аккаунт заблокирован");
}

}  // namespace
}  // namespace zl::app
