/*
 * Reads JSON text in one forward pass, with pos_ as the cursor, handing values straight to the
 * caller instead of building a tree. The read functions look at the next byte with peek() and pass
 * the rest to parse_ident, parse_number or parse_str. For a container the caller runs enter(),
 * then next_key() and colon(), or next_element(), before each value until has is false, and then
 * end_object() or end_array(). depth_ is shared by enter() and skip_value() to limit nesting. A
 * failure returns false and the first one is kept in error_, so callers just pass false upwards.
 */
#include "core/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/text.hpp"

namespace zl::core {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// First '"', '\\' or control byte at or after i; `high` is set when a byte >= 0x80 was
// passed. Eight bytes at a time while none of them is special.
std::size_t scan_string(const char* s, std::size_t i, std::size_t n, bool& high) {
    // Multiplying ones by a byte value repeats that byte in all eight positions, which lets one
    // subtraction or XOR work on eight characters at once.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = ones * 0x80;
    while (i + 8 <= n) {
        std::uint64_t v;
        // memcpy reads the word from any alignment. Byte order does not matter, since the test
        // asks only whether a special byte is present, not where.
        std::memcpy(&v, s + i, 8);
        const std::uint64_t q = v ^ (ones * '"');
        const std::uint64_t b = v ^ (ones * '\\');
        // XOR turns a matching byte into zero, and (x - ones) & ~x then sets the top bit of a zero
        // byte. The third term does the same for bytes below 0x20. A borrow can mark a neighbour
        // as well, but only when a real match exists, so the yes-or-no answer is exact.
        const std::uint64_t special =
            ((q - ones) & ~q) | ((b - ones) & ~b) | ((v - ones * 0x20) & ~v);
        // Leaves before high is updated: this word may contain bytes beyond the closing quote. The
        // loop below finds the exact position and counts only the bytes in front of it.
        if ((special & highs) != 0) break;
        if ((v & highs) != 0) high = true;
        i += 8;
    }
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c >= 0x80) high = true;
        ++i;
    }
    // Equals n when nothing special was found, which the callers treat as an unterminated string.
    return i;
}

// Encodes a code point as UTF-8: U+20AC becomes E2 82 AC. Surrogates are not checked for here;
// parse_escape has already refused or combined them.
void append_code_point(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decimal exponent of the first significant digit of a JSON number token that
// from_chars found out of range: positive means too large, otherwise too small.
long long token_magnitude(std::string_view token) {
    std::size_t i = token[0] == '-' ? 1 : 0;
    long long int_digits = 0;
    long long leading_fraction_zeros = 0;
    bool significant = false;
    while (i < token.size() && is_digit(token[i])) {
        if (token[i] != '0') significant = true;
        // Counting starts at the first nonzero digit, so an integer part of 0 contributes no
        // digits.
        if (significant) ++int_digits;
        ++i;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && token[i] == '0' && !significant) {
            ++leading_fraction_zeros;
            ++i;
        }
        while (i < token.size() && is_digit(token[i])) ++i;
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negative = false;
        // Indexing without a bounds check relies on parse_number, which accepts an exponent only
        // when at least one digit follows the optional sign.
        if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
        for (; i < token.size(); ++i) {
            // The cap keeps a very long exponent from overflowing; one more step from it is about
            // 10000000000, which still fits in long long.
            exponent = std::min(exponent * 10 + (token[i] - '0'), 1000000000LL);
        }
        if (negative) exponent = -exponent;
    }
    // 123e400 has three integer digits and gives 400 + 3 - 1 = 402, too large. 0.001e-400 has two
    // leading fraction zeros and gives -400 - 2 - 1 = -403, too small.
    return significant ? exponent + int_digits - 1 : exponent - leading_fraction_zeros - 1;
}

}  // namespace

// Reads just the field that kind names, because parse_number fills in that one and leaves the
// others alone.
std::string JsonNumber::found() const {
    switch (kind) {
        case Kind::Unsigned:
            return json_found_u64(u);
        case Kind::Signed:
            return json_found_i64(i);
        case Kind::Float:
            break;
    }
    return json_found_f64(f);
}

