#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::core {
class Runtime;
}

namespace zl::market {

class PageCache;

// The process-wide proxy for marketplace traffic: no proxy at all (not even the
// system's), or every request through one address.
struct ProxySetting {
    enum class Kind { Direct, Address };
    Kind kind = Kind::Direct;
    std::string address;

    static ProxySetting direct() { return {Kind::Direct, {}}; }
    static ProxySetting via(std::string address) { return {Kind::Address, std::move(address)}; }
    bool operator==(const ProxySetting&) const = default;
};

// Set once at start-up; a second call keeps the first value and returns false.
bool set_outbound_proxy(ProxySetting setting);
std::optional<ProxySetting> outbound_proxy();

// Not set: the options stay; direct: no proxy, environment ignored; an address: every
// request through it, or Other "неверный адрес прокси" when the HTTP client refuses it.
core::Result<core::HttpClientOptions, MarketError> apply_client_proxy(
    core::HttpClientOptions options, const std::optional<ProxySetting>& proxy);

// Accept "*/*" and Accept-Language "ru-RU,ru;q=0.9,en;q=0.8", in this order.
core::HttpHeaders default_market_headers();

// Edge on Windows with the given version (digits and points only), else 140.0.0.0.
std::string browser_user_agent(std::optional<std::string_view> version = std::nullopt);

// 32 characters "a"-"z" / "0"-"9" after trimming white space; nothing otherwise.
std::optional<std::string> parse_golden_key(std::string_view text);

// Bodies larger than this are refused rather than held in memory.
inline constexpr std::size_t max_page_bytes = 32u << 20;
// Sales export archives (up to 200 MiB of content, compressed).
inline constexpr std::size_t max_export_bytes = 256u << 20;

// A text cell shared by copies of a client; the last store wins.
class SharedText {
  public:
    std::optional<std::string> get() const;
    void set(std::optional<std::string> text);

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
};

using ResponseCounts = std::map<std::string, std::uint64_t, std::less<>>;

// The account's marketplace client. Copies share everything: the HTTP client and its
// cookies, the flags, the counters, the page cache and the remembered texts.
class MarketClient {
  public:
    core::Runtime& runtime() const;
    const MarketSite& site() const;
    const std::shared_ptr<const MarketSite>& site_ptr() const;
    const core::HttpClient& http() const;
    const std::string& user_agent() const;
    // The proxy setting taken at construction; absent for a relay client.
    const std::optional<ProxySetting>& proxy() const;
    // The relay base address; present only in a relay client.
    const std::optional<Url>& relay() const;
    // Present only in an own-key client.
    const std::shared_ptr<core::CookieJar>& cookies() const;
    PageCache& pages() const;

    bool banned() const;
    void set_banned(bool banned) const;
    bool proxy_paused() const;
    void set_proxy_paused(bool paused) const;

    // Milliseconds from the process's clock origin to the last success; 0: none yet.
    std::uint64_t last_success() const;
    // Stamps a success now.
    void stamp_success() const;

    ResponseCounts response_counts() const;
    void count_response(std::string_view label) const;

    SharedText& header_balance() const;
    SharedText& currency_sign() const;

    // True when both are copies of one client.
    bool same_client(const MarketClient& other) const { return state_ == other.state_; }

    struct State;

  private:
    friend struct ClientFactory;
    explicit MarketClient(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// What a client is built with. The defaults are the process's marketplace and its
// outbound proxy setting. The runtime (its blocking pool sends, its clock ages the cache)
// must outlive every copy of the client.
struct ClientSetup {
    core::Runtime& runtime;
    std::shared_ptr<const MarketSite> site = market_site();
    std::optional<ProxySetting> proxy = outbound_proxy();
};

// An own-key client: cookies "golden_key" and "cookie_prefs=1" for the marketplace, the
// outbound proxy, the marketplace's redirect rule, 10 s to connect and 15 s in all.
core::Result<MarketClient, MarketError> new_session_client(const ClientSetup& setup,
                                                           std::string_view session_key,
                                                           std::string_view user_agent);

// A team member's client: requests go under `relay_base` with the bearer token, no proxy
// applied, no redirects followed, 10 s to connect and 40 s in all.
core::Result<MarketClient, MarketError> new_relay_client(const ClientSetup& setup,
                                                         std::string_view relay_base,
                                                         std::string_view token,
                                                         std::string_view user_agent);

// The shared cookie-less client for public pages, built once. When the outbound proxy
// cannot be applied every caller gets that error: public pages are never fetched
// around the proxy.
core::Result<core::HttpClient, MarketError> plain_client();

// Options of a cookie-less marketplace client for the site and proxy.
core::Result<core::HttpClientOptions, MarketError> plain_client_options(
    std::shared_ptr<const MarketSite> site, const std::optional<ProxySetting>& proxy);

}  // namespace zl::market
