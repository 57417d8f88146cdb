// The Telegram proxy end to end: checked and stored over the bridge, routed by the local
// forwarding proxy for Telegram and Fragment hosts, routed again after a restart, and
// taken over from the account's proxy. A SOCKS5 fake maps the data centre's address and
// "fragment.com" to loopback fakes: nothing leaves the machine.
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "core/http_client.hpp"
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "egress/tg_check.hpp"
#include "tools/fakes/kit/closing_listener.hpp"
#include "tools/fakes/kit/connect_proxy.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

constexpr const char* tgproxy_upload_path = "/api/v1/cloud/tgproxy";
const Json nothing = Json::parse(R"({"label":null,"ip":null,"country":null,"checkedAt":null})");

// A loopback port nothing listens on (bound once by the system, then released).
std::uint16_t closed_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

std::string socks_text(const fakes::Socks5Server& proxy) {
    return "socks5://127.0.0.1:" + std::to_string(proxy.port());
}

// The program server's IP report for an address of `country`.
Json ip_report(const char* ip, const char* country) {
    return {{"ip", ip},           {"server", false},      {"taken", false},
            {"ownerId", nullptr}, {"ownerName", nullptr}, {"reputation", {{"country", country}}}};
}

std::string label_of(const fakes::Socks5Server& proxy) {
    return "127.0.0.1:" + std::to_string(proxy.port());
}

// A SOCKS5 proxy that reaches Fragment and the Telegram data centre.
void reach_telegram(fakes::Socks5Server& proxy, std::uint16_t fragment, std::uint16_t dc) {
    proxy.forward("fragment.com", 443, fragment);
    proxy.forward(std::string(egress::telegram_dc_address), egress::telegram_dc_port, dc);
}

// How many tunnels the proxy opened to "fragment.com":443 by name.
std::size_t fragment_tunnels(const fakes::Socks5Server& proxy) {
    std::size_t n = 0;
    for (const auto& attempt : proxy.log()) {
        n += attempt.host == "fragment.com" && attempt.address_type == 3 && attempt.port == 443 &&
             attempt.reply == 0;
    }
    return n;
}

struct TgProxyFakes {
    TgProxyFakes() {
        fragment.route("GET", "/", fakes::Response::text(200, "fragment home"));
        reach_telegram(route_a, fragment.port(), telegram_dc.port());
        reach_telegram(route_b, fragment.port(), telegram_dc.port());
    }
    fakes::HttpServer fragment{fakes::ServerOptions{true, {"fragment.com"}}};
    fakes::HttpServer telegram_dc;
    fakes::Socks5Server route_a;
    fakes::Socks5Server route_b;
};

// The program's forwarder among the sockets it holds (the fakes' ones it inherited aside).
std::uint16_t forwarder_of(pid_t pid, std::initializer_list<std::uint16_t> others) {
    auto ports = listening_ports(pid);
    for (const std::uint16_t other : others) ports.erase(other);
    EXPECT_EQ(ports.size(), 1u);
    return ports.empty() ? 0 : *ports.begin();
}

// GET https://fragment.com/ through the forwarder; the answer's body, or the failure.
std::string fragment_through(std::uint16_t forwarder) {
    core::HttpClientOptions options;
    options.proxy = *core::HttpProxy::parse("http://127.0.0.1:" + std::to_string(forwarder));
    options.ca_file = fakes::test_ca().ca_file();
    options.timeout = std::chrono::seconds(20);
    auto client = core::HttpClient::build(std::move(options));
    if (!client) return "no client: " + client.error().describe();
    auto answer = client->send(core::HttpRequest::get("https://fragment.com/"));
    if (!answer) return "failed: " + answer.error().describe();
    return answer->body;
}

// CONNECT fragment.com:443 at the forwarder; the socket stays open as the tunnel.
tcp::socket open_fragment_tunnel(asio::io_context& io, std::uint16_t forwarder) {
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), forwarder));
    limit_waits(socket);
    asio::write(socket, asio::buffer(std::string("CONNECT fragment.com:443 HTTP/1.1\r\n"
                                                 "Host: fragment.com:443\r\n\r\n")));
    std::string answer;
    boost::system::error_code ec;
    asio::read_until(socket, asio::dynamic_buffer(answer), "\r\n\r\n", ec);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    return socket;
}