bool JsonReader::fail_at(std::size_t index, std::string reason) {
    // The first failure wins: a later one, raised while callers unwind, does not replace the
    // original reason or position. The result is false either way, so callers can return the call
    // itself.
    if (failed_) return false;
    failed_ = true;
    // index must not exceed the text size, or substr throws.
    const std::string_view before = text_.substr(0, index);
    const std::size_t newline = before.rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    error_.reason = std::move(reason);
    error_.line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    error_.column = index - line_start;
    return false;
}

// For errors noticed after the offending byte was consumed; fail_at_peek is for a byte that was
// only looked at.
bool JsonReader::fail(std::string reason) {
    return fail_at(pos_, std::move(reason));
}

bool JsonReader::fail_at_peek(std::string reason) {
    // Counts the peeked byte as consumed, so both kinds of failure report the same column. At the
    // end of the text there is no such byte, and min keeps the index within bounds.
    return fail_at(std::min(text_.size(), pos_ + 1), std::move(reason));
}

// Expects the first letter to be consumed already. It does not look past the word, so in nullx the
// x is left for whatever reads next.
bool JsonReader::parse_ident(std::string_view rest) {
    for (const char expected : rest) {
        if (pos_ >= text_.size()) return fail("EOF while parsing a value");
        if (text_[pos_++] != expected) return fail("expected ident");
    }
    return true;
}

bool JsonReader::parse_number(bool positive, JsonNumber& out) {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    // The caller has consumed a minus sign before passing positive as false; stepping back one
    // byte puts it into the token that from_chars reads.
    const std::size_t start = positive ? pos_ : pos_ - 1;
    if (pos_ >= n) return fail("EOF while parsing a value");
    const char first = s[pos_++];
    std::uint64_t significand = 0;
    bool is_float = false;
    if (first == '0') {
        // JSON allows no leading zeros, so 01 is refused, while 0 and 0.5 go on.
        if (pos_ < n && is_digit(s[pos_])) return fail_at_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        while (pos_ < n && is_digit(s[pos_])) {
            const auto digit = static_cast<std::uint64_t>(s[pos_] - '0');
            if (!is_float) {
                // Tests before multiplying, so significand never wraps. With 1844674407370955161
                // so far, a next digit of 5 gives exactly the 64-bit maximum and is accepted; a 6
                // turns the number into a float.
                if (significand > (max - digit) / 10) {
                    is_float = true;  // beyond 64 bits: read as a float
                } else {
                    significand = significand * 10 + digit;
                }
            }
            // Digits are still consumed after the switch to float, since from_chars later reads
            // the whole token.
            ++pos_;
        }
    } else {
        return fail("invalid number");
    }
    if (pos_ < n && s[pos_] == '.') {
        ++pos_;
        if (pos_ >= n) return fail_at_peek("EOF while parsing a value");
        if (!is_digit(s[pos_])) return fail_at_peek("invalid number");
        while (pos_ < n && is_digit(s[pos_])) ++pos_;
        is_float = true;
    }
    if (pos_ < n && (s[pos_] == 'e' || s[pos_] == 'E')) {
        ++pos_;
        if (pos_ < n && (s[pos_] == '+' || s[pos_] == '-')) ++pos_;
        if (pos_ >= n) return fail("EOF while parsing a value");
        if (!is_digit(s[pos_++])) return fail("invalid number");
        while (pos_ < n && is_digit(s[pos_])) ++pos_;
        // Any fraction or exponent makes the number a float, even a whole one such as 1e2, and the
        // integer readers then refuse it by type.
        is_float = true;
    }
    if (!is_float) {
        constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
        if (positive) {
            out.kind = JsonNumber::Kind::Unsigned;
            out.u = significand;
            return true;
        }
        if (significand != 0 && significand <= min_magnitude) {
            out.kind = JsonNumber::Kind::Signed;
            // The magnitude 2^63 has no positive int64_t counterpart, so it cannot be cast and
            // negated like the smaller ones.
            out.i = significand == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(significand);
            return true;
        }
        // "-0" and integers below the signed range are floats.
        out.kind = JsonNumber::Kind::Float;
        out.f = -static_cast<double>(significand);
        // Only -0 returns here, keeping its sign as a floating-point zero. Larger magnitudes go on
        // to from_chars, which converts from the digits themselves.
        if (significand <= min_magnitude) return true;
    }
    out.kind = JsonNumber::Kind::Float;
    double value = 0.0;
    const auto res = std::from_chars(s + start, s + pos_, value);
    // from_chars reports too large and too small with the same code and leaves value untouched, so
    // the direction comes from token_magnitude and the result is set by hand.
    if (res.ec == std::errc::result_out_of_range) {
        if (token_magnitude(text_.substr(start, pos_ - start)) > 0) {
            // Whether an oversized number is an error or an infinity is a setting of the reader;
            // one too small to represent quietly becomes a signed zero.
            if (!huge_infinite_) return fail("number out of range");
            value = positive ? std::numeric_limits<double>::infinity()
                             : -std::numeric_limits<double>::infinity();
        } else {
            value = positive ? 0.0 : -0.0;
        }
    }
    out.f = value;
    return true;
}

