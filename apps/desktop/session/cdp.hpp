#pragma once

// A client of a Chromium-family browser's DevTools protocol: JSON-RPC over one WebSocket
// to the browser endpoint. Every wait is limited on the runtime's clock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/browser_cookie.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "desktop/context/task.hpp"

namespace zl::app {

// How long one DevTools call may wait for its answer.
inline constexpr std::chrono::seconds cdp_call_limit{10};

// One browser cookie as the DevTools answer gives it (the fields the program reads).
using CdpCookie = core::BrowserCookie;

// One DevTools connection. Calls go one at a time; a call that times out closes the
// connection, so a stuck browser never leaves half an answer on the wire.
class CdpSession {
  public:
    struct Impl;
    explicit CdpSession(std::shared_ptr<Impl> impl);
    ~CdpSession();
    CdpSession(const CdpSession&) = delete;
    CdpSession& operator=(const CdpSession&) = delete;

    // Opens ws://127.0.0.1:<port><path> within `limit`. The error is the transport's
    // description, for the caller to wrap in its own words.
    static Task<core::Result<std::shared_ptr<CdpSession>, std::string>> connect(
        core::Runtime& runtime, std::uint16_t port, std::string path, core::Clock::Duration limit);

    // The answer's "result", or the reason the call failed ("error" of the answer, a
    // broken or closed connection, no answer within `limit`).
    Task<core::Result<nlohmann::json, std::string>> call(
        std::string method, nlohmann::json params = nlohmann::json::object(),
        core::Clock::Duration limit = cdp_call_limit);

    // False once the connection broke, timed out or was closed.
    bool is_open() const;
    void close();

  private:
    std::shared_ptr<Impl> impl_;
};

// "Browser.getVersion": the browser's userAgent.
Task<core::Result<std::string>> cdp_browser_version(CdpSession& session);
// "Storage.getCookies": every cookie of the browser.
// The answer's "cookies" list, its missing string fields empty and non-objects skipped;
// nothing without a list.
std::optional<std::vector<CdpCookie>> read_cdp_cookies(const nlohmann::json& result);
Task<core::Result<std::vector<CdpCookie>>> cdp_get_cookies(CdpSession& session);
// "Storage.setCookies" with cookies for `url` (secure, HTTP-only, path "/").
Task<core::Result<void>> cdp_set_cookies(CdpSession& session, std::string url,
                                         std::vector<CdpCookie> cookies);
// Opens `url` in a new tab and closes the tabs that show nothing ("about:blank").
Task<core::Result<void>> cdp_open_page(CdpSession& session, std::string url);

using core::cookie_domain_matches;

// The DevTools endpoint a browser wrote into "DevToolsActivePort": the port on the first
// line, the browser endpoint's path on the second. Nothing for other text.
struct DevToolsPort {
    std::uint16_t port = 0;
    std::string path;
    bool operator==(const DevToolsPort&) const = default;
};
std::optional<DevToolsPort> parse_devtools_port(std::string_view text);

}  // namespace zl::app
