/*
 * Small building blocks of the settings validation: filling message patterns, cutting texts by
 * character and bringing amounts into range. The amount functions build on non_negative_amount, so
 * each turns negative and non-finite input into 0 before it rounds or caps.
 */
#include "autopilot/validate_forms.hpp"

#include "core/text.hpp"

#include <cmath>

namespace zl::autopilot {

std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const auto hole = pattern.find("{}", pos);
        // Once the holes or the arguments run out, the rest of the pattern is copied as it is:
        // surplus arguments are ignored and unfilled "{}" stay visible.
        if (hole == std::string_view::npos || next == args.end()) {
            out.append(pattern.substr(pos));
            break;
        }
        out.append(pattern.substr(pos, hole - pos));
        // A value quoted as «…» comes from the seller's tree and may be of any size.
        const bool quoted =
            pattern.substr(0, hole).ends_with("«") && pattern.substr(hole + 2).starts_with("»");
        if (quoted) {
            out.append(core::quote_excerpt(*next++));
        } else {
            out.append(*next++);
        }
        // Continues in the pattern behind the hole, so a "{}" inside an inserted value is never
        // filled.
        pos = hole + 2;
    }
    return out;
}

core::AppError invalid_settings(std::string message) {
    return core::make_app_error_kept(core::ErrorKind::Invalid, std::move(message));
}

std::string trimmed(std::string_view text) {
    return std::string(core::trim(text));
}

std::string cut_chars(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    // Steps by whole characters, so a multi-byte one is not split; a shorter text is returned
    // complete.
    for (std::size_t kept = 0; kept < limit && pos < text.size(); ++kept) {
        core::next_scalar(text, pos);
    }
    return std::string(text.substr(0, pos));
}

std::string trimmed_cut(std::string_view text, std::size_t limit) {
    return cut_chars(core::trim(text), limit);
}

double non_negative_amount(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

double capped_amount(double value, double cap) {
    const double v = non_negative_amount(value);
    return v > cap ? cap : v;
}

double cents_amount(double value) {
    const double v = non_negative_amount(value);
    const double rounded = std::round(v * 100) / 100;
    // 1e307 times 100 overflows to infinity, so the unrounded value is returned.
    return std::isfinite(rounded) ? rounded : v;
}

double capped_cents_amount(double value, double cap) {
    // Rounding first keeps the cap firm: 9.996 with a cap of 9.99 rounds to 10 and is then lowered
    // to 9.99.
    const double v = cents_amount(value);
    return v > cap ? cap : v;
}

}  // namespace zl::autopilot