bool JsonReader::decode_hex(std::uint32_t& out) {
    // With fewer than four bytes left the cursor moves to the end, so the error points to where
    // the text broke off.
    if (pos_ + 4 > text_.size()) {
        pos_ = text_.size();
        return fail("EOF while parsing a string");
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(text_[pos_++]);
        if (digit < 0) return fail("invalid escape");
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    out = value;
    return true;
}

// Expects the backslash to be consumed and appends the decoded character to out. On failure out
// may already hold earlier parts of the string.
bool JsonReader::parse_escape(std::string& out) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    switch (text_[pos_++]) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return fail("invalid escape");
    }
    std::uint32_t first = 0;
    if (!decode_hex(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    // Anything outside the surrogate range is a complete character by itself.
    if (first < 0xD800 || first > 0xDBFF) {
        append_code_point(out, first);
        return true;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (const char expected : {'\\', 'u'}) {
        if (pos_ >= text_.size()) return fail("EOF while parsing a string");
        if (text_[pos_++] != expected) return fail("unexpected end of hex escape");
    }
    std::uint32_t second = 0;
    if (!decode_hex(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) {
        return fail("lone leading surrogate in hex escape");
    }
    append_code_point(out, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
    return true;
}

// Checks the form of the escape without decoding it; surrogate pairing is not examined. The
// accepted letters must stay in step with parse_escape.
bool JsonReader::ignore_escape() {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    switch (text_[pos_++]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return true;
        case 'u': {
            std::uint32_t ignored = 0;
            return decode_hex(ignored);
        }
        default:
            return fail("invalid escape");
    }
}

// Starts after the opening quote. A string without escapes is returned as a view into the text;
// one with escapes is assembled in scratch_. The latter view lasts only until the next string with
// an escape is parsed, so callers must use or copy it before reading on.
bool JsonReader::parse_str(std::string_view& out) {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t start = pos_;
    bool copied = false;
    bool high = false;
    for (;;) {
        pos_ = scan_string(s, pos_, n, high);
        if (pos_ == n) return fail("EOF while parsing a string");
        const char c = s[pos_];
        if (c == '"') {
            if (copied) {
                scratch_.append(s + start, pos_ - start);
                out = scratch_;
            } else {
                out = text_.substr(start, pos_ - start);
            }
            ++pos_;
            // Bytes below 0x80 are valid UTF-8 by themselves, so the check runs only when a higher
            // byte was seen. The cursor is already past the closing quote, which is where the
            // error points.
            if (high && !is_valid_utf8(out)) return fail("invalid unicode code point");
            return true;
        }
        if (c == '\\') {
            if (!copied) {
                scratch_.clear();
                copied = true;
            }
            // Copies the plain run before the escape; start then moves behind it. For a\nb,
            // scratch_ receives a, the newline, and finally b at the closing quote.
            scratch_.append(s + start, pos_ - start);
            ++pos_;
            if (!parse_escape(scratch_)) return false;
            start = pos_;
            continue;
        }
        ++pos_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// Moves past the closing quote checking only escapes and control bytes; nothing is copied and
// UTF-8 is not verified.
bool JsonReader::ignore_str() {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    bool high = false;
    for (;;) {
        pos_ = scan_string(s, pos_, n, high);
        if (pos_ == n) return fail("EOF while parsing a string");
        const char c = s[pos_];
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c == '\\') {
            ++pos_;
            if (!ignore_escape()) return false;
            continue;
        }
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// Always returns false. Scalars are parsed in full so the message can quote them, and a malformed
// one reports its own syntax error instead. Callers test for the end of input beforehand, because
// here it would read as "expected value".
bool JsonReader::invalid_type(std::string_view expected) {
    std::string found;
    switch (peek()) {
        case 'n':
            eat();
            if (!parse_ident("ull")) return false;
            found = json_found_null;
            break;
        case 't':
            eat();
            if (!parse_ident("rue")) return false;
            found = json_found_bool(true);
            break;
        case 'f':
            eat();
            if (!parse_ident("alse")) return false;
            found = json_found_bool(false);
            break;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            const bool positive = text_[pos_] != '-';
            if (!positive) eat();
            JsonNumber number;
            if (!parse_number(positive, number)) return false;
            found = number.found();
            break;
        }
        case '"': {
            eat();
            std::string_view text;
            if (!parse_str(text)) return false;
            found = json_found_string(text);
            break;
        }
        case '[':
            // Containers are named from their bracket alone and not consumed, so the error points
            // in front of them.
            found = json_found_sequence;
            break;
        case '{':
            found = json_found_map;
            break;
        default:
            return fail_at_peek("expected value");
    }
    return fail(json_invalid_type_text(found, expected));
}

bool JsonReader::read_bool(bool& out, std::string_view expected) {
    switch (peek()) {
        case 't':
            eat();
            // Set before the rest of the word is checked, so out means something only when the
            // function returns true.
            out = true;
            return parse_ident("rue");
        case 'f':
            eat();
            out = false;
            return parse_ident("alse");
        case end_of_input:
            return fail_at_peek("EOF while parsing a value");
        default:
            return invalid_type(expected);
    }
}

// The view has the lifetime described at parse_str; read_string makes a copy for callers that need
// to keep the text.
bool JsonReader::read_str(std::string_view& out, std::string_view expected) {
    const int c = peek();
    if (c == '"') {
        eat();
        return parse_str(out);
    }
    if (c == end_of_input) return fail_at_peek("EOF while parsing a value");
    return invalid_type(expected);
}

bool JsonReader::read_string(std::string& out, std::string_view expected) {
    std::string_view view;
    if (!read_str(view, expected)) return false;
    out.assign(view);
    return true;
}

bool JsonReader::read_number(JsonNumber& out, std::string_view expected) {
    const int c = peek();
    if (c == '-') {
        eat();
        return parse_number(false, out);
    }
    if (c >= '0' && c <= '9') return parse_number(true, out);
    if (c == end_of_input) return fail_at_peek("EOF while parsing a value");
    return invalid_type(expected);
}

bool JsonReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
    JsonNumber number;
    if (!read_number(number, expected)) return false;
    switch (number.kind) {
        case JsonNumber::Kind::Unsigned:
            // An integer outside the range is an invalid value, a float an invalid type: with a
            // max of 255, 256 gets the first text and 3.0 the second.
            if (number.u > max) return fail(json_invalid_value_text(number.found(), expected));
            out = number.u;
            return true;
        case JsonNumber::Kind::Signed:
            return fail(json_invalid_value_text(number.found(), expected));
        case JsonNumber::Kind::Float:
            break;
    }
    return fail(json_invalid_type_text(number.found(), expected));
}

bool JsonReader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                             std::string_view expected) {
    JsonNumber number;
    if (!read_number(number, expected)) return false;
    switch (number.kind) {
        case JsonNumber::Kind::Unsigned:
            // max must not be negative, or the cast would turn it into a huge limit. min is not
            // consulted for this kind, so it is expected to be zero or less.
            if (number.u > static_cast<std::uint64_t>(max)) {
                return fail(json_invalid_value_text(number.found(), expected));
            }
            out = static_cast<std::int64_t>(number.u);
            return true;
        case JsonNumber::Kind::Signed:
            if (number.i < min || number.i > max) {
                return fail(json_invalid_value_text(number.found(), expected));
            }
            out = number.i;
            return true;
        case JsonNumber::Kind::Float:
            break;
    }
    return fail(json_invalid_type_text(number.found(), expected));
}

bool JsonReader::read_f64(double& out, std::string_view expected) {
    JsonNumber number;
    if (!read_number(number, expected)) return false;
    switch (number.kind) {
        case JsonNumber::Kind::Unsigned:
            // Integers beyond 2^53 may be rounded to the nearest double.
            out = static_cast<double>(number.u);
            break;
        case JsonNumber::Kind::Signed:
            out = static_cast<double>(number.i);
            break;
        case JsonNumber::Kind::Float:
            out = number.f;
            break;
    }
    return true;
}

// Consumes the word only if the next byte is n. Otherwise it returns true with the cursor still at
// the value, so the caller can go on to read it.
bool JsonReader::read_null(bool& was_null) {
    was_null = peek() == 'n';
    if (!was_null) return true;
    eat();
    return parse_ident("ull");
}

bool JsonReader::read_unit(std::string_view expected) {
    const int c = peek();
    if (c == 'n') {
        eat();
        return parse_ident("ull");
    }
    if (c == end_of_input) return fail_at_peek("EOF while parsing a value");
    return invalid_type(expected);
}

// Accepts either "name" or an object with that single key and a null value, {"name": null}. index
// is written only when a name matches exactly.
bool JsonReader::read_variant(std::span<const std::string_view> names, std::size_t& index) {
    const auto match = [&](std::string_view name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                index = i;
                return true;
            }
        }
        return fail(json_unknown_variant_text(name, names));
    };
    std::string_view name;
    int c = peek();
    if (c == '"') {
        eat();
        // The name is matched at once, while the view from parse_str is still valid.
        return parse_str(name) && match(name);
    }
    if (c == end_of_input) return fail_at_peek("EOF while parsing a value");
    if (c != '{') return fail_at_peek("expected value");
    if (!enter()) return false;
    c = peek();
    if (c == end_of_input) return fail_at_peek("EOF while parsing a value");
    if (c == '}') return fail_at_peek("expected value");
    if (c != '"') return fail_at_peek("key must be a string");
    eat();
    if (!parse_str(name) || !match(name) || !colon() || !read_unit()) return false;
    // Undoes the depth taken by enter(); the closing brace is checked separately below.
    leave();
    c = peek();
    if (c == '}') {
        eat();
        return true;
    }
    if (c == end_of_input) return fail("EOF while parsing an object");
    return fail("expected value");
}

// Skips one value of any shape with a loop instead of recursion, so deep nesting does not use up
// the call stack. enclosing is the innermost open container and frames_ holds those around it. In
// [1,{"a":2}], the brace pushes [ onto frames_; after the 2, } closes the object, [ is popped, and
// ] ends the skip.
bool JsonReader::skip_value() {
    frames_.clear();
    char enclosing = 0;
    for (;;) {
        char frame = 0;
        switch (peek()) {
            case end_of_input:
                return fail_at_peek("EOF while parsing a value");
            case 'n':
                eat();
                if (!parse_ident("ull")) return false;
                break;
            case 't':
                eat();
                if (!parse_ident("rue")) return false;
                break;
            case 'f':
                eat();
                if (!parse_ident("alse")) return false;
                break;
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': {
                const bool positive = text_[pos_] != '-';
                if (!positive) eat();
                JsonNumber ignored;
                if (!parse_number(positive, ignored)) return false;
                break;
            }
            case '"':
                eat();
                if (!ignore_str()) return false;
                break;
            case '[':
            case '{': {
                // The limit counts what is skipped too, as any other reader of the text would.
                const std::size_t open = frames_.size() + (enclosing != 0 ? 1 : 0);
                // Containers opened through enter() count together with those open here, enclosing
                // included, since it is not in frames_ yet.
                if (depth_ + open >= max_depth) return fail_at_peek("recursion limit exceeded");
                if (enclosing != 0) frames_.push_back(enclosing);
                enclosing = 0;
                frame = text_[pos_];
                eat();
                break;
            }
            default:
                return fail_at_peek("expected value");
        }

        bool accept_comma = false;
        if (frame != 0) {
            // A container just opened may close at once or start its first member, but a comma is
            // not allowed yet.
            accept_comma = false;
        } else if (enclosing != 0) {
            accept_comma = true;
            frame = enclosing;
            enclosing = 0;
        } else if (!frames_.empty()) {
            accept_comma = true;
            frame = frames_.back();
            frames_.pop_back();
        } else {
            return true;
        }

        // Close every container that ends here; stop at a comma or a first member.
        for (;;) {
            const int c = peek();
            if (c == ',' && accept_comma) {
                eat();
                break;
            }
            if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
                eat();
                if (frames_.empty()) return true;
                frame = frames_.back();
                frames_.pop_back();
                // The container just closed is itself a finished member of its parent, so a comma
                // or another closing bracket may follow.
                accept_comma = true;
                continue;
            }
            if (c == end_of_input) {
                return fail_at_peek(frame == '[' ? "EOF while parsing a list"
                                                 : "EOF while parsing an object");
            }
            if (accept_comma) {
                return fail_at_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            }
            break;
        }

        if (frame == '{') {
            const int c = peek();
            if (c == end_of_input) return fail_at_peek("EOF while parsing an object");
            if (c != '"') return fail_at_peek("key must be a string");
            eat();
            if (!ignore_str()) return false;
            if (!colon()) return false;
        }
        // Goes round again for the next member, which leaves a closing bracket after a list comma
        // to be refused as "expected value".
        enclosing = frame;
    }
}

