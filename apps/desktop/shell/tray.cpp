/*
 * Builds the tray's tooltip text, works out where its popup goes and draws the program icon, in
 * free functions without shared state. A position is proposed from the click in doubles, clamped
 * to one monitor and narrowed to 32-bit integers only at the end, through saturate. The icon is
 * computed pixel by pixel from proportions of its size.
 */
#include "desktop/shell/tray.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/context/app_info.hpp"

namespace zl::app {

namespace {

// Converting a NaN or an out-of-range double to an integer is undefined behaviour, so both are
// dealt with before the cast, which drops any fraction.
std::int32_t saturate(double value) {
    if (std::isnan(value)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return std::int32_t(std::clamp(value, low, high));
}

}  // namespace

std::string tray_tooltip(bool banned) {
    std::string text(product_name());
    if (banned) text += " · аккаунт заблокирован";
    return text;
}

std::pair<std::int32_t, std::int32_t> tray_popup_position(
    platform::Point click, std::optional<double> scale, std::optional<platform::Size> outer,
    std::span<const platform::MonitorInfo> monitors) {
    const double s = scale.value_or(1.0);
    const platform::Size size =
        outer.value_or(platform::Size{tray_popup_width * s, tray_popup_height * s});
    const double w = size.width;
    const double h = size.height;
    const double m = 10 * s;
    double left = click.x - w + 2 * m;
    double top = click.y - h - m;

    const double px = saturate(click.x);
    const double py = saturate(click.y);
    for (const auto& monitor : monitors) {
        // The whole area is tested, not the work area: a click at y 20 on a top taskbar lies
        // outside a work area that starts at 40.
        if (!monitor.area.contains(px, py)) continue;
        const platform::Rect& work = monitor.work_area;
        const double min_x = work.x + m;
        // std::clamp needs low <= high. For a popup larger than the work area the upper bound is
        // raised to the minimum, which keeps the top left corner in view.
        const double max_x = std::max(work.x + work.width - w - m, min_x);
        const double min_y = work.y + m;
        const double max_y = std::max(work.y + work.height - h - m, min_y);
        left = std::clamp(left, min_x, max_x);
        top = std::clamp(top, min_y, max_y);
        break;
    }
    // std::round rounds halves away from zero.
    return {saturate(std::round(left)), saturate(std::round(top))};
}

platform::IconImage program_icon(int size) {
    // A rounded square in the brand colour with a white "Z".
    platform::IconImage icon{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
    const double radius = size * 0.22;
    const double stroke = std::max(1.0, size * 0.1);
    const double lo = size * 0.29;
    const double hi = size * 0.71;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            // Both distances are nonzero only in a corner. At size 100 the radius is 22, so pixel
            // (0, 0) gives 21.5 twice, 924.5 > 484, and stays transparent.
            const double dx = std::max({radius - cx, cx - (size - radius), 0.0});
            const double dy = std::max({radius - cy, cy - (size - radius), 0.0});
            const bool inside = dx * dx + dy * dy <= radius * radius;
            // The "Z": top bar, bottom bar and the diagonal between their ends.
            const bool bar = cx >= lo && cx <= hi &&
                             (std::abs(cy - lo) <= stroke / 2 || std::abs(cy - hi) <= stroke / 2);
            const double diagonal_x = hi - (cy - lo);
            // Measured horizontally across a 45° line, 0.7 of the stroke each way comes to about
            // one stroke of true thickness, like the bars.
            const bool diagonal = cy >= lo && cy <= hi && std::abs(cx - diagonal_x) <= stroke * 0.7;
            std::uint8_t* pixel = &icon.rgba[(std::size_t(y) * size + x) * 4];
            if (!inside) continue;
            const bool white = bar || diagonal;
            pixel[0] = white ? 255 : 0xe0;
            pixel[1] = white ? 255 : 0x45;
            pixel[2] = white ? 255 : 0x7b;
            pixel[3] = 255;
        }
    }
    return icon;
}

}  // namespace zl::app
