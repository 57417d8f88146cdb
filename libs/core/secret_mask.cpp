/*
 * Replaces echoes of secrets in a text with a mask, working on byte offsets into the original
 * text. The text is read into a folded byte sequence that remembers where each byte came from,
 * once as written and, if it holds "&" or "%", once more with references and percent codes
 * decoded. Each secret is turned into three folded patterns, itself and two base64 spellings, and
 * every pattern is searched for in each reading. All hits land in one list of original offsets,
 * which is sorted, merged and cut out at the end.
 */
#include "core/secret_mask.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace zl::core {

namespace {

constexpr std::string_view mask = "***";
constexpr std::size_t min_run = 8;

// Folds ASCII letters only and ignores the locale, so bytes of multi-byte UTF-8 characters pass
// through unchanged.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold(c);
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An HTML character reference at `at` ("&amp;", "&#38;", "&#x26", ...): the bytes it
// stands for and its length; nothing when there is none.
std::optional<std::pair<std::string, std::size_t>> html_reference(std::string_view text,
                                                                  std::size_t at) {
    if (at + 1 >= text.size() || text[at] != '&') return std::nullopt;
    if (text[at + 1] != '#') {
        // The semicolon is part of each name, so "&lt" without one is not matched. The returned
        // length adds 1 for the "&": "&amp;" gives 4 + 1 = 5.
        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const auto& [name, c] : named) {
            if (text.substr(at + 1, name.size()) == name) {
                return std::pair{std::string(1, c), name.size() + 1};
            }
        }
        return std::nullopt;
    }
    std::size_t pos = at + 2;
    const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
    if (hex) ++pos;
    const std::size_t digits_start = pos;
    std::uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = hex ? hex_value(text[pos])
                              : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        // Checked after every digit, so value is at most 0x10FFFF before the next multiplication
        // and a long run of digits cannot overflow 32 bits.
        if (value > 0x10FFFF) return std::nullopt;
    }
    // "&#;" and "&#x" have no digits and stay ordinary text.
    if (pos == digits_start) return std::nullopt;
    if (pos < text.size() && text[pos] == ';') ++pos;  // HTML also reads it without one
    std::string bytes;
    append_utf8(bytes, static_cast<char32_t>(value));
    // For "&#x3c;" the digits give 60, pos ends just past the semicolon, and the length is 6.
    return std::pair{std::move(bytes), pos - at};
}

// The text as the bytes it stands for (folded), each byte knowing the stretch of the text
// it was read from. Without `decode` every byte stands for itself.
struct Reading {
    // The four containers grow together and share one index. Decoding "a&lt;" gives bytes "a<",
    // from 0 and 1, to 1 and 5.
    std::string bytes;
    std::vector<std::size_t> from;  // where the byte's stretch begins
    std::vector<std::size_t> to;    // where it ends
    std::vector<bool> first;        // the byte begins its stretch
};

Reading read_text(std::string_view text, bool decode) {
    Reading out;
    // All bytes of one reference share the same from and to, and only the first is marked as
    // beginning the stretch. A two-byte character from "&#233;" therefore maps back to the whole
    // reference.
    const auto put = [&out](std::string_view bytes, std::size_t from, std::size_t to) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            out.bytes.push_back(fold(bytes[i]));
            out.from.push_back(from);
            out.to.push_back(to);
            out.first.push_back(i == 0);
        }
    };
    for (std::size_t pos = 0; pos < text.size();) {
        if (decode && text[pos] == '&') {
            if (auto reference = html_reference(text, pos)) {
                put(reference->first, pos, pos + reference->second);
                pos += reference->second;
                continue;
            }
        }
        // A "%" without two hex digits after it falls through and stands for itself.
        if (decode && text[pos] == '%' && pos + 2 < text.size()) {
            const int high = hex_value(text[pos + 1]);
            const int low = hex_value(text[pos + 2]);
            if (high >= 0 && low >= 0) {
                const char byte = static_cast<char>(high * 16 + low);
                put(std::string_view(&byte, 1), pos, pos + 3);
                pos += 3;
                continue;
            }
        }
        put(text.substr(pos, 1), pos, pos + 1);
        ++pos;
    }
    return out;
}

