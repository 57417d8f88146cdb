#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "desktop/bridge/browser_router.hpp"

namespace zl::app {

class AppContext;
class Dispatcher;

// What one page (or anything else on the machine) may cost the bridge.
struct BridgeLimits {
    // Connections held at once. Past it, the oldest connection that has not sent a whole
    // request head is let go; a system out of descriptors lowers it further.
    std::size_t max_connections = 512;
    // Time for a request's head, which is also how long an idle kept-alive connection stays.
    std::chrono::milliseconds head_time{15'000};
    // Time for a body, and for writing an answer.
    std::chrono::milliseconds body_time{120'000};
    // The request line and headers together; more is answered 431.
    std::size_t max_head_bytes = 16 * 1024;
    // Room for the largest image a page may upload plus one byte, so the size check of the
    // upload command, not the bridge, answers a too large file; more is answered 413.
    std::uint64_t max_body_bytes = 21 * 1024 * 1024;
    // A light command's body above this is parsed on the blocking pool, so one large body
    // never holds up the other calls.
    std::size_t parse_aside_bytes = 64 * 1024;
    // The pause after a failed accept (out of descriptors, out of memory).
    std::chrono::milliseconds accept_pause{50};
};

struct BrowserModeOptions {
    std::uint16_t port = 0;  // 0: the system picks a free one
    InterfaceFiles files = embedded_interface_file;
    // Given, adds "POST /test/notice", which hands its body to this (start-up pushes it into
    // the notice feed): end-to-end tests use it to see "notice-added" arrive. Start-up gives
    // it only under ZUVELO_BROWSER_TEST_ROUTES=1.
    std::function<bool(std::string_view body)> test_notice;
    // SIGINT and SIGTERM end serve() (the program); tests leave it off.
    bool stop_on_signals = false;
    BridgeLimits limits;
};

// 32 random bytes (OpenSSL) as 64 lower-case hex digits.
std::string random_token();

// The browser-mode bridge on 127.0.0.1: the interface files (the entry page with the
// window's content security policy, its connections pointed at this origin),
// "POST /ipc/<command>" into the dispatcher as the window "main" and "GET /events" as a
// WebSocket of {"event","payload"} messages. Every request must name this bridge as its
// Host ("127.0.0.1:PORT" or "localhost:PORT") and may carry one Origin, which must be ours;
// the command and event routes also need the run's token ("Authorization: Bearer" for
// commands, "?token=" for events). All of this is checked on the request's head, before any
// body is read; the bridge's own refusals (403, 404, 405, 413, 431) carry a JSON string.
// This is the transport (accepting, the limits, draining after a refusal); what each request
// gets is the router's (browser_router.hpp), and the event socket is browser_events.hpp's.
class BrowserBridge {
  public:
    // Binds the listening socket at once, so the port is known before serving starts.
    static core::Result<std::unique_ptr<BrowserBridge>> bind(AppContext& app,
                                                             BrowserModeOptions options);
    ~BrowserBridge();
    BrowserBridge(const BrowserBridge&) = delete;
    BrowserBridge& operator=(const BrowserBridge&) = delete;

    std::uint16_t port() const;
    const std::string& token() const;
    // "http://127.0.0.1:PORT": the only Origin the command and event routes accept.
    const std::string& origin() const;
    // "Zuvelo Launcher: http://127.0.0.1:PORT/#token=TOKEN"
    std::string ready_line() const;

    // Serves on the calling thread until stop(). Light commands run on this thread.
    void serve(const Dispatcher& dispatcher);
    // Ends serve() from any thread; open connections are dropped.
    void stop();
    // Connections held now (for tests).
    std::size_t connection_count() const;

    struct Impl;

  private:
    explicit BrowserBridge(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// Browser mode's restart (an installed update, another account signed in): notes the
// program to start and ends serve(); start-up then starts it in place of this process on
// the same port, where it prints its new address.
std::function<void(const std::filesystem::path& executable)> browser_restart_hook(
    AppContext& app, BrowserBridge& bridge);
// The launch arguments with "--port=<port>" in place of any port they gave.
std::vector<std::string> restart_args_on_port(std::vector<std::string> args, std::uint16_t port);

}  // namespace zl::app
