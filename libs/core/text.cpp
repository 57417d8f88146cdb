/*
 * Implements the text helpers in two ways. Scanning functions walk the UTF-8 bytes through
 * next_scalar and look at one scalar at a time, so they can return views or copy the original
 * bytes; case mapping and charset decoding go through a UTF-16 icu::UnicodeString. No state is
 * kept between calls. A view returned by the trimming functions points into the caller's text,
 * which has to outlive it.
 */
#include "core/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace zl::core {

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    int32_t pos = 0;
    while (pos < n) {
        // Pages and JSON are mostly ASCII: eight bytes at a time while no high bit is set.
        while (n - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s + pos, sizeof word);
            // Each byte of the mask is 80 hex, so the test finds a non-ASCII byte anywhere in the
            // word, whatever the machine's byte order.
            if ((word & 0x8080808080808080ull) != 0) break;
            pos += 8;
        }
        // A text of 16 ASCII bytes is used up by two words, and reading s[pos] would then go past
        // its end.
        if (pos >= n) break;
        if (s[pos] < 0x80) {
            ++pos;
            continue;
        }
        UChar32 c;
        // U8_NEXT moves pos past the sequence and gives a negative value for a malformed one,
        // overlong forms, surrogates and truncated tails included.
        U8_NEXT(s, pos, n, c);
        if (c < 0) return false;
    }
    return true;
}

// Needs pos below text.size(), since the first byte is read unchecked. pos moves on by at least
// one byte even for a malformed sequence, which is what lets the loops below end.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto p = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT(s, p, static_cast<int32_t>(text.size()), c);
    pos = static_cast<std::size_t>(p);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
    char buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, static_cast<UChar32>(c), error);
    // Surrogates and values above 10FFFF hex have no UTF-8 form; U+FFFD is written in their place.
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(buf, static_cast<std::size_t>(len));
}

namespace {

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
    auto s = from_utf8(text);
    // The root locale keeps the result independent of the user's settings; under a Turkish one "I"
    // would become a dotless "ı".
    s.toLower(icu::Locale::getRoot());
    return to_utf8(s);
}

std::string to_upper(std::string_view text) {
    auto s = from_utf8(text);
    s.toUpper(icu::Locale::getRoot());
    return to_utf8(s);
}

std::string upper_first(std::string_view text) {
    if (text.empty()) return {};
    std::size_t pos = 0;
    // Called for its effect on pos: for "ßtraße" it becomes 2, so "SS" is joined with the bytes
    // from 2 on.
    next_scalar(text, pos);
    std::string out = to_upper(text.substr(0, pos));
    out.append(text.substr(pos));
    return out;
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool is_alphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & U_GC_N_MASK) != 0;
}

bool is_alphanumeric(char32_t c) {
    return is_alphabetic(c) || is_numeric(c);
}

std::string_view trim_start(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!is_white_space(next_scalar(text, next))) break;
        start = next;
    }
    return text.substr(start);
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_scalar(text, pos);
        // end follows the last scalar that is not a space: for "a b" with spaces behind it, end
        // goes 1, then 3 and stays 3; for blank text it stays 0.
        if (!is_white_space(c)) end = pos;
    }
    return text.substr(0, end);
}

std::string collapse_white_space(std::string_view text) {
    const auto body = trim(text);
    std::string out;
    out.reserve(body.size());
    bool in_space = false;
    std::size_t pos = 0;
    while (pos < body.size()) {
        const std::size_t start = pos;
        const char32_t c = next_scalar(body, pos);
        if (is_white_space(c)) {
            if (!in_space) out += ' ';
            in_space = true;
        } else {
            // The source bytes are copied, so a malformed sequence passes through instead of
            // turning into U+FFFD.
            out.append(body.substr(start, pos - start));
            in_space = false;
        }
    }
    return out;
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        next_scalar(text, pos);
        ++count;
    }
    return count;
}

std::string quote_excerpt(std::string_view text, std::size_t max_scalars) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < max_scalars && pos < text.size(); ++n) next_scalar(text, pos);
    // A text of exactly max_scalars comes back whole: at a limit of 64, 64 scalars get no "…",
    // while 65 are cut to 64 plus "…".
    if (pos >= text.size()) return std::string(text);
    return std::string(text.substr(0, pos)) + "…";
}

std::size_t utf16_length(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        count += next_scalar(text, pos) > 0xFFFF ? 2 : 1;
    }
    return count;
}

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset) {
    const std::string name(charset);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(name.c_str(), &status),
                                                            &ucnv_close);
    if (U_FAILURE(status) || !conv) return std::nullopt;
    icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), conv.get(),
                               status);
    if (U_FAILURE(status)) return std::nullopt;
    return to_utf8(decoded);
}

}  // namespace zl::core