std::string base64(std::string_view bytes, bool url_safe) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. Five bytes need 4 * 2 + 1 = 9; the call returns 8, and the resize
    // drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    if (url_safe) {
        for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return out;
}

// Where the text quotes `pattern` (folded): the stretches of the text to hide.
void find_quotes(const Reading& text, const std::string& pattern,
                 std::vector<std::pair<std::size_t, std::size_t>>& quotes) {
    // A 5-byte pattern must match whole. A 12-byte one is indexed by its 8-byte runs starting at 0
    // to 4, so a quote may begin anywhere in the pattern where a full run still fits.
    const std::size_t run = std::min(min_run, pattern.size());
    if (run == 0 || text.bytes.size() < run) return;
    // The keys are views into pattern, which must stay unchanged while the map is in use.
    std::unordered_map<std::string_view, std::vector<std::size_t>> grams;
    for (std::size_t j = 0; j + run <= pattern.size(); ++j) {
        grams[std::string_view(pattern).substr(j, run)].push_back(j);
    }
    const std::string_view bytes = text.bytes;
    for (std::size_t k = 0; k + run <= bytes.size();) {
        std::size_t best = 0;
        // A quote may not begin in the middle of a decoded reference, since its offsets could not
        // cut the reference apart.
        if (text.first[k]) {
            if (const auto found = grams.find(bytes.substr(k, run)); found != grams.end()) {
                // One run can occur at several places in the pattern, and the longest extension
                // wins. With nine "a" and a "b" as pattern, the text "aaaaaaaab" matches 8 bytes
                // from place 0 but 9 from place 1.
                for (const std::size_t j : found->second) {
                    std::size_t length = run;
                    while (k + length < bytes.size() && j + length < pattern.size() &&
                           bytes[k + length] == pattern[j + length]) {
                        ++length;
                    }
                    // A quote ends where a stretch of the text ends.
                    while (length >= run && k + length < bytes.size() && !text.first[k + length]) {
                        --length;
                    }
                    if (length >= run) best = std::max(best, length);
                }
            }
        }
        if (best == 0) {
            ++k;
            continue;
        }
        // Translates the match back to original offsets, so an encoded echo is covered with all
        // its escape characters.
        quotes.emplace_back(text.from[k], text.to[k + best - 1]);
        k += best;
    }
}

}  // namespace

std::string mask_secrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
    std::vector<std::pair<std::size_t, std::size_t>> quotes;
    bool any = false;
    // The undecoded reading is searched even when a decoded one exists, because a secret may
    // itself contain something like "%41" that decoding would change.
    const Reading plain = read_text(text, false);
    const bool encoded = text.find_first_of("&%") != std::string_view::npos;
    const Reading decoded = encoded ? read_text(text, true) : Reading{};
    for (const std::string_view secret : secrets) {
        if (secret.empty()) continue;
        any = true;
        for (const std::string& form :
             {folded(secret), folded(base64(secret, false)), folded(base64(secret, true))}) {
            find_quotes(plain, form, quotes);
            if (encoded) find_quotes(decoded, form, quotes);
        }
    }
    if (!any) return std::string(text);
    // Quotes that overlap (one form found inside another) are one; quotes side by side
    // stay two.
    std::sort(quotes.begin(), quotes.end());
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < quotes.size();) {
        std::size_t from = quotes[i].first;
        std::size_t to = quotes[i].second;
        // The strict comparison keeps neighbours apart: (0,8), (4,12) and (12,20) become (0,12)
        // and (12,20), so two masks are written. Identical hits from both readings collapse into
        // one.
        for (++i; i < quotes.size() && quotes[i].first < to; ++i) {
            to = std::max(to, quotes[i].second);
        }
        out.append(text.substr(pos, from - pos));
        out.append(mask);
        pos = to;
    }
    out.append(text.substr(pos));
    return out;
}

std::string mask_secret(std::string_view text, std::string_view secret) {
    return mask_secrets(text, {secret});
}

}  // namespace zl::core
