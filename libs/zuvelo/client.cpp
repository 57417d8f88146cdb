/*
 * Builds the marketplace's HTTP clients and holds what the copies of one client share.
 * new_session_client and new_relay_client check their secret, fill in the HTTP options, build the
 * client and wrap it in a State, which MarketClient reaches through a shared pointer. plain_client
 * serves requests without an account from one process-wide instance. The outbound proxy is a
 * locked global that ClientSetup and plain_client read when they are set up, so it has to be set
 * before either is used.
 */
#include "zuvelo/client.hpp"

#include <mutex>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::market {

namespace {

constexpr auto connect_limit = std::chrono::seconds(10);
constexpr auto page_limit = std::chrono::seconds(15);
constexpr auto relay_limit = std::chrono::seconds(40);

// Guards `outbound_value`, which is written at most once.
std::mutex outbound_mutex;
std::optional<ProxySetting> outbound_value;

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_version_text(std::string_view version) {
    if (version.empty()) return false;
    for (const char c : version) {
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    }
    return true;
}

// The instant `last_success` counts from, taken at the first stamp.
std::uint64_t millis_since_origin(const core::Clock& clock) {
    // Shared by all clients of the process, so their stamps can be compared with each other.
    static std::once_flag once;
    static core::Clock::SteadyTime origin;
    const auto now = clock.steady_now();
    std::call_once(once, [&] { origin = now; });
    // The first caller gets 0, since its own reading is the origin. A thread that read the clock
    // earlier but lost the race to set the origin also ends here instead of producing a negative
    // span.
    if (now <= origin) return 0;
    const auto elapsed = now - origin;
    // Whole seconds and the remainder are kept apart so that overflow can be tested before
    // multiplying: 2.345 s gives 2 and 345, and then 2 * 1000 + 345 = 2345. A span too long for 64
    // bits is capped at the largest value.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed - whole).count();
    const auto seconds = static_cast<std::uint64_t>(whole.count());
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    if (seconds > (top - static_cast<std::uint64_t>(millis)) / 1000) return top;
    return seconds * 1000 + static_cast<std::uint64_t>(millis);
}

MarketError build_failure(const core::HttpError& error) {
    return MarketError::network(core::http_failure_text(error));
}

}  // namespace

// One State stands behind all copies of a client. The user agent, proxy, relay and cookie pointer
// are filled in by the factory functions before the client is handed out, and the accessors give
// them out as const. The flags and the stamp change later and are atomic; the counters and the
// shared texts have locks.
struct MarketClient::State {
    State(core::Runtime& runtime, std::shared_ptr<const MarketSite> site, core::HttpClient http)
        : runtime(runtime), site(std::move(site)), http(std::move(http)), pages(runtime.clock()) {}

    // A reference, not an owner: the runtime must outlive the last copy of the client, and `pages`
    // is built on its clock.
    core::Runtime& runtime;
    std::shared_ptr<const MarketSite> site;
    std::optional<ProxySetting> proxy;
    core::HttpClient http;
    std::string user_agent;
    std::atomic<bool> banned{false};
    std::atomic<bool> proxy_paused{false};
    PageCache pages;
    std::atomic<std::uint64_t> last_success{0};
    // Guards `response_counts`; mutable so that a const State could be locked too.
    mutable std::mutex counts_mutex;
    ResponseCounts response_counts;
    SharedText header_balance;
    SharedText currency_sign;
    std::optional<Url> relay;
    std::shared_ptr<core::CookieJar> cookies;
};

// MarketClient's constructor is private and names this struct as a friend, which lets the free
// functions below create clients.
struct ClientFactory {
    static MarketClient make(std::shared_ptr<MarketClient::State> state) {
        return MarketClient(std::move(state));
    }
};

bool set_outbound_proxy(ProxySetting setting) {
    std::lock_guard lock(outbound_mutex);
    if (outbound_value) return false;
    outbound_value = std::move(setting);
    return true;
}

// Returns a copy taken under the lock, so the caller holds nothing that needs the mutex.
std::optional<ProxySetting> outbound_proxy() {
    std::lock_guard lock(outbound_mutex);
    return outbound_value;
}

