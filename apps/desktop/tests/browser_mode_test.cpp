// Starts the real program in browser mode and talks to it over 127.0.0.1 only.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "events_fixture.hpp"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace zl::app {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

// No single wait of the test may take longer than this; a hung program fails the test.
constexpr int wait_limit_seconds = 20;

// Sets the same limit for receiving and sending. The second timeval field counts microseconds, so
// the value is exactly 20 seconds.
void limit_waits(tcp::socket& socket) {
    const timeval limit{wait_limit_seconds, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// The program, started with its own data and local folders.
class Launcher {
  public:
    // The environment, arguments and error path are all prepared before the fork, which leaves the
    // child just the redirections and the exec. The root folder must already exist, because the
    // child creates stderr.txt in it.
    Launcher(const std::filesystem::path& root, std::map<std::string, std::string> overrides) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // Inherited entries that are about to be overridden are dropped, so no name appears
            // twice. The name is the part before the first equals sign: "HOME=/root" is looked up
            // as "HOME".
            if (!overrides.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
        }
        for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
        // These pointers refer to the strings in env, so env must not change between here and the
        // exec. The null at the end is how execve finds the end of the list.
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string program = ZL_LAUNCHER_PATH;
        std::string browser = "--browser";
        char* argv[] = {const_cast<char*>(program.c_str()), browser.data(), nullptr};
        const std::string errors = (root / "stderr.txt").string();

        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // Errors go to a file so that a failed start can show them in the test's message. If
            // the file cannot be opened, the child keeps the inherited stream.
            if (FILE* err = std::fopen(errors.c_str(), "w")) ::dup2(::fileno(err), STDERR_FILENO);
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has just closed its write end. Once the program's copies are gone too,
        // first_line sees end of file instead of waiting out the limit.
        out_ = out[0];
    }

    // The check on pid_ matters: terminate sets it to -1 after use, and kill with -1 would signal
    // every process the user may signal.
    ~Launcher() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // The first line of standard output; empty when none came in time.
    std::string first_line() {
        // Reads one byte at a time, so nothing after the newline is consumed. The limit applies to
        // each wait for a byte, not to the whole line, and a line cut off by end of file counts as
        // none.
        std::string line;
        pollfd watch{out_, POLLIN, 0};
        while (::poll(&watch, 1, wait_limit_seconds * 1000) > 0) {
            char c = 0;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line.push_back(c);
        }
        return {};
    }

    // Asks the program to end and returns its exit status (-1: it did not exit normally).
    int terminate() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const pid_t pid = pid_;
        // Cleared before the wait, so the destructor cannot signal a process number that has been
        // reaped and perhaps reused.
        pid_ = -1;
        // A program killed by a signal has no exit code, so it gives -1 and cannot be mistaken for
        // a clean 0.
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

struct Reply {
    unsigned status = 0;
    std::string body;
    // Parses on every call and throws on a body that is not JSON, which fails the test.
    Json json() const { return Json::parse(body); }
};

// Each test gets its own program, folder, port and token. SetUp learns the last two from the line
// the program prints when it is ready, and the request helpers build on them.
class BrowserMode : public ::testing::Test {
  protected:
    void SetUp() override {
        // A feed file the program cannot use: it must be set aside and reported.
        testing::write_file(data() / "notices.json", "[{\"id\":1");
        // Built in place on purpose: a copy would share the process and the descriptor, and its
        // destructor would kill the program.
        launcher_.emplace(dir_.path(), std::map<std::string, std::string>{
                                           {"ZUVELO_DATA_DIR", data().string()},
                                           {"ZUVELO_LOCAL_DIR", (dir_.path() / "local").string()},
                                           {"XDG_DATA_HOME", (dir_.path() / "xdg").string()},
                                           {"XDG_STATE_HOME", (dir_.path() / "xdg").string()},
                                           {"ZUVELO_BROWSER_TEST_ROUTES", "1"},
                                       });
        const std::string line = launcher_->first_line();
        std::smatch match;
        // Group 1 is the port and group 2 the token of 64 lowercase hex digits. The matches point
        // into line, which therefore has to be a named string. An empty line from a timeout does
        // not match and ends the setup here.
        static const std::regex ready(
            R"(^Zuvelo Launcher: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})$)");
        ASSERT_TRUE(std::regex_match(line, match, ready))
            << "line: " << line << "\n"
            << testing::read_file(dir_.path() / "stderr.txt");
        port_ = static_cast<unsigned short>(std::stoi(match[1]));
        token_ = match[2];
        origin_ = "http://127.0.0.1:" + std::to_string(port_);
    }

    std::filesystem::path data() const { return dir_.path() / "data"; }

    tcp::socket connect() {
        tcp::socket socket(io_);
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
        limit_waits(socket);
        return socket;
    }

    // One connection per request, closed when stream goes out of scope. Version 11 means HTTP/1.1.
    Reply request(http::verb verb, const std::string& target, const std::string& body,
                  const std::map<std::string, std::string>& headers) {
        beast::tcp_stream stream(connect());
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        for (const auto& [name, value] : headers) req.set(name, value);
        req.body() = body;
        // Must come after the body is set, since it derives Content-Length from it.
        req.prepare_payload();
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return Reply{res.result_int(), res.body()};
    }

    // A command as the page sends it.
    Reply invoke(const std::string& command, const std::string& args = "{}") {
        return request(http::verb::post, "/ipc/" + command, args,
                       {{"Authorization", "Bearer " + token_},
                        {"Origin", origin_},
                        {"Content-Type", "application/json"}});
    }

    // Opens the event socket; the handshake's answer status (101 when it is open).
    unsigned open_events(websocket::stream<tcp::socket>& ws, const std::string& target,
                         const std::string& origin) {
        ws.next_layer() = connect();
        // The handshake sends the upgrade request itself, so the Origin header can only be added
        // through a decorator, set beforehand.
        ws.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
        websocket::response_type res;
        beast::error_code ec;
        // The overload with an error code keeps a refused upgrade from throwing. The code is not
        // looked at; the caller judges by the status, for example 403.
        ws.handshake(res, "127.0.0.1:" + std::to_string(port_), target, ec);
        return res.result_int();
    }

    Json next_event(websocket::stream<tcp::socket>& ws) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        return Json::parse(beast::buffers_to_string(buffer.data()));
    }

    // Members are destroyed in reverse order, so launcher_ ends the program before its folder
    // object goes away.
    testing::TempDir dir_;
    std::optional<Launcher> launcher_;
    asio::io_context io_;
    unsigned short port_ = 0;
    std::string token_;
    std::string origin_;
};

// Follows one notice through its life: pushed, announced, listed, read and cleared. The socket is
// opened before the push, since the event is read from it afterwards.
TEST_F(BrowserMode, ServesTheFeedAndJournalAndPushesEvents) {
    EXPECT_EQ(request(http::verb::get, "/", "", {}).status, 200u);

    websocket::stream<tcp::socket> ws(io_);
    ASSERT_EQ(open_events(ws, "/events?token=" + token_, origin_), 101u);

    // The unreadable feed file was kept aside and reported.
    EXPECT_EQ(testing::read_file(data() / "notices.json.bad"), "[{\"id\":1");
    Reply list = invoke("notices_list");
    ASSERT_EQ(list.status, 200u) << list.body;
    ASSERT_EQ(list.json().size(), 1u);
    EXPECT_EQ(list.json()[0]["kind"], "problem");

    Reply pushed = request(
        http::verb::post, "/test/notice",
        R"({"kind":"withdraw","title":"Вывод отправлен","body":"","link":"account/balance"})",
        {{"Authorization", "Bearer " + token_}, {"Origin", origin_}});
    ASSERT_EQ(pushed.status, 200u);
    const Json event = next_event(ws);
    EXPECT_EQ(event["event"], "notice-added");
    // The problem notice from the start is already in the feed, so the pushed one is the second.
    EXPECT_EQ(event["payload"]["id"], 2);
    EXPECT_EQ(event["payload"]["title"], "Вывод отправлен");
    EXPECT_EQ(event["payload"]["link"], "account/balance");
    EXPECT_EQ(event["payload"]["read"], false);

    Reply journal = invoke("automation_journal");
    EXPECT_EQ(journal.status, 200u);
    // The unusable feed file shows up among the notices and leaves no entry in this journal.
    EXPECT_EQ(journal.body, "[]");

    EXPECT_EQ(invoke("notices_read").body, "null");
    // json() returns by value, so the loop keeps the parsed list alive although the Reply itself
    // is gone.
    for (const Json& notice : invoke("notices_list").json()) EXPECT_EQ(notice["read"], true);
    Reply cleared = invoke("notices_clear");
    EXPECT_EQ(cleared.status, 200u);
    EXPECT_EQ(cleared.body, "null");
    EXPECT_EQ(invoke("notices_list").body, "[]");
    // Clearing must reach the disk as well, leaving an empty array rather than the old notices.
    EXPECT_EQ(testing::read_file(data() / "notices.json"), "[]");

    ws.close(websocket::close_code::normal);
    EXPECT_EQ(launcher_->terminate(), 0);
}

TEST_F(BrowserMode, RefusesCallsWithoutTheTokenOrFromAnotherOrigin) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> headers;
    };
    // Each case spoils one thing and keeps the rest right, so a 403 can be put down to that one
    // thing. The wrong token has the right length and valid hex digits, and the other origin
    // differs only in its port.
    const Case cases[] = {
        {"no token", {{"Origin", origin_}}},
        {"wrong token", {{"Origin", origin_}, {"Authorization", "Bearer " + std::string(64, 'a')}}},
        {"token not as bearer", {{"Origin", origin_}, {"Authorization", token_}}},
        {"other origin", {{"Origin", "http://127.0.0.1:1"}, {"Authorization", "Bearer " + token_}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(request(http::verb::post, "/ipc/notices_list", "{}", c.headers).status, 403u);
    }

    struct SocketCase {
        const char* what;
        std::string target;
        std::string origin;
    };
    // The event socket takes its token from the query string, not from a header, so these checks
    // are separate from the ones above.
    const SocketCase sockets[] = {
        {"no token", "/events", origin_},
        {"wrong token", "/events?token=" + std::string(64, '0'), origin_},
        {"other origin", "/events?token=" + token_, "http://evil.example"},
    };
    for (const SocketCase& c : sockets) {
        SCOPED_TRACE(c.what);
        websocket::stream<tcp::socket> ws(io_);
        EXPECT_EQ(open_events(ws, c.target, c.origin), 403u);
    }

    // With the token, refusals of the bridge itself come back as 400 with a JSON string.
    Reply unknown = invoke("lots_raise", R"({"gameId":1,"nodeIds":[]})");
    // A 400 instead of a 403 shows that the call got past the token and origin checks and was
    // refused by name.
    EXPECT_EQ(unknown.status, 400u);
    EXPECT_EQ(unknown.json(), "Command lots_raise not found");
    // The capital letter alone changes the answer: this name is turned down by the ACL, while its
    // lowercase form is merely not found.
    Reply acl = invoke("Lots_raise");
    EXPECT_EQ(acl.status, 400u);
    EXPECT_EQ(acl.json(), "Command Lots_raise not allowed by ACL");
}

}  // namespace
}  // namespace zl::app
