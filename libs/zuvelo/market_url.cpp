/*
 * Turns address text into normalised parts with libcurl's URL parser and decides which addresses
 * belong to the marketplace. Text goes through parse_into and take_apart, then settled reads it
 * again until it is stable, so later checks compare parts in one spelling. The site checks, the
 * redirect decision and build_market_url rest on that parse; to_relay_address uses it too, then
 * assembles its result on a handle of its own. The process-wide site is built once from the
 * environment and shared as a const object.
 */
#include "zuvelo/market_url.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zl::market {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

UrlHandle new_handle() {
    return UrlHandle(curl_url(), &curl_url_cleanup);
}

// A part that is absent and a read that fails both come back as nothing, so the caller picks the
// fallback. libcurl allocates the string, which is why it is copied and released with curl_free
// here.
std::optional<std::string> get_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr) {
        return std::nullopt;
    }
    std::string out(value);
    curl_free(value);
    return out;
}

// Works on A to Z only and ignores the locale, so bytes of UTF-8 sequences pass through unchanged.
void ascii_lower(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

core::Result<Url, std::string> take_apart(CURLU* handle) {
    Url url;
    auto text = get_part(handle, CURLUPART_URL);
    auto scheme = get_part(handle, CURLUPART_SCHEME);
    auto host = get_part(handle, CURLUPART_HOST);
    // Text, scheme and host are required; port and path have fallbacks below. Schemes that carry
    // no host, such as file, end here.
    if (!text || !scheme || !host || host->empty()) return std::string("no host");
    url.text = std::move(*text);
    url.scheme = std::move(*scheme);
    url.host = std::move(*host);
    ascii_lower(url.scheme);
    ascii_lower(url.host);
    if (auto port = get_part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
        url.port = static_cast<std::uint16_t>(std::strtoul(port->c_str(), nullptr, 10));
    }
    url.path = get_part(handle, CURLUPART_PATH).value_or("/");
    if (url.path.empty()) url.path = "/";
    url.query = get_part(handle, CURLUPART_QUERY);
    return url;
}

// On an empty handle the text must be absolute. On a handle that already holds an address, libcurl
// resolves the text against it, which is what resolve_url relies on.
core::Result<Url, std::string> parse_into(CURLU* handle, std::string_view text) {
    const std::string copy(text);
    const CURLUcode code =
        curl_url_set(handle, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) return std::string(curl_url_strerror(code));
    return take_apart(handle);
}

// libcurl finishes some normal forms only on a second reading (a percent-encoded numeric
// host is decoded, then spelled as an IPv4 address the next time), so an address is read
// again until its text reads back as itself; one that keeps changing is refused.
core::Result<Url, std::string> settled(core::Result<Url, std::string> url) {
    // Makes at most two more readings. If A reads as B and B reads as B, B is returned; if B reads
    // as C instead, the loop runs out and the address is refused. A failed reading ends the loop
    // through its condition and is returned as the error.
    for (int reading = 0; reading < 2 && url; ++reading) {
        // Each reading needs an empty handle, otherwise the text would be resolved against the
        // previous address.
        auto handle = new_handle();
        if (!handle) return std::string("out of memory");
        auto again = parse_into(handle.get(), url.value().text);
        if (again && again.value().text == url.value().text) return url;
        url = std::move(again);
    }
    if (!url) return url;
    return std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT));
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

[[noreturn]] void stop_program(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
    auto url = parse_url_checked(text);
    if (!url) return std::nullopt;
    return std::move(url).value();
}

core::Result<Url, std::string> parse_url_checked(std::string_view text) {
    auto handle = new_handle();
    if (!handle) return std::string("out of memory");
    if (text.empty()) return std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT));
    return settled(parse_into(handle.get(), text));
}

core::Result<Url, std::string> resolve_url(const Url& base, std::string_view reference) {
    auto handle = new_handle();
    if (!handle) return std::string("out of memory");
    if (auto parsed = parse_into(handle.get(), base.text); !parsed) return parsed.error();
    if (reference.empty()) return settled(take_apart(handle.get()));
    return settled(parse_into(handle.get(), reference));
}

std::optional<MarketSite> make_market_site(std::string_view base_address, std::string ca_file) {
    auto base = parse_url(base_address);
    if (!base || base->scheme != "https" || base->path != "/" || base->query) return std::nullopt;
    return MarketSite{std::move(*base), std::move(ca_file), {}};
}