// Expects peek() to have shown the opening bracket, which it consumes. Each successful call needs
// a matching leave(); end_object() and end_array() do not lower depth_.
bool JsonReader::enter() {
    if (depth_ >= max_depth) return fail_at_peek("recursion limit exceeded");
    ++depth_;
    ++pos_;
    return true;
}

// The caller sets first to true before the first call and passes the same variable each time. With
// has true the cursor stands before the colon; with has false the closing brace is left for
// end_object(). key should be used before the value is read, as that may overwrite scratch_.
bool JsonReader::next_key(bool& first, bool& has, std::string_view& key) {
    int c = peek();
    if (c == end_of_input) return fail_at_peek("EOF while parsing an object");
    if (c == '}') {
        has = false;
        return true;
    }
    if (first) {
        first = false;
        if (c != '"') return fail_at_peek("key must be a string");
    } else if (c == ',') {
        eat();
        c = peek();
        // Looking past the comma is what tells {"a":1,} from an object with another member.
        if (c == '}') return fail_at_peek("trailing comma");
        if (c == end_of_input) return fail_at_peek("EOF while parsing a value");
        if (c != '"') return fail_at_peek("key must be a string");
    } else {
        return fail_at_peek("expected `,` or `}`");
    }
    eat();
    has = true;
    return parse_str(key);
}