// Works on its own copy of the options and hands it back. With no setting the proxy field is left
// untouched, which is not the same as Direct, where "no proxy" is written in explicitly.
core::Result<core::HttpClientOptions, MarketError> apply_client_proxy(
    core::HttpClientOptions options, const std::optional<ProxySetting>& proxy) {
    if (!proxy) return options;
    if (proxy->kind == ProxySetting::Kind::Direct) {
        options.proxy = core::HttpProxy::direct();
        return options;
    }
    auto parsed = core::HttpProxy::parse(proxy->address);
    if (!parsed) return MarketError::other("неверный адрес прокси");
    options.proxy = std::move(*parsed);
    return options;
}

core::HttpHeaders default_market_headers() {
    return {{"Accept", "*/*", false}, {"Accept-Language", "ru-RU,ru;q=0.9,en;q=0.8", false}};
}

std::string browser_user_agent(std::optional<std::string_view> version) {
    const std::string_view whole =
        version && is_version_text(*version) ? *version : std::string_view("140.0.0.0");
    const std::string_view major = whole.substr(0, whole.find('.'));
    std::string agent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/";
    agent += major;
    agent += ".0.0.0 Safari/537.36 Edg/";
    agent += whole;
    return agent;
}

std::optional<std::string> parse_golden_key(std::string_view text) {
    const std::string_view key = core::trim(text);
    // The length is checked after trimming, so white space around a pasted key does no harm.
    // Upper-case letters are refused, not lowered.
    if (key.size() != 32) return std::nullopt;
    for (const char c : key) {
        if (!is_key_char(c)) return std::nullopt;
    }
    return std::string(key);
}