std::shared_ptr<const MarketSite> market_site() {
    // A function-local static is initialised once even when several threads arrive together, so
    // later changes to the environment have no effect.
    static const std::shared_ptr<const MarketSite> site = [] {
        const char* address = std::getenv("ZUVELO_MARKET_URL");
        const char* ca_file = std::getenv("ZUVELO_CA_FILE");
        // An address variable that is set but empty counts as unset and gives the default.
        auto made = make_market_site(address && *address ? address : "https://zuvelo.com/",
                                     ca_file ? ca_file : "");
        if (!made) stop_program("static url");
        return std::make_shared<const MarketSite>(std::move(*made));
    }();
    return site;
}

const Url& market_base_address() {
    // The reference stays valid after the temporary shared_ptr is gone, because the static in
    // market_site keeps the object alive.
    return market_site()->base;
}

bool is_market_address(const MarketSite& site, const Url& address) {
    return address.scheme == "https" && address.host == site.base.host &&
           address.port == site.base.port;
}

bool is_market_address(const MarketSite& site, std::string_view address) {
    const auto url = parse_url(address);
    // Text that does not parse counts as foreign.
    return url && is_market_address(site, *url);
}

bool is_login_path(const Url& address) {
    std::string_view path = address.path;
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Only the end of the path is compared, so "/en/account/login/" counts too.
    return path.ends_with("account/login");
}

bool is_login_path(std::string_view address) {
    const auto url = parse_url(address);
    return url && is_login_path(*url);
}

core::RedirectDecision market_redirect_decision(const MarketSite& site, std::string_view next,
                                                const std::vector<std::string>& visited) {
    const auto url = parse_url(next);
    // The stop cases come before the length check, so a foreign, login or blocked address gives
    // stop even when the chain is already too long.
    if (!url || !is_market_address(site, *url)) return core::RedirectDecision::stop();
    if (is_login_path(*url)) return core::RedirectDecision::stop();
    if (contains(url->path, "account/blocked")) return core::RedirectDecision::stop();
    // Nine visited addresses still allow another step; ten make the request fail.
    if (visited.size() > 9) return core::RedirectDecision::fail("слишком много переходов");
    return core::RedirectDecision::follow();
}

core::RedirectPolicy market_redirect_policy(std::shared_ptr<const MarketSite> site) {
    return
        [site = std::move(site)](std::string_view next, const std::vector<std::string>& visited) {
            return market_redirect_decision(*site, next, visited);
        };
}

core::Result<std::string, MarketError> build_market_url(const MarketSite& site,
                                                        std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // With all leading slashes gone, "//other/x" resolves as the path "other/x" on the marketplace
    // instead of naming another host. An absolute reference can still lead away, so the result is
    // checked below.
    auto resolved = resolve_url(site.base, path);
    if (!resolved) return MarketError::parse(std::move(resolved).error());
    if (!is_market_address(site, *resolved)) return MarketError::redirect(resolved->text);
    return std::move(resolved->text);
}

std::string to_relay_address(const std::optional<Url>& relay, const MarketSite& site,
                             std::string_view address) {
    if (!relay) return std::string(address);
    // Stays "blocked" unless the address proves to be the marketplace's own.
    std::string path = "blocked";
    std::optional<std::string> query;
    if (const auto url = parse_url(address); url && is_market_address(site, *url)) {
        std::string_view rest = url->path;
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        path = std::string(rest);
        query = url->query;
    }
    auto handle = new_handle();
    if (!handle) return relay->text;
    const std::string base = relay->text;
    if (curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return relay->text;
    }
    // "./" keeps a first segment with a colon from reading as a scheme.
    path.insert(0, "./");
    if (curl_url_set(handle.get(), CURLUPART_URL, path.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        // Puts the handle back on the relay base when libcurl refuses the path.
        curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
    }
    // The query is set apart from the path; a null pointer clears it, so a query in the relay's
    // base address is not carried over.
    curl_url_set(handle.get(), CURLUPART_QUERY, query ? query->c_str() : nullptr, 0);
    return get_part(handle.get(), CURLUPART_URL).value_or(relay->text);
}

}  // namespace zl::market
