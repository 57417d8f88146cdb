/*
 * Backs the header's codecs with the non-template half of reading: range checks for integers,
 * matching of enumeration names and the capture of a value kept as it came. The value readers take
 * an already parsed value and report faults through the JsonValueReader passed in, while the raw
 * readers work on text and report through the JsonReader. Each reader returns false once a fault
 * is recorded, and the codecs pass that false straight up.
 */
#include "core/json_record.hpp"

namespace zl::core {

bool JsonValueReader::fail(std::string reason) {
    // A later fault is dropped, so the innermost and earliest one is what take_error() hands out.
    if (failed_) return false;
    failed_ = true;
    error_ = JsonError{std::move(reason)};
    return false;
}

bool JsonValueReader::invalid_type(const nlohmann::json& found, std::string_view expected) {
    return fail(json_invalid_type_text(json_found_value(found), expected));
}

bool JsonValueReader::invalid_value(const nlohmann::json& found, std::string_view expected) {
    return fail(json_invalid_value_text(json_found_value(found), expected));
}

namespace json_detail {

bool read_unsigned_value(JsonValueReader& cx, const nlohmann::json& v, std::uint64_t max,
                         std::string_view expected, std::uint64_t& out) {
    // Must come before the is_number_integer() test, which is also true for unsigned values: 2^63
    // read as int64_t would turn negative.
    if (v.is_number_unsigned()) {
        const auto value = v.get<std::uint64_t>();
        if (value > max) return cx.invalid_value(v, expected);
        out = value;
        return true;
    }
    if (v.is_number_integer()) {
        const auto value = v.get<std::int64_t>();
        // The sign is tested first because the cast would turn -1 into 2^64 - 1, which passes when
        // max is the full 64-bit range.
        if (value < 0 || static_cast<std::uint64_t>(value) > max) {
            return cx.invalid_value(v, expected);
        }
        out = static_cast<std::uint64_t>(value);
        return true;
    }
    return cx.invalid_type(v, expected);
}

bool read_signed_value(JsonValueReader& cx, const nlohmann::json& v, std::int64_t min,
                       std::int64_t max, std::string_view expected, std::int64_t& out) {
    if (v.is_number_unsigned()) {
        const auto value = v.get<std::uint64_t>();
        // Compared as unsigned so that a value above the int64_t range cannot wrap; this needs max
        // to be non-negative.
        if (value > static_cast<std::uint64_t>(max)) return cx.invalid_value(v, expected);
        out = static_cast<std::int64_t>(value);
        return true;
    }
    if (v.is_number_integer()) {
        const auto value = v.get<std::int64_t>();
        if (value < min || value > max) return cx.invalid_value(v, expected);
        out = value;
        return true;
    }
    return cx.invalid_type(v, expected);
}

bool read_variant_value(JsonValueReader& cx, const nlohmann::json& v,
                        std::span<const std::string_view> names, std::size_t& index) {
    const auto match = [&](std::string_view name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                index = i;
                return true;
            }
        }
        return cx.fail(json_unknown_variant_text(name, names));
    };
    if (v.is_string()) return match(*v.get_ptr<const std::string*>());
    if (v.is_object()) {
        // Also rejects an empty object, whose begin() must not be dereferenced.
        if (v.size() != 1) return cx.fail(json_invalid_value_text("map", "map with a single key"));
        const auto member = v.begin();
        if (!match(member.key())) return false;
        // By now index is already set, so callers may use it only after a true result.
        if (!member.value().is_null()) return cx.invalid_type(member.value(), "unit");
        return true;
    }
    return cx.invalid_type(v, "string or map");
}

std::string positional_length_expected(std::string_view expecting, std::size_t count) {
    std::string out(expecting);
    out += " with ";
    out += std::to_string(count);
    out += count == 1 ? " element" : " elements";
    return out;
}

namespace {

template <class J>
bool read_raw_into(JsonReader& r, J& out) {
    std::string_view raw;
    if (!r.read_raw(raw)) return false;
    // The false turns exceptions off, so a parse failure comes back as a discarded value and out
    // stays untouched.
    J value = J::parse(raw, nullptr, false);
    if (value.is_discarded()) return r.fail("invalid value kept as it came");
    out = std::move(value);
    return true;
}

}  // namespace

bool read_raw_value(JsonReader& r, nlohmann::json& out) {
    return read_raw_into(r, out);
}

bool read_raw_value(JsonReader& r, nlohmann::ordered_json& out) {
    return read_raw_into(r, out);
}

}  // namespace json_detail
}  // namespace zl::core
