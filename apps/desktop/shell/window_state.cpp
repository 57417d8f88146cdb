/*
 * Converts window placements between JSON text and a map keyed by window label. Reading is strict
 * about the outer shape and lenient inside it: a root or a kept entry that is not an object fails
 * the whole parse, while a bad number just leaves the size or position unset. Both directions skip
 * the tray popup's label, so its entry neither enters the map nor reaches the text.
 */
#include "desktop/shell/window_state.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_value.hpp"
#include "desktop/context/events.hpp"

namespace zl::app {

namespace {

using Json = nlohmann::ordered_json;

// An absent key, a string and 2000000 all give nullopt, while -1000000 passes. The bound also
// keeps the value within what std::lround can return as a long when the state is written back.
std::optional<double> number(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::abs(value) > 1e6) return std::nullopt;
    return value;
}

core::AppError bad_state(std::string text) {
    return core::make_app_error_kept(core::ErrorKind::Parse, std::move(text));
}

}  // namespace

core::Result<WindowStates> parse_window_states(std::string_view text) {
    auto parsed = core::parse_json_strict_ordered(text);
    if (!parsed) return bad_state(parsed.error().message());
    const Json& root = parsed.value();
    if (!root.is_object()) return bad_state("invalid type: expected a map of windows");
    WindowStates states;
    for (const auto& [label, entry] : root.items()) {
        if (label == tray_window_label) continue;
        if (!entry.is_object()) return bad_state("invalid type: expected a window state");
        platform::WindowPlacement placement;
        const auto width = number(entry, "width");
        const auto height = number(entry, "height");
        // Width and height count as a pair: 1280 with a height of 0 leaves the size unset. The
        // position below has no such sign test, since a window may sit at negative coordinates.
        if (width && height && *width > 0 && *height > 0) {
            placement.size = platform::Size{*width, *height};
        }
        const auto x = number(entry, "x");
        const auto y = number(entry, "y");
        if (x && y) placement.position = platform::Point{*x, *y};
        if (auto it = entry.find("maximized"); it != entry.end() && it->is_boolean()) {
            placement.maximized = it->get<bool>();
        }
        if (auto it = entry.find("fullscreen"); it != entry.end() && it->is_boolean()) {
            placement.fullscreen = it->get<bool>();
        }
        states[label] = placement;
    }
    return states;
}

std::string format_window_states(const WindowStates& states) {
    Json root = Json::object();
    for (const auto& [label, placement] : states) {
        if (label == tray_window_label) continue;
        Json entry = Json::object();
        if (placement.size) {
            // Whole numbers are written, with halves rounded away from zero: 819.5 becomes 820.
            entry["width"] = std::lround(placement.size->width);
            entry["height"] = std::lround(placement.size->height);
        }
        if (placement.position) {
            entry["x"] = std::lround(placement.position->x);
            entry["y"] = std::lround(placement.position->y);
        }
        entry["maximized"] = placement.maximized;
        entry["fullscreen"] = placement.fullscreen;
        root[label] = std::move(entry);
    }
    return root.dump(2);
}

}  // namespace zl::app
