/*
 * Wraps libcurl's global start-up and its URL parser. parse_url loads an address into a temporary
 * handle, optionally over a base, then reads the parts back as owned strings.
 */
#include "core/http_curl.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>

namespace zl::core::http_detail {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and released here.
std::optional<std::string> get_part(CURLU* handle, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace

void ensure_curl_global() {
    static std::once_flag once;
    // If the initialiser throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl initialisation failed");
        }
    });
}

std::optional<UrlParts> parse_url(std::string_view url, std::string_view base) {
    std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    if (!handle) return std::nullopt;
    if (!base.empty() &&
        curl_url_set(handle.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts;
    auto scheme = get_part(handle.get(), CURLUPART_SCHEME);
    auto host = get_part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    for (char& c : *host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Written back so that the full address read next carries the same lower-case host.
    curl_url_set(handle.get(), CURLUPART_HOST, host->c_str(), 0);
    auto full = get_part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!full) return std::nullopt;
    parts.url = std::move(*full);
    parts.scheme = std::move(*scheme);
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
        *host = host->substr(1, host->size() - 2);
    }
    parts.host = std::move(*host);
    parts.path = get_part(handle.get(), CURLUPART_PATH).value_or("/");
    return parts;
}

}  // namespace zl::core::http_detail
