/*
 * Builds the wording of JSON read errors. A json_found function first puts the offending value
 * into words; the invalid-type or invalid-value builder then joins that phrase with what was
 * expected. The finished sentence serves as JsonError::reason, to which message() adds a position
 * when one is known. The functions share no state. json_found_string escapes and shortens what it
 * quotes, so a long or unprintable input string does not swamp the message.
 */
#include "core/json_error.hpp"

#include <unicode/uchar.h>

#include <charconv>

#include "core/float_format.hpp"
#include "core/text.hpp"

namespace zl::core {
namespace {

void append_hex(std::string& out, std::uint32_t value) {
    // A 32-bit value needs at most eight hex digits, so to_chars cannot run out of room. It writes
    // no terminator, which is why the append ends at res.ptr.
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
    out.append(buf, res.ptr);
}

// Characters a debug quotation shows as \u{..}: controls, format and private-use
// characters, unassigned code points, separators other than the space, and combining
// marks (which would otherwise attach to the quotation mark or a neighbour).
bool shown_escaped(char32_t c) {
    if (c == U' ') return false;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    // Printable ASCII is settled here, without a Unicode property lookup.
    if (c < 0x7f) return false;
    const auto cp = static_cast<UChar32>(c);
    switch (u_charType(cp)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return true;
        default:
            return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

}  // namespace

std::string JsonError::message() const {
    if (line == 0) return reason;
    return reason + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string json_invalid_type_text(std::string_view found, std::string_view expected) {
    std::string out = "invalid type: ";
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}

std::string json_invalid_value_text(std::string_view found, std::string_view expected) {
    std::string out = "invalid value: ";
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}

std::string json_invalid_length_text(std::size_t length, std::string_view expected) {
    std::string out = "invalid length ";
    out += std::to_string(length);
    out += ", expected ";
    out += expected;
    return out;
}

std::string json_unknown_variant_text(std::string_view name,
                                      std::span<const std::string_view> names) {
    std::string out = "unknown variant `";
    // The name comes from the caller's input and goes through quote_excerpt; the accepted names
    // below are inserted as they stand.
    out += quote_excerpt(name);
    if (names.empty()) {
        out += "`, there are no variants";
        return out;
    }
    out += "`, expected ";
    if (names.size() == 1) {
        out += '`';
        out += names[0];
        out += '`';
    } else if (names.size() == 2) {
        out += '`';
        out += names[0];
        out += "` or `";
        out += names[1];
        out += '`';
    } else {
        out += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += ", ";
            out += '`';
            out += names[i];
            out += '`';
        }
    }
    return out;
}

std::string json_duplicate_field_text(std::string_view key) {
    std::string out = "duplicate field `";
    out += quote_excerpt(key);
    out += '`';
    return out;
}

// Inserts the key whole, unlike the duplicate-field text, which passes it through quote_excerpt.
std::string json_missing_field_text(std::string_view key) {
    std::string out = "missing field `";
    out += key;
    out += '`';
    return out;
}

std::string json_found_bool(bool value) {
    return value ? "boolean `true`" : "boolean `false`";
}

std::string json_found_u64(std::uint64_t value) {
    return "integer `" + std::to_string(value) + "`";
}

std::string json_found_i64(std::int64_t value) {
    return "integer `" + std::to_string(value) + "`";
}

std::string json_found_f64(double value) {
    return "floating point `" + format_f64_for_message(value) + "`";
}

std::string json_found_string(std::string_view value) {
    std::string out = "string \"";
    // pos counts bytes while shown counts characters: each pass of the loop handles one character,
    // however many bytes it takes or its escape produces.
    std::size_t pos = 0;
    // An outsized string is quoted by its first characters only.
    for (std::size_t shown = 0; pos < value.size(); ++shown) {
        // Tested only while input remains, so a string of exactly quote_limit characters gets no
        // ellipsis. The closing quotation mark follows the ellipsis all the same.
        if (shown == quote_limit) {
            out += "…";
            break;
        }
        const auto byte = static_cast<unsigned char>(value[pos]);
        if (byte < 0x80) {
            ++pos;
            switch (byte) {
                case '"':
                    out += "\\\"";
                    // Inside the switch, continue goes on with the for loop, so the escape counts
                    // as one shown character and the code below is skipped.
                    continue;
                case '\\':
                    out += "\\\\";
                    continue;
                case '\n':
                    out += "\\n";
                    continue;
                case '\r':
                    out += "\\r";
                    continue;
                case '\t':
                    out += "\\t";
                    continue;
                case 0:
                    out += "\\0";
                    continue;
                default:
                    break;
            }
            if (shown_escaped(byte)) {
                out += "\\u{";
                append_hex(out, byte);
                out += '}';
            } else {
                out += static_cast<char>(byte);
            }
            continue;
        }
        // The start is kept because next_scalar moves pos past the character; a printable one is
        // then copied as its original bytes rather than encoded again.
        const std::size_t start = pos;
        const char32_t c = next_scalar(value, pos);
        if (shown_escaped(c)) {
            out += "\\u{";
            append_hex(out, static_cast<std::uint32_t>(c));
            out += '}';
        } else {
            out.append(value.substr(start, pos - start));
        }
    }
    out += '"';
    return out;
}

}  // namespace zl::core
