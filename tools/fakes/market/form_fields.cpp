/*
 * Splits a form body into decoded pairs, kept in the order sent, for lookup by name.
 */
#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

namespace {

// Gives -1 for anything but a hex digit, which url_decode tests before it combines two.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string url_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // For %2F this is 2 * 16 + 15 = 47, a slash.
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            // Also keeps a % that lacks two hex digits after it, as in "100%".
            out += text[i];
        }
    }
    return out;
}

FormPairs decode_form(std::string_view body) {
    FormPairs pairs;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const auto pair = body.substr(0, amp);
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) {
            pairs.emplace_back(url_decode(pair), "");
        } else {
            // Decoding comes after the split, so an encoded %26 or %3D stays inside its field.
            pairs.emplace_back(url_decode(pair.substr(0, eq)), url_decode(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        body.remove_prefix(amp + 1);
    }
    return pairs;
}

// The first of repeated fields wins, and nullopt tells a missing field from an empty one.
std::optional<std::string> form_field(const FormPairs& pairs, std::string_view name) {
    for (const auto& [key, value] : pairs) {
        if (key == name) return value;
    }
    return std::nullopt;
}

}  // namespace zl::fakes