std::optional<std::string> SharedText::get() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void SharedText::set(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

// The references returned by these accessors point into the shared State and stay good as long as
// some copy of the client exists.
core::Runtime& MarketClient::runtime() const {
    return state_->runtime;
}
const MarketSite& MarketClient::site() const {
    return *state_->site;
}
const std::shared_ptr<const MarketSite>& MarketClient::site_ptr() const {
    return state_->site;
}
const core::HttpClient& MarketClient::http() const {
    return state_->http;
}
const std::string& MarketClient::user_agent() const {
    return state_->user_agent;
}
const std::optional<ProxySetting>& MarketClient::proxy() const {
    return state_->proxy;
}
const std::optional<Url>& MarketClient::relay() const {
    return state_->relay;
}
const std::shared_ptr<core::CookieJar>& MarketClient::cookies() const {
    return state_->cookies;
}
PageCache& MarketClient::pages() const {
    return state_->pages;
}

bool MarketClient::banned() const {
    return state_->banned.load();
}
void MarketClient::set_banned(bool banned) const {
    state_->banned.store(banned);
}
bool MarketClient::proxy_paused() const {
    return state_->proxy_paused.load();
}
void MarketClient::set_proxy_paused(bool paused) const {
    state_->proxy_paused.store(paused);
}

std::uint64_t MarketClient::last_success() const {
    return state_->last_success.load();
}

void MarketClient::stamp_success() const {
    const std::uint64_t millis = millis_since_origin(state_->runtime.clock());
    // A first stamp can come out as 0, which last_success reserves for "none yet", so it is stored
    // as 1.
    state_->last_success.exchange(millis == 0 ? 1 : millis);
}

// Copies the whole map under the lock, so the caller can walk it while other threads go on
// counting.
ResponseCounts MarketClient::response_counts() const {
    std::lock_guard lock(state_->counts_mutex);
    return state_->response_counts;
}

void MarketClient::count_response(std::string_view label) const {
    std::lock_guard lock(state_->counts_mutex);
    // The map compares string views directly, so a label that is already known is counted without
    // building a string.
    auto found = state_->response_counts.find(label);
    if (found == state_->response_counts.end()) {
        found = state_->response_counts.emplace(std::string(label), 0).first;
    }
    ++found->second;
}

SharedText& MarketClient::header_balance() const {
    return state_->header_balance;
}
SharedText& MarketClient::currency_sign() const {
    return state_->currency_sign;
}

core::Result<MarketClient, MarketError> new_session_client(const ClientSetup& setup,
                                                           std::string_view session_key,
                                                           std::string_view user_agent) {
    // The key goes into a cookie line: anything but the key's own alphabet could add
    // attributes or other cookies.
    const auto key = parse_golden_key(session_key);
    // parse_golden_key trims, so the comparison with the original text is what refuses a key with
    // white space around it.
    if (!key || *key != session_key) return MarketError::invalid_key();

    const auto& site = setup.site;
    auto jar = std::make_shared<core::CookieJar>();
    jar->add_cookie_str("golden_key=" + *key + "; Path=/; Secure; HttpOnly", site->base.text);
    jar->add_cookie_str("cookie_prefs=1; Path=/; Secure", site->base.text);

    auto options = apply_client_proxy(core::HttpClientOptions{}, setup.proxy);
    // A proxy that cannot be applied ends the call here, so a session client is not built without
    // the proxy it was asked to use.
    if (!options) return std::move(options).error();
    options->user_agent = std::string(user_agent);
    options->default_headers = default_market_headers();
    // The options and the State hold the same jar, so cookies() reaches the one the HTTP client
    // was given.
    options->cookies = jar;
    options->redirect_policy = market_redirect_policy(site);
    options->connect_timeout = connect_limit;
    options->timeout = page_limit;
    options->max_body_bytes = max_page_bytes;
    options->ca_file = site->ca_file;
    options->connect_to = site->connect_to;
    auto http = core::HttpClient::build(std::move(*options));
    if (!http) return build_failure(http.error());

    auto state =
        std::make_shared<MarketClient::State>(setup.runtime, site, std::move(http).value());
    state->proxy = setup.proxy;
    state->user_agent = std::string(user_agent);
    state->cookies = std::move(jar);
    return ClientFactory::make(std::move(state));
}

// `setup.proxy` is not read, and the State's proxy and cookies stay empty. The marketplace site is
// still stored, so site() works as in a session client.
core::Result<MarketClient, MarketError> new_relay_client(const ClientSetup& setup,
                                                         std::string_view relay_base,
                                                         std::string_view token,
                                                         std::string_view user_agent) {
    auto relay = parse_url_checked(relay_base);
    if (!relay) return MarketError::parse(std::move(relay).error());
    const std::string bearer = "Bearer " + std::string(token);
    // Checked before the token goes into a header, where a line break could start another one.
    // Such a token is reported as revoked.
    if (!core::is_valid_header_value(bearer)) return MarketError::revoked();

    core::HttpClientOptions options;
    options.user_agent = std::string(user_agent);
    options.default_headers = default_market_headers();
    options.default_headers.push_back({"Authorization", bearer, true});
    // Follows the relay's own scheme: a relay given as http stays reachable, while one given as
    // https may not be used over plain http.
    options.https_only = relay->scheme == "https";
    options.connect_timeout = connect_limit;
    options.timeout = relay_limit;
    options.max_body_bytes = max_page_bytes;
    options.ca_file = setup.site->ca_file;
    options.connect_to = setup.site->connect_to;
    auto http = core::HttpClient::build(std::move(options));
    if (!http) return build_failure(http.error());

    auto state =
        std::make_shared<MarketClient::State>(setup.runtime, setup.site, std::move(http).value());
    state->user_agent = std::string(user_agent);
    state->relay = std::move(*relay);
    return ClientFactory::make(std::move(state));
}

// Fails only when the proxy cannot be applied; nothing is built or sent here.
core::Result<core::HttpClientOptions, MarketError> plain_client_options(
    std::shared_ptr<const MarketSite> site, const std::optional<ProxySetting>& proxy) {
    auto options = apply_client_proxy(core::HttpClientOptions{}, proxy);
    if (!options) return options;
    options->user_agent = browser_user_agent();
    options->default_headers = default_market_headers();
    options->connect_timeout = connect_limit;
    options->timeout = page_limit;
    options->max_body_bytes = max_page_bytes;
    options->ca_file = site->ca_file;
    options->connect_to = site->connect_to;
    // Must stay the last use of `site`: moving it empties the pointer that the two lines above
    // read.
    options->redirect_policy = market_redirect_policy(std::move(site));
    return options;
}

core::Result<core::HttpClient, MarketError> plain_client() {
    // A local static is initialised once even when several threads arrive together, and a failure
    // is kept just like a success. The proxy is read during that first call, so a setting made
    // afterwards does not reach this client.
    static const core::Result<core::HttpClient, MarketError> shared =
        []() -> core::Result<core::HttpClient, MarketError> {
        auto options = plain_client_options(market_site(), outbound_proxy());
        if (!options) return std::move(options).error();
        auto http = core::HttpClient::build(std::move(*options));
        if (!http) return build_failure(http.error());
        return std::move(http).value();
    }();
    return shared;
}

}  // namespace zl::market
