#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_error.hpp"
#include "core/json_writer.hpp"

namespace zl::core {

// Parses JSON text strictly (the rules of JsonReader: no byte-order mark, nesting up to
// JsonReader::max_depth, strings valid UTF-8, nothing but whitespace after the value).
// Integers without fraction or exponent become number_unsigned / number_integer, all
// other numbers number_float. A key given twice in one object keeps its later value.
// Objects of nlohmann::json hold their keys in ascending byte order.
JsonResult<nlohmann::json> parse_json_strict(std::string_view text);
// The same, but a number too large for a double reads as an infinity of its sign: for
// answers whose reader has its own rule for numbers that are not finite.
JsonResult<nlohmann::json> parse_json_strict_huge_infinite(std::string_view text);
// The same with objects in document order (a repeated key stays at its first place).
JsonResult<nlohmann::ordered_json> parse_json_strict_ordered(std::string_view text);

// A key given twice somewhere in a top-level member: the member's key and the first such key
// (the member's own key when it is the one given twice).
struct JsonRepeatedKey {
    std::string member;
    std::string key;
    bool operator==(const JsonRepeatedKey&) const = default;
};
// parse_json_strict_ordered that also lists, for a top-level object, the members in which a
// key is given twice at any depth: a value read as a record refuses them, while a plain value
// keeps the later one.
JsonResult<nlohmann::ordered_json> parse_json_arguments(std::string_view text,
                                                        std::vector<JsonRepeatedKey>& repeats);

// Writes a parsed value with the shared escaping and float formatting (3.0, 1e+16,
// NaN and infinities as null). Object members come in the value's own order.
void write_json_value(JsonTextWriter& writer, const nlohmann::json& value);
void write_json_value(JsonTextWriter& writer, const nlohmann::ordered_json& value);
std::string dump_json_compact(const nlohmann::json& value);
std::string dump_json_compact(const nlohmann::ordered_json& value);
std::string dump_json_pretty(const nlohmann::json& value);
std::string dump_json_pretty(const nlohmann::ordered_json& value);

// The description of a value found where something else was expected, as the read-error
// texts quote it: null, boolean `true`, integer `3`, floating point `3.0`, string "x",
// sequence, map.
std::string json_found_value(const nlohmann::json& value);

// An optional field as the answers carry it: its value, or null when it is absent.
template <class T>
nlohmann::ordered_json json_or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace zl::core
