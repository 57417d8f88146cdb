#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "steam/steam_error.hpp"

namespace zl::steam {

inline constexpr std::string_view steam_community_url = "https://steamcommunity.com";
inline constexpr std::string_view steam_user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/140.0.0.0 Safari/537.36";
inline constexpr std::chrono::seconds steam_request_limit{25};
inline constexpr std::chrono::seconds steam_connect_limit{10};
inline constexpr std::size_t steam_redirect_limit = 10;
// A page larger than this is not read: one inventory page is far smaller.
inline constexpr std::size_t steam_body_limit = 16u << 20;
inline constexpr std::string_view steam_accept_encoding = "gzip, br";

// Where Steam is reached: the real host names, with trusted certificates and libcurl
// connect-to entries that a test run puts in place to stand fakes in for them.
struct SteamTransport {
    std::string community = std::string(steam_community_url);
    std::string ca_file;                  // empty: the system's trust store
    std::vector<std::string> connect_to;  // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"
};

// ZUVELO_CONNECT_TO (entries separated by "," or white space) and ZUVELO_CA_FILE, read
// once for the whole run.
const SteamTransport& process_steam_transport();
std::vector<std::string> split_connect_to(std::string_view text);

// A fresh client configuration for a Steam request: direct (neither the account's proxy
// nor the environment's), no cookie store, up to 10 redirects, gzip and Brotli offered.
core::HttpClientOptions route_steam_proxy(const SteamTransport& transport);
core::HttpClientOptions route_steam_proxy();

// The page-reading client: a desktop browser's user agent, 25 s for the exchange, 10 s to
// connect, pages up to 16 MiB (a larger one is a network failure).
core::Result<core::HttpClient, SteamError> build_steam_client(const SteamTransport& transport);
core::Result<core::HttpClient, SteamError> build_steam_client();

// A failed exchange: a time-out reads "истекло время ожидания", anything else the client's
// own text, which never names the address.
SteamError describe_request_error(const core::HttpError& error);

}  // namespace zl::steam
