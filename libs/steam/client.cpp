/*
 * Builds the options and the HTTP client for requests to Steam. The transport, taken from the
 * environment or passed in by the caller, supplies the certificate file and connect-to entries.
 * route_steam_proxy turns it into basic options, and build_steam_client adds the user agent and
 * the limits. Failures come back as SteamError values of the network kind.
 */
#include "steam/client.hpp"

#include <cstdlib>

namespace zl::steam {

// Runs of separators yield no empty entries: "a:1:b:2, c:3:d:4" gives two, although a comma and a
// space stand between them.
std::vector<std::string> split_connect_to(std::string_view text) {
    std::vector<std::string> entries;
    std::string current;
    for (const char c : text) {
        if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!current.empty()) entries.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is cleared before the next
            // entry is collected.
            current.clear();
        } else {
            current += c;
        }
    }
    // The last entry usually has no separator behind it.
    if (!current.empty()) entries.push_back(std::move(current));
    return entries;
}

const SteamTransport& process_steam_transport() {
    // Initialised on the first call, once even if several threads arrive together. Later changes
    // to the environment have no effect, and unset variables leave the defaults.
    static const SteamTransport transport = [] {
        SteamTransport read;
        if (const char* entries = std::getenv("ZUVELO_CONNECT_TO")) {
            read.connect_to = split_connect_to(entries);
        }
        if (const char* ca = std::getenv("ZUVELO_CA_FILE")) read.ca_file = ca;
        return read;
    }();
    return transport;
}

core::HttpClientOptions route_steam_proxy(const SteamTransport& transport) {
    core::HttpClientOptions options;
    // Steam is always reached directly: the account's proxy belongs to the marketplace.
    options.proxy = core::HttpProxy::direct();
    options.redirect_policy = core::redirect_limit(steam_redirect_limit, "too many redirects");
    options.accept_encoding = std::string(steam_accept_encoding);
    options.ca_file = transport.ca_file;
    options.connect_to = transport.connect_to;
    return options;
}

core::HttpClientOptions route_steam_proxy() {
    return route_steam_proxy(process_steam_transport());
}

core::Result<core::HttpClient, SteamError> build_steam_client(const SteamTransport& transport) {
    auto options = route_steam_proxy(transport);
    options.user_agent = std::string(steam_user_agent);
    options.timeout = steam_request_limit;
    options.connect_timeout = steam_connect_limit;
    options.max_body_bytes = steam_body_limit;
    auto built = core::HttpClient::build(std::move(options));
    if (!built) return SteamError::network(core::http_failure_text(built.error()));
    return std::move(*built);
}

core::Result<core::HttpClient, SteamError> build_steam_client() {
    return build_steam_client(process_steam_transport());
}

SteamError describe_request_error(const core::HttpError& error) {
    // Time-outs are told apart first, as they get a fixed text of their own.
    if (error.is_timeout()) return SteamError::network("истекло время ожидания");
    return SteamError::network(core::http_failure_text(error));
}

}  // namespace zl::steam