bool JsonReader::colon() {
    const int c = peek();
    if (c == ':') {
        eat();
        return true;
    }
    if (c == end_of_input) return fail_at_peek("EOF while parsing an object");
    return fail_at_peek("expected `:`");
}

// Also guards callers that stop reading members early: anything other than the closing brace is an
// error.
bool JsonReader::end_object() {
    switch (peek()) {
        case '}':
            eat();
            return true;
        case ',':
            return fail_at_peek("trailing comma");
        case end_of_input:
            return fail_at_peek("EOF while parsing an object");
        default:
            return fail_at_peek("trailing characters");
    }
}

// The list counterpart of next_key(): with has true the caller must read one value before calling
// again, and the closing bracket is left for end_array().
bool JsonReader::next_element(bool& first, bool& has) {
    int c = peek();
    if (c == end_of_input) return fail_at_peek("EOF while parsing a list");
    if (c == ']') {
        has = false;
        return true;
    }
    if (first) {
        first = false;
    } else if (c == ',') {
        eat();
        c = peek();
        if (c == ']') return fail_at_peek("trailing comma");
        if (c == end_of_input) return fail_at_peek("EOF while parsing a value");
    } else {
        return fail_at_peek("expected `,` or `]`");
    }
    has = true;
    return true;
}

bool JsonReader::end_array() {
    switch (peek()) {
        case ']':
            eat();
            return true;
        case ',':
            eat();
            // The comma is consumed to see what follows it: a closing bracket means a stray comma,
            // anything else means more elements than the caller read.
            return fail_at_peek(peek() == ']' ? "trailing comma" : "trailing characters");
        case end_of_input:
            return fail_at_peek("EOF while parsing a list");
        default:
            return fail_at_peek("trailing characters");
    }
}

// To be called after the outermost value; without it, leftover text such as the x in {}x would go
// unnoticed.
bool JsonReader::finish() {
    if (peek() != end_of_input) return fail_at_peek("trailing characters");
    return true;
}

}  // namespace zl::core
