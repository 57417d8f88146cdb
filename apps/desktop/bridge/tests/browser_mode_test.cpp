// Starts the real program in browser mode and talks to it over 127.0.0.1 only.
#include "desktop/bridge/tests/browser_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <boost/asio/write.hpp>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace zl::app {
namespace {

using namespace browser_test;

// Opens `count` connections to the port from a process of its own (one process may not hold
// more descriptors than its limit) and holds them until destroyed; every other one has sent
// the start of a request head and nothing more.
class ConnectionHolder {
  public:
    ConnectionHolder(std::uint16_t port, int count) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        static constexpr char partial[] = "POST /ipc/notices_list HTTP/1.1\r\nHost: ";
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here on: the test process has threads.
            ::close(ready[0]);
            int opened = 0;
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd < 0 ||
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                    break;
                }
                if (i % 2 == 1) (void)!::write(fd, partial, sizeof partial - 1);
                ++opened;
            }
            (void)!::write(ready[1], &opened, sizeof opened);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        pollfd watch{ready[0], POLLIN, 0};
        if (::poll(&watch, 1, 120'000) == 1) (void)!::read(ready[0], &opened_, sizeof opened_);
        ::close(ready[0]);
    }
    ~ConnectionHolder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    int opened() const { return opened_; }

  private:
    pid_t pid_ = -1;
    int opened_ = 0;
};

class BridgeUnderLoad : public BrowserFixture {
  protected:
    // After 600 connections ran the program out of descriptors and went, `count` pages open
    // a connection each and call twice on it: none of them is dropped.
    void expect_kept_alive_after_a_flood(int count);
};

TEST_F(BridgeUnderLoad, APageIsServedWhile20000HalfOpenConnectionsAreHeld) {
    start();
    ConnectionHolder first(port_, 10000);
    ConnectionHolder second(port_, 10000);
    ASSERT_EQ(first.opened() + second.opened(), 20000);
    const Reply served = invoke("notices_list");
    EXPECT_EQ(served.status, 200u) << served.body;
    EXPECT_EQ(request(http::verb::get, "/", "", {}).status, 200u);
}

TEST_F(BridgeUnderLoad, OutOfDescriptorsTheBridgeMakesRoomInsteadOfSpinning) {
    // So few descriptors that the waiting connections alone use them all up.
    fd_limit_ = 128;
    start();
    ConnectionHolder waiting(port_, 600);
    ASSERT_EQ(waiting.opened(), 600);
    for (int i = 0; i < 3; ++i) {
        const Reply served = invoke("notices_list");
        EXPECT_EQ(served.status, 200u) << served.body;
    }
    // Still the same program, and it still ends cleanly.
    EXPECT_EQ(launcher_->terminate(), 0);
}

// One shortage of descriptors lowers the connection limit; once the flood is gone it
// climbs back to what the descriptors allow, so a page's kept-alive connections are no
// longer dropped to make room. With 400 descriptors the shortage comes at about 385
// connections and leaves a limit near 290; 340 connections fit in what is free afterwards.
// With 128 the shortage leaves a limit near 80, and 100 connections still fit in the
// descriptors, with fewer than 16 of them to spare.
TEST_F(BridgeUnderLoad, AfterAShortageTheConnectionLimitClimbsBack) {
    const struct {
        rlim_t descriptors;
        int pages;
    } cases[] = {{400, 340}, {128, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.descriptors) + " descriptors");
        fd_limit_ = c.descriptors;
        start();
        expect_kept_alive_after_a_flood(c.pages);
    }
}

