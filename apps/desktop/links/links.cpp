#include "desktop/links/links.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "platform/open_uri.hpp"

namespace zl::app {

namespace {

// The fixed ones; the program's server is added from its configured address. The
// marketplace's two come first.
constexpr std::array<std::string_view, 12> fixed_link_hosts = {
    "zuvelo.com",                // the marketplace
    "support.zuvelo.com",        // its support site
    "t.me",                      // Telegram's short links
    "my.telegram.org",           // Telegram's developer site
    "docs.google.com",           // Google Docs
    "console.cloud.google.com",  // the Google Cloud console
    "smmpanel.pro",              // the SMM panel
    "proxy6.net",                // the proxy shop
    "accsmarket.com",            // the account market
    "accsmarket.net",            // its second domain
    "csgo.com",                  // the skins market
    "topup.games",               // the top-up supplier
};

}  // namespace

namespace {

std::mutex server_host_mutex;
ServerHostSource server_host_source;

}  // namespace

void set_server_host_source(ServerHostSource source) {
    std::lock_guard lock(server_host_mutex);
    server_host_source = std::move(source);
}

std::string program_server_host() {
    ServerHostSource source;
    {
        std::lock_guard lock(server_host_mutex);
        source = server_host_source;
    }
    return source ? source() : std::string();
}

std::vector<std::string> allowed_link_hosts() {
    std::vector<std::string> hosts(fixed_link_hosts.begin(), fixed_link_hosts.begin() + 2);
    hosts.push_back(program_server_host());
    hosts.insert(hosts.end(), fixed_link_hosts.begin() + 2, fixed_link_hosts.end());
    return hosts;
}

std::string_view marketplace_host() {
    return fixed_link_hosts[0];
}

std::string_view marketplace_support_host() {
    return fixed_link_hosts[1];
}

bool is_allowed_link(const platform::ParsedUrl& url) {
    if (url.scheme != "https" || url.host.empty()) return false;
    return std::find(fixed_link_hosts.begin(), fixed_link_hosts.end(), url.host) !=
               fixed_link_hosts.end() ||
           url.host == program_server_host();
}

bool is_allowed_link(std::string_view url) {
    auto parsed = platform::parse_url(url);
    return parsed && is_allowed_link(*parsed);
}

bool is_marketplace_url(const platform::ParsedUrl& url) {
    return url.scheme == "https" &&
           (url.host == marketplace_host() || url.host == marketplace_support_host());
}

NavigationAction filter_navigation(std::string_view url) {
    auto parsed = platform::parse_url(url);
    if (!parsed) return NavigationAction::Ignore;
    if (parsed->scheme == "app") return NavigationAction::Allow;
    if (is_marketplace_url(*parsed)) return NavigationAction::OpenInAccount;
    if (is_allowed_link(*parsed)) return NavigationAction::OpenExternal;
    return NavigationAction::Ignore;
}

core::Result<void> open_external(std::string_view url, const LinkOpener& opener) {
    if (url.size() > link_max_bytes) {
        return core::make_app_error_from_str(core::ErrorKind::Invalid, link_too_long_text);
    }
    auto parsed = platform::parse_url(url);
    // The link comes from the caller: a refusal is bad input, not the program failing.
    if (!parsed || !is_allowed_link(*parsed) || is_marketplace_url(*parsed)) {
        return core::make_app_error_from_str(core::ErrorKind::Invalid, cannot_open_text);
    }
    auto opened = opener(parsed->text);
    if (!opened.ok()) return core::make_internal_error_from_string(std::move(opened.error()));
    return {};
}

core::Result<void> open_external(std::string_view url) {
    return open_external(url, [](std::string_view link) { return platform::open_uri(link); });
}

}  // namespace zl::app
