#include "platform/url.hpp"

#include <glib.h>

#include <memory>

namespace zl::platform {

namespace {

bool url_character(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        // unreserved, gen-delims, sub-delims and "%" of RFC 3986
        case '-':
        case '.':
        case '_':
        case '~':
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case '%':
            return true;
        default:
            return false;
    }
}

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

struct UriFree {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::optional<ParsedUrl> parse_once(std::string_view text);

}  // namespace

// An address whose normal form GLib reads as another address (dot segments removed until
// the path starts with "//", which then reads as a host) has no one meaning: refused.
std::optional<ParsedUrl> parse_url(std::string_view text) {
    auto parsed = parse_once(text);
    if (!parsed) return std::nullopt;
    const auto again = parse_once(parsed->text);
    if (!again || again->text != parsed->text || again->host != parsed->host) return std::nullopt;
    return parsed;
}

namespace {

std::optional<ParsedUrl> parse_once(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (unsigned char c : text) {
        if (!url_character(c)) return std::nullopt;
    }
    // A percent-encoded authority is refused: decoders disagree on what host it names. The
    // authority is what "//" right after the scheme opens; a "://" later on is in the path.
    if (const auto colon = text.find(':');
        colon != std::string_view::npos && text.substr(colon + 1).starts_with("//")) {
        const auto start = colon + 3;
        const auto authority = text.substr(start, text.find_first_of("/?#", start) - start);
        if (authority.find('%') != std::string_view::npos) return std::nullopt;
    }
    const std::string owned(text);
    const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
    std::unique_ptr<GUri, UriFree> uri(g_uri_parse(owned.c_str(), flags, nullptr));
    if (!uri) return std::nullopt;
    ParsedUrl parsed;
    parsed.scheme = lower_ascii(g_uri_get_scheme(uri.get()));
    if (const char* host = g_uri_get_host(uri.get())) parsed.host = lower_ascii(host);
    parsed.port = g_uri_get_port(uri.get());
    parsed.path = g_uri_get_path(uri.get());
    if (const char* query = g_uri_get_query(uri.get())) parsed.query = query;
    // GLib parses some texts it cannot write back (a path starting "//" with no host).
    char* normal = g_uri_to_string(uri.get());
    if (normal == nullptr) return std::nullopt;
    parsed.text = normal;
    g_free(normal);
    return parsed;
}

}  // namespace

std::string url_origin(const ParsedUrl& url) {
    if (url.host.empty()) return {};
    std::string origin = url.scheme + "://" + url.host;
    if (url.port >= 0) origin += ":" + std::to_string(url.port);
    return origin;
}

}  // namespace zl::platform
