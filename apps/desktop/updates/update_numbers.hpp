#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace zl::app {

// Digits only, the whole text; a leading zero only when allowed (version parts forbid it).
inline std::optional<std::uint64_t> read_decimal(std::string_view text, bool allow_leading_zero) {
    if (text.empty() || (!allow_leading_zero && text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace zl::app
