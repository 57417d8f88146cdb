// The real program in browser mode, started with its own folders, and a client for its
// bridge over 127.0.0.1 only. Shared by the end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/tests/build_paths.hpp"
#include "desktop/context/tests/events_fixture.hpp"

extern char** environ;

namespace zl::app::browser_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

// No single wait of the test may take longer than this; a hung program fails the test.
constexpr int wait_limit_seconds = 20;

void limit_waits(tcp::socket& socket);

// The program, started with its own data and local folders; `args` follow "--browser" on
// its command line.
class Launcher {
  public:
    // `fd_limit`: the most descriptors the program may hold (its soft limit).
    Launcher(const std::filesystem::path& root, std::map<std::string, std::string> overrides,
             std::vector<std::string> args = {}, std::optional<rlim_t> fd_limit = std::nullopt);
    ~Launcher();

    // The next line of standard output (the first, until one was read); empty when none
    // came in time.
    std::string first_line();

    // What the program wrote to standard output after the lines already read; once it
    // has ended, everything.
    std::string remaining_output();

    // Asks the program to end and returns its exit status (-1: it did not exit normally).
    int terminate();

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

struct Reply {
    unsigned status = 0;
    std::string body;
    Json json() const { return Json::parse(body); }
};

// Starts the program in SetUp of a derived fixture and talks to its bridge.
class BrowserFixture : public ::testing::Test {
  protected:
    // Starts the program with its folders under the test's temporary folder and its
    // credentials in memory (a test that needs the system's store sets
    // ZUVELO_SECRET_STORE to ""), with `args` on its command line.
    void start(std::map<std::string, std::string> extra = {}, std::vector<std::string> args = {});

    // The program's address line: the port, the token and the origin for what follows.
    void read_ready_line();

    std::filesystem::path data() const { return dir_.path() / "data"; }

    tcp::socket connect();

    Reply request(http::verb verb, const std::string& target, const std::string& body,
                  const std::map<std::string, std::string>& headers);

    // A command whose call may end the program's run: what came back, status 0 when the
    // connection dropped without an answer.
    Reply send_only(const std::string& command, const std::string& args);

    // A command as the page sends it.
    Reply invoke(const std::string& command, const std::string& args = "{}");

    // Opens the event socket; the handshake's answer status (101 when it is open).
    unsigned open_events(websocket::stream<tcp::socket>& ws, const std::string& target,
                         const std::string& origin);

    Json next_event(websocket::stream<tcp::socket>& ws);

    // The next event of that name; the program's own background announcements (update
    // checks, proxy state) that come in between are skipped.
    Json next_event_named(websocket::stream<tcp::socket>& ws, std::string_view name);

    testing::TempDir dir_;
    std::optional<rlim_t> fd_limit_;  // set before start() to hold the program to it
    std::optional<Launcher> launcher_;
    asio::io_context io_;
    unsigned short port_ = 0;
    std::string token_;
    std::string origin_;
};

// Reads every event of one open event socket on a thread of its own until it closes.
class EventRecorder {
  public:
    explicit EventRecorder(websocket::stream<tcp::socket> ws);
    ~EventRecorder();
    // Every frame as it came, one a line.
    std::string frames() const;
    // The payloads of the events of that name, oldest first.
    std::vector<Json> named(std::string_view name) const;

  private:
    websocket::stream<tcp::socket> ws_;
    mutable std::mutex mutex_;
    std::vector<std::string> frames_;
    std::thread thread_;
};

}  // namespace zl::app::browser_test
