#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::app {

class AppContext;
class Dispatcher;

// One file of the interface as the bridge serves it.
struct ServedFile {
    std::string content_type;
    std::string body;
};
// Looks up an interface file by its request path ("/", "/index.html", "/assets/x.js").
using InterfaceFiles = std::function<std::optional<ServedFile>(std::string_view path)>;

// A page that stands in for the interface until its files are embedded.
std::optional<ServedFile> placeholder_interface_file(std::string_view path);
// The interface the build embedded, looked up as the window's app scheme does.
std::optional<ServedFile> embedded_interface_file(std::string_view path);

struct BrowserModeOptions {
    std::uint16_t port = 0;  // 0: the system picks a free one
    InterfaceFiles files = embedded_interface_file;
    // Adds "POST /test/notice", which pushes a notice into the feed: end-to-end tests use
    // it to see "notice-added" arrive. Off unless ZUVELO_BROWSER_TEST_ROUTES=1.
    bool test_routes = false;
    // SIGINT and SIGTERM end serve() (the program); tests leave it off.
    bool stop_on_signals = false;
};

// 32 random bytes (OpenSSL) as 64 lower-case hex digits.
std::string random_token();

// The browser-mode bridge on 127.0.0.1: the interface files, "POST /ipc/<command>" into the
// dispatcher as the window "main" and "GET /events" as a WebSocket of {"event","payload"}
// messages. The command and event routes need the run's token ("Authorization: Bearer"
// for commands, "?token=" for events) and refuse a foreign Origin, both with 403.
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

    struct Impl;

  private:
    explicit BrowserBridge(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace zl::app
