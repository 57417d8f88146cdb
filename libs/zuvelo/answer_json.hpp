#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zl::market {

// The member of an object, none when absent or when `object` is no object.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An integer that fits a signed 64-bit number and is not 0: how the marketplace's answers
// say "yes" with a number.
inline bool is_nonzero_i64(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n != 0 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    return false;
}

}  // namespace zl::market