// True when the program ended the tunnel (end of stream), false when it is still open
// when the socket's wait limit passes.
bool tunnel_ended(tcp::socket& socket) {
    char byte = 0;
    boost::system::error_code ec;
    asio::read(socket, asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
}

class TgProxyEndToEnd : public KeyringEndToEnd {
  protected:
    void SetUp() override {
        KeyringEndToEnd::SetUp();
        if (!ready()) return;
        forget_tg_proxy();
        start_with_store();
    }
    void TearDown() override {
        KeyringEndToEnd::TearDown();
        if (store_) forget_tg_proxy();
    }
    void forget_tg_proxy() {
        auto removed = store_->remove("tg-proxy");
        ASSERT_TRUE(removed.ok()) << removed.error().text;
    }
    std::uint16_t forwarder() {
        return forwarder_of(launcher_->pid(),
                            {port_, market.port(), server.port(), socks.port(), tg.route_a.port(),
                             tg.route_b.port(), tg.fragment.port(), tg.telegram_dc.port()});
    }

    TgProxyFakes tg;
};

TEST_F(TgProxyEndToEnd, StoredProxyRoutesTelegramHostsAndOutlivesARestart) {
    if (!ready()) return;
    sign_in_through_proxy();

    const Json check = invoke_ok("tgproxy_check", {{"proxy", socks_text(tg.route_a)}});
    EXPECT_EQ(check["label"], label_of(tg.route_a)) << check.dump();
    EXPECT_EQ(check["ok"], true) << check.dump();
    EXPECT_TRUE(check["latency"].is_number_unsigned()) << check.dump();
    EXPECT_EQ(check["inspect"]["ip"], "198.51.100.23") << check.dump();
    EXPECT_EQ(check["telegram"], true) << check.dump();
    EXPECT_TRUE(check["telegramLatency"].is_number_unsigned()) << check.dump();
    EXPECT_EQ(check["fragment"], 200) << check.dump();
    EXPECT_TRUE(check["fragmentError"].is_null()) << check.dump();
    EXPECT_EQ(invoke_ok("tgproxy_status"), nothing) << "a check stores nothing";

    // A Russian address is checked, then refused; nothing is stored.
    server.set_ip_report(ip_report("203.0.113.50", "RU"));
    EXPECT_EQ(invoke_ok("tgproxy_check",
                        {{"proxy", socks_text(tg.route_a)}})["inspect"]["reputation"]["country"],
              "RU");
    const Reply russian = invoke("tgproxy_save", Json{{"proxy", socks_text(tg.route_a)}}.dump());
    EXPECT_NE(russian.status, 200u) << russian.body;
    EXPECT_EQ(russian.json()["kind"], "rejected") << russian.body;
    EXPECT_EQ(russian.json()["message"], "Прокси из России не подходит: Telegram там ограничен");
    EXPECT_TRUE(server.bodies("POST", tgproxy_upload_path).empty());
    EXPECT_EQ(invoke_ok("tgproxy_status"), nothing);
    server.set_ip_report(ip_report("198.51.100.23", "NL"));

    const Json saved = invoke_ok("tgproxy_save", {{"proxy", socks_text(tg.route_a)}});
    EXPECT_EQ(saved["label"], label_of(tg.route_a)) << saved.dump();
    EXPECT_EQ(saved["country"], "NL") << saved.dump();
    const auto uploads = server.bodies("POST", tgproxy_upload_path);
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_TRUE(uploads[0]["value"].is_string()) << uploads[0].dump();
    const Json record = Json::parse(uploads[0]["value"].get<std::string>());
    EXPECT_EQ(record["url"], "socks5h://" + label_of(tg.route_a));
    EXPECT_EQ(invoke_ok("tgproxy_status"), saved);

    // Fragment through the forwarder goes by name through the route (the checks went there
    // too).
    const std::size_t checked = fragment_tunnels(tg.route_a);
    EXPECT_EQ(fragment_through(forwarder()), "fragment home");
    EXPECT_EQ(fragment_tunnels(tg.route_a), checked + 1);
    EXPECT_EQ(fragment_tunnels(socks), 0u) << "a Telegram host went through the account's proxy";

    // The next start routes the stored proxy before any command.
    ASSERT_EQ(launcher_->terminate(), 0);
    start_with_store();
    EXPECT_EQ(fragment_through(forwarder()), "fragment home");
    EXPECT_EQ(fragment_tunnels(tg.route_a), checked + 2);
    ASSERT_EQ(invoke("auth_restore").status, 200u);

    // Another proxy ends the tunnel through the old one; clearing ends the new one's.
    tcp::socket old_tunnel = open_fragment_tunnel(io_, forwarder());
    const Json other = invoke_ok("tgproxy_save", {{"proxy", socks_text(tg.route_b)}});
    EXPECT_EQ(other["label"], label_of(tg.route_b));
    EXPECT_TRUE(tunnel_ended(old_tunnel)) << "the tunnel outlived the change";
    const std::size_t checked_b = fragment_tunnels(tg.route_b);
    EXPECT_EQ(fragment_through(forwarder()), "fragment home");
    EXPECT_EQ(fragment_tunnels(tg.route_b), checked_b + 1);

    tcp::socket routed = open_fragment_tunnel(io_, forwarder());
    EXPECT_EQ(invoke_ok("tgproxy_clear"), nothing);
    EXPECT_TRUE(tunnel_ended(routed)) << "the tunnel outlived the clear";
    const auto after = server.bodies("POST", tgproxy_upload_path);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(after.back()["value"].is_null()) << after.back().dump();
    EXPECT_EQ(invoke_ok("tgproxy_status"), nothing);
    auto kept = store_->read("tg-proxy");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, std::nullopt);
}

class TgProxyTakeOverEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        // The account's proxy reaches Telegram too.
        reach_telegram(socks, tg.fragment.port(), tg.telegram_dc.port());
        start_with_fakes();
    }
    TgProxyFakes tg;
};

TEST_F(TgProxyTakeOverEndToEnd, TheAccountsProxyIsTakenOverAsSocks5) {
    const Reply none = invoke("tgproxy_from_zuvelo");
    EXPECT_NE(none.status, 200u) << none.body;
    EXPECT_EQ(none.json()["message"], "Прокси Zuvelo ещё не подключён") << none.body;

    sign_in_through_proxy();
    const Json taken = invoke_ok("tgproxy_from_zuvelo");
    EXPECT_EQ(taken["label"], label_of(socks)) << taken.dump();
    const auto uploads = server.bodies("POST", tgproxy_upload_path);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(Json::parse(uploads[0]["value"].get<std::string>())["url"],
              "socks5h://" + label_of(socks));

    // An account proxy that speaks only HTTP on its port.
    fakes::ConnectProxy http_only;
    ASSERT_EQ(invoke("egress_save", Json{{"proxy", http_only.url()}}.dump()).status, 200u);
    const Reply refused = invoke("tgproxy_from_zuvelo");
    EXPECT_EQ(refused.json()["kind"], "rejected") << refused.body;
    EXPECT_EQ(refused.json()["message"],
              "Прокси Zuvelo не отвечает как SOCKS5 на том же порту. У Proxy6 один порт работает "
              "и как HTTP, и как SOCKS5, а у других продавцов SOCKS5 часто на отдельном порту: "
              "вставьте его вручную")
        << refused.body;
    EXPECT_EQ(server.bodies("POST", tgproxy_upload_path).size(), 1u);
    EXPECT_EQ(invoke_ok("tgproxy_status"), taken);
}

// A proxy that is down, or that drops every connection, is named in the program's own
// Russian by the check and by the save, each phrase once, and nothing is stored.
TEST_F(TgProxyTakeOverEndToEnd, AProxyThatIsDownIsNamedInRussian) {
    sign_in_through_proxy();
    fakes::ClosingListener dropping;
    const struct {
        const char* name;
        std::uint16_t port;
        const char* error;
        const char* telegram_error;
    } cases[] = {
        {"closed port", closed_port(), "Нет соединения через прокси: не удалось подключиться",
         "Telegram недоступен через прокси: не удалось подключиться"},
        {"accepts then closes", dropping.port(), "Прокси не открыл соединение",
         "Telegram недоступен через прокси: соединение оборвалось при чтении ответа"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string down = "socks5://127.0.0.1:" + std::to_string(c.port);
        const Json check = invoke_ok("tgproxy_check", {{"proxy", down}});
        EXPECT_EQ(check["ok"], false) << check.dump();
        EXPECT_EQ(check["error"], c.error) << check.dump();
        EXPECT_EQ(check["telegramError"], c.telegram_error) << check.dump();
        const Reply saved = invoke("tgproxy_save", Json{{"proxy", down}}.dump());
        EXPECT_EQ(saved.status, 400u) << saved.body;
        EXPECT_EQ(saved.json(), (Json{{"kind", "rejected"}, {"message", c.error}})) << saved.body;
        EXPECT_TRUE(server.bodies("POST", tgproxy_upload_path).empty());
        EXPECT_EQ(invoke_ok("tgproxy_status"), nothing);
    }
    EXPECT_GE(dropping.accepted(), 2u) << "the dropping proxy was never asked";
}

}  // namespace
}  // namespace zl::app
