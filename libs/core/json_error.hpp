#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::core {

// A failed JSON read. Errors found in text carry the 1-based line and the column (bytes
// consumed on that line); errors found in an already parsed value carry no position.
struct JsonError {
    std::string reason;
    std::size_t line = 0;  // 0: no position
    std::size_t column = 0;

    // "reason" or "reason at line L column C".
    std::string message() const;
    bool operator==(const JsonError&) const = default;
};

// Either a value or the JsonError that prevented it.
template <class T>
using JsonResult = Result<T, JsonError>;

// Building blocks of the standard read-error texts.
// "invalid type: <found>, expected <expected>"
std::string json_invalid_type_text(std::string_view found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string json_invalid_value_text(std::string_view found, std::string_view expected);
// "invalid length <n>, expected <expected>"
std::string json_invalid_length_text(std::size_t length, std::string_view expected);
// "unknown variant `x`, expected `a` or `b`" / "..., expected one of `a`, `b`, `c`"
std::string json_unknown_variant_text(std::string_view name,
                                      std::span<const std::string_view> names);
// "duplicate field `x`", "missing field `x`"
std::string json_duplicate_field_text(std::string_view key);
std::string json_missing_field_text(std::string_view key);

// Descriptions of a value that was found, as the texts above quote them.
std::string json_found_bool(bool value);                // boolean `true`
std::string json_found_u64(std::uint64_t value);        // integer `3`
std::string json_found_i64(std::int64_t value);         // integer `-1`
std::string json_found_f64(double value);               // floating point `3.0`
std::string json_found_string(std::string_view value);  // string "a\nb" (quoted, escaped)
inline constexpr std::string_view json_found_null = "null";
inline constexpr std::string_view json_found_sequence = "sequence";
inline constexpr std::string_view json_found_map = "map";

}  // namespace zl::core
