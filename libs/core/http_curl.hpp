#pragma once

// libcurl plumbing shared by the HTTP client's .cpp files; not for other includes.

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

namespace zl::core::http_detail {

// curl_global_init exactly once, before any handle is made.
void ensure_curl_global();

struct UrlParts {
    std::string url;  // normalised, without a default port
    std::string scheme;
    std::string host;  // lower-case; IPv6 without brackets
    std::string path;
};

// Parses an absolute http/https address; with `base`, resolves `url` against it as a
// reference. Nothing when it does not parse.
std::optional<UrlParts> parse_url(std::string_view url, std::string_view base = {});

}  // namespace zl::core::http_detail
