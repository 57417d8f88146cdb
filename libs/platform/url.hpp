#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zl::platform {

// An absolute URL of any scheme, taken apart.
struct ParsedUrl {
    std::string text;    // the normalised form, what openers receive
    std::string scheme;  // lower-case
    std::string host;    // lower-case; empty when the URL has none
    int port = -1;       // -1 when none is written
    std::string path;
    std::string query;  // without "?"
};

// Nothing for text that is no absolute URL. Strict: characters outside the URL syntax
// (spaces, control characters, "\", non-ASCII) are refused rather than guessed at, so the
// host seen here is the host any opener sees.
std::optional<ParsedUrl> parse_url(std::string_view text);

// "scheme://host[:port]" of an absolute URL; empty when it has no host.
std::string url_origin(const ParsedUrl& url);

}  // namespace zl::platform
