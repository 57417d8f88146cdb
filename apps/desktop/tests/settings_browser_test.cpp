// The settings commands end to end: the real program in browser mode, over 127.0.0.1 only.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
#include <regex>

#include "autopilot/settings.hpp"
#include "desktop/settings.hpp"
#include "events_fixture.hpp"

extern char** environ;

namespace zl::app {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

// No single wait may take longer than this; a hung program fails the test.
constexpr int wait_limit_seconds = 20;

void limit_waits(tcp::socket& socket) {
    const timeval limit{wait_limit_seconds, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Starts a fresh program for each test with folders of its own. The program's error output is not
// redirected, so it appears with the test's own output.
class SettingsBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // Whole prefixes are dropped, not just the names set below, so no such variable from
            // the developer's shell can influence the program.
            if (!entry.starts_with("ZUVELO_") && !entry.starts_with("XDG_")) env.push_back(entry);
        }
        env.push_back("ZUVELO_DATA_DIR=" + data().string());
        env.push_back("ZUVELO_LOCAL_DIR=" + (dir_.path() / "local").string());
        env.push_back("XDG_DATA_HOME=" + (dir_.path() / "xdg").string());
        env.push_back("XDG_STATE_HOME=" + (dir_.path() / "xdg").string());
        env.push_back("XDG_CONFIG_HOME=" + (dir_.path() / "xdg").string());
        // Filled after the last push_back to env, because growing env could move the strings these
        // pointers refer to.
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = ZL_LAUNCHER_PATH;
        std::string browser = "--browser";
        char* argv[] = {program.data(), browser.data(), nullptr};

        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Standard output is read for this single line and then closed; the rest of the test talks
        // to the program over its port.
        const std::string line = first_line(out[0]);
        ::close(out[0]);
        std::smatch match;
        static const std::regex ready(
            R"(^Zuvelo Launcher: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})$)");
        // A timeout gives an empty line, which fails here before the port is parsed. GoogleTest
        // still calls TearDown after a fatal failure in SetUp, so the program does not stay
        // behind.
        ASSERT_TRUE(std::regex_match(line, match, ready)) << "line: " << line;
        port_ = static_cast<unsigned short>(std::stoi(match[1]));
        token_ = match[2];
        origin_ = "http://127.0.0.1:" + std::to_string(port_);
    }

    void TearDown() override {
        // pid_ is still -1 if the pipe or the fork failed, and kill with -1 would reach every
        // process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    static std::string first_line(int fd) {
        std::string line;
        pollfd watch{fd, POLLIN, 0};
        // The wait starts anew for each byte, so the limit bounds a silence and not the whole
        // line. End of file before a newline gives an empty result.
        while (::poll(&watch, 1, wait_limit_seconds * 1000) > 0) {
            char c = 0;
            if (::read(fd, &c, 1) != 1) break;
            if (c == '\n') return line;
            line.push_back(c);
        }
        return {};
    }

    std::filesystem::path data() const { return dir_.path() / "data"; }

    tcp::socket connect() {
        tcp::socket socket(io_);
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
        limit_waits(socket);
        return socket;
    }

    // A command as the page sends it: the status and the parsed body.
    std::pair<unsigned, Json> invoke(const std::string& command, const std::string& args) {
        // Every answer, refusals included, has to be JSON, because the body is parsed whatever the
        // status; anything else throws and fails the test.
        beast::tcp_stream stream(connect());
        http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        req.set(http::field::authorization, "Bearer " + token_);
        req.set(http::field::origin, origin_);
        req.set(http::field::content_type, "application/json");
        req.body() = args;
        req.prepare_payload();
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return {res.result_int(), Json::parse(res.body())};
    }

    void open_events(websocket::stream<tcp::socket>& ws) {
        ws.next_layer() = connect();
        ws.set_option(websocket::stream_base::decorator(
            [this](websocket::request_type& req) { req.set(http::field::origin, origin_); }));
        // This overload throws when the upgrade is refused, so a test that goes on has an open
        // socket. The Origin header comes from the decorator, which has to be set first.
        ws.handshake("127.0.0.1:" + std::to_string(port_), "/events?token=" + token_);
    }

    Json next_event(websocket::stream<tcp::socket>& ws) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        return Json::parse(beast::buffers_to_string(buffer.data()));
    }

    // TearDown kills the program before members are destroyed, so the folder object outlives the
    // process that writes there.
    testing::TempDir dir_;
    pid_t pid_ = -1;
    asio::io_context io_;
    unsigned short port_ = 0;
    std::string token_;
    std::string origin_;
};

// Checks that the command's answer, the event, the file and a later read all hold the same tree.
// The socket is opened first so that the event of the save is not missed.
TEST_F(SettingsBrowser, SaveValidatesWritesStoresAndAnnouncesOneTree) {
    websocket::stream<tcp::socket> ws(io_);
    open_events(ws);

    auto [get_status, current] = invoke("settings_get", "{}");
    ASSERT_EQ(get_status, 200u) << current.dump();
    EXPECT_EQ(current, Json(settings_json(autopilot::default_settings())));
    EXPECT_FALSE(std::filesystem::exists(data() / "settings.json")) << "nothing written at start";

    // The save takes a complete tree, so the test edits a copy of the current one instead of
    // sending the changed fields alone.
    Json changed = current;
    // The outer spaces are there to be trimmed and the inner one to be kept: "  4100 5555  " must
    // come back as "4100 5555".
    changed["withdraw"]["wallet"] = "  4100 5555  ";
    changed["general"]["notifyDump"] = true;
    changed["orders"]["ticketHours"] = 48;
    auto [save_status, saved] = invoke("settings_save", Json{{"settings", changed}}.dump());
    ASSERT_EQ(save_status, 200u) << saved.dump();
    EXPECT_EQ(saved["withdraw"]["wallet"], "4100 5555") << "the normalised tree comes back";
    EXPECT_EQ(saved["general"]["notifyDump"], true);
    EXPECT_EQ(saved["orders"]["ticketHours"], 48);

    // The next event must already be the settings one, so nothing else may be announced between
    // opening the socket and the save.
    const Json event = next_event(ws);
    EXPECT_EQ(event["event"], "settings-updated");
    EXPECT_EQ(event["payload"], saved);
    // The file is parsed and turned into a tree again before the comparison, so its spacing and
    // key order do not matter.
    auto reread = autopilot::parse_settings_json(testing::read_file(data() / "settings.json"));
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(Json(settings_json(reread.value())), saved);
    auto [again_status, again] = invoke("settings_get", "{}");
    EXPECT_EQ(again_status, 200u);
    EXPECT_EQ(again, saved);

    // A refused tree leaves everything as it was.
    Json refused = saved;
    // The base is a tree that was just accepted, so the refusal comes from this pair: withdrawal
    // switched on with no wallet to pay to.
    refused["withdraw"]["enabled"] = true;
    refused["withdraw"]["wallet"] = "";
    auto [refused_status, refusal] = invoke("settings_save", Json{{"settings", refused}}.dump());
    EXPECT_EQ(refused_status, 400u);
    EXPECT_EQ(refusal["kind"], "invalid");
    // The comparison with the last accepted tree would show even a partly applied change, such as
    // the enabled flag alone.
    EXPECT_EQ(invoke("settings_get", "{}").second, saved);
}

}  // namespace
}  // namespace zl::app
