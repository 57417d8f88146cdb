/*
 * Small readers for JSON from the server that report a missing or wrongly typed value as absent
 * instead of throwing.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "desktop/bridge/command_table.hpp"

// The server's answers are read leniently: a missing or odd member reads as absent.
namespace zl::app::cloud_json {

// Unsigned is tested first because is_number_integer is also true for it. Values above the signed
// range are clamped: 9223372036854775808 reads as 9223372036854775807. Fractions and strings give
// none.
inline std::optional<std::int64_t> json_int64(const JsonValue& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// The pointer leads into the object, so it must not outlive it. A JSON null member still gives a
// non-null pointer.
inline const JsonValue* member(const JsonValue& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline std::string text_member(const JsonValue& object, std::string_view key) {
    const JsonValue* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace zl::app::cloud_json
