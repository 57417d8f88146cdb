// The account's proxy end to end: checked and saved over the bridge, announced to the
// interface, and used by the local forwarding proxy for everything that reaches the
// marketplace.
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "core/http_client.hpp"
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/kit/closing_listener.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

std::string socks_text(const fakes::Socks5Server& proxy) {
    return "socks5://127.0.0.1:" + std::to_string(proxy.port());
}

// A CONNECT through the forwarder; the socket stays open as the tunnel.
tcp::socket open_tunnel(asio::io_context& io, std::uint16_t forwarder, std::uint16_t target,
                        std::string& answer) {
    // Sends the request by hand, so a test can see the forwarder's raw answer and hold the tunnel
    // open, which an HTTP client would hide.
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), forwarder));
    // Set before the first write and read, so a silent forwarder fails the test instead of hanging
    // it.
    limit_waits(socket);
    const std::string authority = "127.0.0.1:" + std::to_string(target);
    asio::write(socket, asio::buffer("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                     "\r\n\r\n"));
    answer.clear();
    boost::system::error_code ec;
    // The error is kept from throwing because a refusal may close the connection early. `answer`
    // then holds whatever arrived, possibly nothing, and the caller judges it; the read may also
    // bring bytes beyond the blank line.
    asio::read_until(socket, asio::dynamic_buffer(answer), "\r\n\r\n", ec);
    return socket;
}

class EgressEndToEnd : public EndToEnd {
  protected:
    void SetUp() override { start_with_fakes(); }

    // Searches the fake's log for a successful connection to this loopback port. Reply 0 is the
    // SOCKS5 code for success, so an attempt the proxy turned down does not count.
    bool tunnelled_to(const fakes::Socks5Server& proxy, std::uint16_t port) const {
        for (const auto& attempt : proxy.log()) {
            if (attempt.host == "127.0.0.1" && attempt.port == port && attempt.reply == 0) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(EgressEndToEnd, CheckSaveAndTheForwarderGoThroughTheAccountsProxy) {
    // Nothing reaches the marketplace before a proxy is chosen.
    const std::uint16_t forwarder = forwarder_port();
    ASSERT_NE(forwarder, 0);
    std::string refused;
    // The returned socket is dropped, so this connection closes at once; only the answer matters.
    open_tunnel(io_, forwarder, market.port(), refused);
    // Just "not 200" is asked, since a refusal may be an error status or a closed connection with
    // no text. The empty log then shows that no request got past the forwarder.
    EXPECT_FALSE(refused.starts_with("HTTP/1.1 200")) << refused;
    EXPECT_EQ(market.log().size(), 0u);

    const Json report = invoke_ok("egress_check", {{"proxy", socks_text(socks)}});
    ASSERT_TRUE(report.is_object() && report.contains("inspect")) << report.dump();
    EXPECT_EQ(report["ok"], true) << report.dump();
    EXPECT_TRUE(report["latency"].is_number_unsigned()) << report.dump();
    EXPECT_EQ(report["zuvelo"], 200) << report.dump();
    EXPECT_EQ(report["inspect"]["ip"], "198.51.100.23") << report.dump();
    EXPECT_EQ(report["inspect"]["reputation"]["country"], "NL") << report.dump();
    // The check makes two trips through the proxy, one to the program's own server for the IP
    // report and one to the marketplace. Both have to show in the proxy's log, or the report could
    // have come over a direct connection.
    EXPECT_TRUE(tunnelled_to(socks, server.port()));
    EXPECT_TRUE(tunnelled_to(socks, market.port()));
    // A check stores nothing.
    EXPECT_EQ(invoke_ok("egress_status")["mode"], "none");

    websocket::stream<tcp::socket> ws(io_);
    // Opened before the save, because the change is announced while the save runs and a later
    // listener could miss it. Status 101 is the switch to the WebSocket protocol.
    ASSERT_EQ(open_events(ws, "/events?token=" + token_, origin_), 101u);
    const Json saved = invoke_ok("egress_save", {{"proxy", socks_text(socks)}});
    // The label is host and port without the scheme.
    const std::string label = "127.0.0.1:" + std::to_string(socks.port());
    // The condition skips any event that still shows another mode and waits for the one that
    // follows the save.
    const Json changed = wait_event(ws, "egress-changed",
                                    [](const Json& payload) { return payload["mode"] == "proxy"; });
    EXPECT_EQ(changed["label"], label);
    EXPECT_EQ(changed["state"], "ok");
    EXPECT_EQ(changed["required"], false);
    ASSERT_TRUE(changed["last"].is_object()) << changed.dump();
    EXPECT_EQ(changed["last"]["ip"], "198.51.100.23");
    EXPECT_TRUE(changed["latency"].is_number_unsigned());
    EXPECT_EQ(saved["label"], label) << saved.dump();
    EXPECT_EQ(invoke_ok("egress_status")["label"], label);

    // A client pointed at the forwarder reaches the marketplace through that proxy.
    const std::size_t attempts = socks.log().size();
    core::HttpClientOptions options;
    options.proxy = *core::HttpProxy::parse("http://127.0.0.1:" + std::to_string(forwarder));
    options.ca_file = fakes::test_ca().ca_file();
    auto client = core::HttpClient::build(std::move(options));
    ASSERT_TRUE(client);
    // The check and the save have already visited the marketplace; clearing the log makes the
    // count of one belong to this request.
    market.clear_log();
    auto page = client->send(core::HttpRequest::get(market.base_url()));
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page.value().status, 200);
    EXPECT_EQ(market.count("/"), 1u);
    ASSERT_GT(socks.log().size(), attempts);
    EXPECT_EQ(socks.log().back().port, market.port());
    EXPECT_EQ(socks.log().back().reply, 0);

    // The event stream is closed first, then the program must end on request with exit code 0.
    ws.close(websocket::close_code::normal);
    EXPECT_EQ(launcher_->terminate(), 0);
}

// A proxy that is down, or that drops every connection, is named in the program's own
// Russian by the check and by the save, and nothing is stored.
TEST_F(EgressEndToEnd, AProxyThatIsDownIsNamedInRussian) {
    fakes::ClosingListener dropping;
    // Port 0 lets the system pick a free port, and the acceptor closes when the lambda returns.
    // Nothing listens there afterwards, so connecting is refused immediately instead of timing
    // out.
    const std::uint16_t closed = [] {
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        return acceptor.local_endpoint().port();
    }();
    const struct {
        const char* name;
        std::string proxy;
        const char* error;
    } cases[] = {
        {"closed port", "socks5://127.0.0.1:" + std::to_string(closed),
         "Прокси недоступен: не удалось подключиться"},
        {"socks5 accepts then closes", "socks5://127.0.0.1:" + std::to_string(dropping.port()),
         "Прокси не работает: соединение оборвалось при чтении ответа"},
        {"http accepts then closes", "http://127.0.0.1:" + std::to_string(dropping.port()),
         "Прокси не работает: соединение оборвалось при чтении ответа"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json report = invoke_ok("egress_check", {{"proxy", c.proxy}});
        // The check itself succeeds as a command and carries the failure inside its report,
        // whereas the save below fails as a command with status 400. Both must give the same text.
        EXPECT_EQ(report["ok"], false) << report.dump();
        EXPECT_EQ(report["error"], c.error) << report.dump();
        const Reply saved = invoke("egress_save", Json{{"proxy", c.proxy}}.dump());
        EXPECT_EQ(saved.status, 400u) << saved.body;
        EXPECT_EQ(saved.json(), (Json{{"kind", "rejected"}, {"message", c.error}})) << saved.body;
        // Asked after every case, so a failed save that stored its proxy is pinned to the case
        // that did it.
        EXPECT_EQ(invoke_ok("egress_status")["mode"], "none");
    }
    // Two of the three cases use this listener, and each connects at least once for the check and
    // once for the save: 2 × 2 = 4. More is allowed, since one operation may connect several
    // times.
    EXPECT_GE(dropping.accepted(), 4u) << "the dropping proxy was never asked";
}

TEST_F(EgressEndToEnd, AChangedProxyEndsTheOpenTunnel) {
    ASSERT_EQ(invoke("egress_save", Json{{"proxy", socks_text(socks)}}.dump()).status, 200u);
    std::string answer;
    // Kept in a variable, unlike the refused one in the first test: the tunnel has to be open
    // while the proxy is changed.
    tcp::socket tunnel = open_tunnel(io_, forwarder_port(), market.port(), answer);
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_TRUE(tunnelled_to(socks, market.port()));

    // A second fake has a log of its own, starting empty, so a connection found there can only
    // have come after the change.
    fakes::Socks5Server other;
    ASSERT_EQ(invoke("egress_save", Json{{"proxy", socks_text(other)}}.dump()).status, 200u);
    // The old tunnel ends: the forwarder closes it (a read sees the end, not the time limit).
    char byte = 0;
    boost::system::error_code ec;
    // Blocks until the forwarder closes the tunnel or the time limit strikes. The two give
    // different errors, so demanding end-of-file proves that the tunnel was closed and not merely
    // idle.
    tunnel.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof) << ec.message();

    // A new tunnel goes through the new proxy.
    tcp::socket next = open_tunnel(io_, forwarder_port(), market.port(), answer);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_TRUE(tunnelled_to(other, market.port()));
}

}  // namespace
}  // namespace zl::app
