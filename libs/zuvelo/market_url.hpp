#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

// An absolute http(s) address taken apart.
struct Url {
    std::string text;                  // normalised form
    std::string scheme;                // lower-case
    std::string host;                  // lower-case
    std::uint16_t port = 0;            // the port in use, the scheme's default when none is written
    std::string path;                  // as written (percent-encoded), at least "/"
    std::optional<std::string> query;  // without "?"
};

// Nothing when the text is no absolute address.
std::optional<Url> parse_url(std::string_view text);
// The same with the parser's description of the failure.
core::Result<Url, std::string> parse_url_checked(std::string_view text);
// Resolves a reference (relative or absolute) against `base`; the error is the parser's
// description of the failure.
core::Result<Url, std::string> resolve_url(const Url& base, std::string_view reference);

// Where the marketplace is and which certificates prove it.
struct MarketSite {
    Url base;  // https, path "/"
    // Trusted certificates replacing the system store (loopback fakes); empty: the system's.
    std::string ca_file;
    // libcurl connect-to entries, for tests that stand a fake in for a named host.
    std::vector<std::string> connect_to;
};

// A site for the base address; nothing unless it is an absolute https address with the
// path "/".
std::optional<MarketSite> make_market_site(std::string_view base_address, std::string ca_file = {});

// The process's marketplace: "https://zuvelo.com/", or ZUVELO_MARKET_URL, with the CA
// bundle of ZUVELO_CA_FILE when set. Read once; an unusable address stops the program
// with "static url".
std::shared_ptr<const MarketSite> market_site();
const Url& market_base_address();

// https, the marketplace's host exactly, and the base address's port (so an address
// written with the default port counts as one without a port).
bool is_market_address(const MarketSite& site, const Url& address);
bool is_market_address(const MarketSite& site, std::string_view address);
// The path without its trailing "/" ends with "account/login".
bool is_login_path(const Url& address);
bool is_login_path(std::string_view address);

// The decision for one redirect answer, given the next address and the addresses this
// request visited so far.
core::RedirectDecision market_redirect_decision(const MarketSite& site, std::string_view next,
                                                const std::vector<std::string>& visited);
core::RedirectPolicy market_redirect_policy(std::shared_ptr<const MarketSite> site);

// The absolute marketplace address of a path ("lots/offer?id=5", leading "/" dropped).
// Parse when it does not resolve, Redirect when it leaves the marketplace.
core::Result<std::string, MarketError> build_market_url(const MarketSite& site,
                                                        std::string_view path);

// A marketplace address moved under the relay base address (path and query kept); other
// addresses go to the relay's "blocked". Unchanged without a relay.
std::string to_relay_address(const std::optional<Url>& relay, const MarketSite& site,
                             std::string_view address);

}  // namespace zl::market