void BridgeUnderLoad::expect_kept_alive_after_a_flood(int count) {
    {
        ConnectionHolder waiting(port_, 600);
        ASSERT_EQ(waiting.opened(), 600);
        ASSERT_EQ(invoke("notices_list").status, 200u);
    }
    const std::string call =
        "POST /ipc/notices_list HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
        "\r\nOrigin: " + origin_ + "\r\nAuthorization: Bearer " + token_ +
        "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    const auto ask = [&call](tcp::socket& socket) {
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(call), ec);
        if (ec) return 0u;
        beast::flat_buffer buffer;
        http::response<http::string_body> answer;
        http::read(socket, buffer, answer, ec);
        return ec ? 0u : answer.result_int();
    };
    std::vector<tcp::socket> pages;
    for (int i = 0; i < count; ++i) {
        pages.push_back(connect());
        ASSERT_EQ(ask(pages.back()), 200u) << i;
    }
    std::size_t dropped = 0;
    for (auto& page : pages) dropped += ask(page) == 200u ? 0 : 1;
    EXPECT_EQ(dropped, 0u);
}

// 200,000 keys that a fixed std::hash piles into the first 4,096 of the 524,288 slots of the
// duplicate-key table, the kind of body that made one object take most of a minute: the
// program reads it about as fast as any other body of its size.
TEST_F(BridgeUnderLoad, KeysCraftedAgainstAFixedHashReadQuickly) {
    start();
    const std::hash<std::string_view> fixed_hash;
    std::string body = "{";
    std::size_t keys = 0;
    for (std::uint64_t n = 0; keys < 200000; ++n) {
        const std::string key = "k" + std::to_string(n);
        if ((fixed_hash(key) & ((1u << 19) - 1)) >= 4096) continue;
        body += (keys++ > 0 ? ",\"" : "\"") + key + "\":1";
    }
    body += "}";
    const auto start = std::chrono::steady_clock::now();
    const Reply served = invoke("notices_list", body);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(served.status, 200u) << served.body.substr(0, 200);
    // Milliseconds now; tens of seconds when the keys share one probe run.
    EXPECT_LT(took, std::chrono::seconds(5));
}

class BrowserMode : public BrowserFixture {
  protected:
    void SetUp() override {
        // A feed file the program cannot use: it must be set aside and reported.
        testing::write_file(data() / "notices.json", "[{\"id\":1");
        start({{"ZUVELO_BROWSER_TEST_ROUTES", "1"}});
    }
};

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
    const Json event = next_event_named(ws, "notice-added");
    EXPECT_EQ(event["event"], "notice-added");
    EXPECT_EQ(event["payload"]["id"], 2);
    EXPECT_EQ(event["payload"]["title"], "Вывод отправлен");
    EXPECT_EQ(event["payload"]["link"], "account/balance");
    EXPECT_EQ(event["payload"]["read"], false);

    Reply journal = invoke("automation_journal");
    EXPECT_EQ(journal.status, 200u);
    EXPECT_EQ(journal.body, "[]");

    EXPECT_EQ(invoke("notices_read").body, "null");
    for (const Json& notice : invoke("notices_list").json()) EXPECT_EQ(notice["read"], true);
    Reply cleared = invoke("notices_clear");
    EXPECT_EQ(cleared.status, 200u);
    EXPECT_EQ(cleared.body, "null");
    EXPECT_EQ(invoke("notices_list").body, "[]");
    EXPECT_EQ(testing::read_file(data() / "notices.json"), "[]");

    ws.close(websocket::close_code::normal);
    EXPECT_EQ(launcher_->terminate(), 0);
}

TEST_F(BrowserMode, RefusesCallsWithoutTheTokenOrFromAnotherOrigin) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> headers;
    };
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
    Reply mistyped = invoke("trade_retry", R"({"orderId":5})");
    EXPECT_EQ(mistyped.status, 400u);
    EXPECT_TRUE(mistyped.json().get<std::string>().starts_with(
        "invalid args `orderId` for command `trade_retry`"))
        << mistyped.body;
    Reply acl = invoke("Lots_raise");
    EXPECT_EQ(acl.status, 400u);
    EXPECT_EQ(acl.json(), "Command Lots_raise not allowed by ACL");
}

}  // namespace
}  // namespace zl::app
