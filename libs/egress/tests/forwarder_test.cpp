#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <boost/asio.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/http_client.hpp"
#include "core/runtime.hpp"
#include "egress/forwarder.hpp"
#include "egress_fixture.hpp"
#include "tools/fakes/kit/connect_proxy.hpp"
#include "tools/fakes/kit/socks5_server.hpp"
#include "tools/fakes/kit/tests/raw_client.hpp"

namespace zl::egress {
namespace {

namespace asio = boost::asio;
using fakes::testing::RawClient;

constexpr const char* proxy_password = "s3cret-pw";

ProxyAddress loopback_proxy(ProxyScheme scheme, std::uint16_t port,
                            std::optional<Credentials> login = std::nullopt) {
    return {scheme, "127.0.0.1", port, std::move(login)};
}

class Forwarder : public ::testing::Test {
  protected:
    Forwarder() {
        market.route("*", "/", fakes::Response::text(200, "market home"));
        plain.route("*", "/*", [](const fakes::Request& request) {
            return fakes::Response::text(200, "plain " + request.target);
        });
    }

    ~Forwarder() override {
        runtime.shutdown();
        signal.drop_waiters();
    }

    void set_upstream(std::optional<ProxyAddress> proxy) {
        std::lock_guard lock(mutex_);
        upstream_ = std::move(proxy);
    }
    void set_route(std::optional<ProxyAddress> route) {
        std::lock_guard lock(mutex_);
        route_ = std::move(route);
    }

    // Starts the forwarder on 127.0.0.1 (or `any` address) and returns its port.
    std::uint16_t start(bool any_address = false) {
        ForwarderOptions options;
        options.signal = &signal;
        options.account_proxy = [this] {
            std::lock_guard lock(mutex_);
            return upstream_;
        };
        options.telegram_route = [this] {
            std::lock_guard lock(mutex_);
            return route_;
        };
        options.direct_target = [this](std::string_view, std::uint16_t) {
            return std::optional(
                asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), telegram_site.port()));
        };
        auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(runtime.executor());
        const asio::ip::tcp::endpoint where(
            any_address ? asio::ip::address(asio::ip::address_v4::any())
                        : asio::ip::address(asio::ip::address_v4::loopback()),
            0);
        acceptor->open(where.protocol());
        acceptor->bind(where);
        acceptor->listen();
        const auto port = acceptor->local_endpoint().port();
        auto forwarder = std::make_shared<LocalForwarder>(runtime, std::move(options));
        core::spawn(runtime, LocalForwarder::serve(std::move(forwarder), std::move(acceptor)));
        return port;
    }

    core::HttpClient client_through(std::uint16_t port) {
        core::HttpClientOptions options;
        options.proxy = *core::HttpProxy::parse("http://127.0.0.1:" + std::to_string(port));
        options.ca_file = fakes::test_ca().ca_file();
        options.timeout = std::chrono::seconds(10);
        auto built = core::HttpClient::build(std::move(options));
        if (!built) throw std::runtime_error(built.error().describe());
        return std::move(built).value();
    }

    fakes::HttpServer market{fakes::ServerOptions{true, {}}};
    fakes::HttpServer plain;
    fakes::HttpServer telegram_site;
    fakes::Socks5Server socks;
    ChangeSignal signal;
    core::VirtualClock clock;
    std::mutex mutex_;
    std::optional<ProxyAddress> upstream_;
    std::optional<ProxyAddress> route_;
    // Last, so it goes first: the forwarder's tasks end before what they use.
    core::Runtime runtime{clock};
};

TEST_F(Forwarder, ConnectGoesThroughTheSocksUpstream) {
    set_upstream(loopback_proxy(ProxyScheme::Socks5h, socks.port()));
    const auto port = start();
    const auto answer = client_through(port).send(core::HttpRequest::get(market.url("/")));
    ASSERT_TRUE(answer.ok()) << answer.error().describe();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "market home");
    const auto tunnels = socks.log();
    ASSERT_EQ(tunnels.size(), 1u);
    EXPECT_EQ(tunnels[0].host, "127.0.0.1");
    EXPECT_EQ(tunnels[0].port, market.port());
    EXPECT_EQ(tunnels[0].reply, 0);
}

TEST_F(Forwarder, ConnectGoesThroughTheHttpUpstreamWithItsLogin) {
    fakes::ConnectProxy http;
    http.script({.required_authorization = fakes::basic_authorization("user", proxy_password)});
    set_upstream(
        loopback_proxy(ProxyScheme::Http, http.port(), Credentials{"user", proxy_password}));
    const auto port = start();
    const auto answer = client_through(port).send(core::HttpRequest::get(market.url("/")));
    ASSERT_TRUE(answer.ok()) << answer.error().describe();
    EXPECT_EQ(answer->status, 200);
    const auto log = http.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "127.0.0.1:" + std::to_string(market.port()));
    EXPECT_EQ(log[0].status, 200);
}

TEST_F(Forwarder, PlainHttpIsSentInOriginFormWithoutProxyFields) {
    set_upstream(loopback_proxy(ProxyScheme::Socks5, socks.port()));
    const auto port = start();
    auto request = core::HttpRequest::get(plain.url("/page?x=1"));
    const auto answer = client_through(port).send(request);
    ASSERT_TRUE(answer.ok()) << answer.error().describe();
    EXPECT_EQ(answer->body, "plain /page?x=1");
    const auto seen = plain.log();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/page?x=1");
    EXPECT_FALSE(seen[0].header("Proxy-Connection").has_value());
    EXPECT_EQ(socks.log().size(), 1u);
}

TEST_F(Forwarder, NothingGoesOutWithoutAnAccountProxy) {
    const auto port = start();
    RawClient raw(port);
    raw.send("CONNECT 127.0.0.1:" + std::to_string(market.port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(raw.read_until("\r\n").starts_with("HTTP/1.1 502 Bad Gateway"));
    const auto answer = client_through(port).send(core::HttpRequest::get(plain.url("/")));
    ASSERT_TRUE(answer.ok()) << answer.error().describe();
    EXPECT_EQ(answer->status, 502);
    EXPECT_EQ(market.connection_count(), 0u);
    EXPECT_EQ(plain.connection_count(), 0u);
}

TEST_F(Forwarder, FailedUpstreamAnswersBadGateway) {
    const testing::RefusingPort refusing;
    set_upstream(loopback_proxy(ProxyScheme::Socks5h, refusing.port()));
    const auto port = start();
    RawClient raw(port);
    raw.send("CONNECT 127.0.0.1:" + std::to_string(market.port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(raw.read_until("\r\n").starts_with("HTTP/1.1 502 Bad Gateway"));
}

struct TelegramCase {
    const char* name;
    std::string request;
    std::string status_line;
};

class ForwarderTelegram : public Forwarder, public ::testing::WithParamInterface<TelegramCase> {};

TEST_P(ForwarderTelegram, TelegramHostsNeverUseTheAccountProxy) {
    const auto& item = GetParam();
    set_upstream(loopback_proxy(ProxyScheme::Socks5h, socks.port()));
    const auto port = start();
    RawClient raw(port);
    raw.send(item.request);
    EXPECT_EQ(raw.read_until("\r\n"), item.status_line + "\r\n");
    EXPECT_TRUE(socks.log().empty()) << "went through the account's proxy";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForwarderTelegram,
    ::testing::Values(
        TelegramCase{"other_port", "CONNECT t.me:8443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        TelegramCase{"subdomain_other_port", "CONNECT web.Telegram.org.:80 HTTP/1.1\r\n\r\n",
                     "HTTP/1.1 403 Forbidden"},
        TelegramCase{"plain_http",
                     "GET http://fragment.com/ HTTP/1.1\r\nHost: fragment.com\r\n\r\n",
                     "HTTP/1.1 403 Forbidden"},
        TelegramCase{"direct_without_route", "CONNECT web.telegram.org:443 HTTP/1.1\r\n\r\n",
                     "HTTP/1.1 200 Connection Established"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Forwarder, DirectTelegramTunnelCarriesBytes) {
    telegram_site.route("GET", "/", fakes::Response::text(200, "telegram web"));
    const auto port = start();
    RawClient raw(port);
    raw.send("CONNECT t.me:443 HTTP/1.1\r\n\r\n");
    ASSERT_EQ(raw.read_until("\r\n\r\n"), "HTTP/1.1 200 Connection Established\r\n\r\n");
    raw.send("GET / HTTP/1.1\r\nHost: t.me\r\nConnection: close\r\n\r\n");
    EXPECT_NE(raw.read_all().find("telegram web"), std::string::npos);
}

TEST_F(Forwarder, TelegramRouteGetsTheNameUnchangedOnPort443) {
    fakes::Socks5Server route;
    route.forward("T.Me.", 443, telegram_site.port());
    telegram_site.route("GET", "/", fakes::Response::text(200, "via route"));
    set_route(ProxyAddress{ProxyScheme::Socks5h, "127.0.0.1", route.port(),
                           Credentials{"tg", proxy_password}});
    route.script({.credentials = std::pair{std::string("tg"), std::string(proxy_password)}});
    const auto port = start();
    RawClient raw(port);
    raw.send("CONNECT T.Me.:443 HTTP/1.1\r\n\r\n");
    ASSERT_EQ(raw.read_until("\r\n\r\n"), "HTTP/1.1 200 Connection Established\r\n\r\n");
    raw.send("GET / HTTP/1.1\r\nHost: t.me\r\nConnection: close\r\n\r\n");
    EXPECT_NE(raw.read_all().find("via route"), std::string::npos);
    const auto log = route.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].host, "T.Me.");
    EXPECT_EQ(log[0].port, 443);
    EXPECT_EQ(log[0].address_type, 3);
    EXPECT_EQ(log[0].username, "tg");
}

TEST_F(Forwarder, SilentTelegramRouteIsAnsweredBadGatewayAfterFifteenSeconds) {
    testing::SilentListener silent;
    set_route(ProxyAddress{ProxyScheme::Socks5h, "127.0.0.1", silent.port(), std::nullopt});
    const auto port = start();
    RawClient raw(port);
    raw.send("CONNECT fragment.com:443 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(clock.wait_for_waiters(1));
    clock.advance(std::chrono::seconds(14));
    EXPECT_GE(clock.waiter_count(), 1u) << "the attempt ended before 15 s";
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(raw.read_until("\r\n"), "HTTP/1.1 502 Bad Gateway\r\n");
}

TEST_F(Forwarder, ChangeSignalEndsTunnelsOpenedBeforeIt) {
    set_upstream(loopback_proxy(ProxyScheme::Socks5h, socks.port()));
    const auto port = start();
    const std::string connect =
        "CONNECT 127.0.0.1:" + std::to_string(plain.port()) + " HTTP/1.1\r\n\r\n";
    const std::string get = "GET /alive HTTP/1.1\r\nHost: x\r\n\r\n";

    RawClient old_tunnel(port);
    old_tunnel.send(connect);
    ASSERT_EQ(old_tunnel.read_until("\r\n\r\n"), "HTTP/1.1 200 Connection Established\r\n\r\n");
    old_tunnel.send(get);
    ASSERT_NE(old_tunnel.read_until("plain /alive"), "");

    signal.give();
    EXPECT_EQ(old_tunnel.read_all(), "") << "the tunnel outlived the change";

    RawClient new_tunnel(port);
    new_tunnel.send(connect);
    ASSERT_EQ(new_tunnel.read_until("\r\n\r\n"), "HTTP/1.1 200 Connection Established\r\n\r\n");
    new_tunnel.send(get);
    EXPECT_NE(new_tunnel.read_until("plain /alive"), "");
}

// Where the machine has an address besides loopback, a client coming from it is turned
// away without a word, even when the forwarder listens on every address.
TEST_F(Forwarder, ClientFromAnotherAddressIsRefused) {
    std::optional<asio::ip::address_v4> outside;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (auto* item = list; item != nullptr && !outside; item = item->ifa_next) {
            if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
            const asio::ip::address_v4 address(ntohl(in->sin_addr.s_addr));
            if (!address.is_loopback()) outside = address;
        }
        freeifaddrs(list);
    }
    if (!outside) GTEST_SKIP() << "no address besides loopback";
    set_upstream(loopback_proxy(ProxyScheme::Socks5h, socks.port()));
    const auto port = start(true);

    asio::io_context ioc;
    asio::ip::tcp::socket socket(ioc);
    socket.open(asio::ip::tcp::v4());
    socket.bind({*outside, 0});
    socket.connect({*outside, port});
    const std::string request =
        "CONNECT 127.0.0.1:" + std::to_string(plain.port()) + " HTTP/1.1\r\n\r\n";
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(request), ec);
    std::string reply;
    asio::read(socket, asio::dynamic_buffer(reply), ec);
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(socks.log().empty());
}

TEST(ForwarderRules, OnlyLoopbackClientsAreAccepted) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},    {"127.255.0.9", true},
        {"::1", true},          {"::ffff:127.0.0.1", true},
        {"10.0.0.1", false},    {"192.168.1.20", false},
        {"0.0.0.0", false},     {"::ffff:10.0.0.1", false},
        {"2001:db8::1", false}, {"::", false},
    };
    for (const auto& [text, loopback] : cases) {
        EXPECT_EQ(is_loopback_client(asio::ip::make_address(text)), loopback) << text;
    }
}

TEST(ForwarderRules, TelegramHostsMatchWholeLabels) {
    const std::vector<std::string> domains(telegram_web_domains().begin(),
                                           telegram_web_domains().end());
    const std::pair<const char*, bool> cases[] = {
        {"t.me", true},
        {"T.ME", true},
        {"t.me...", true},
        {"web.telegram.org", true},
        {"a.b.telesco.pe", true},
        {"fragment.com.", true},
        {"telegram.me", true},
        {"nott.me", false},
        {"t.me.evil.com", false},
        {"telegram.org.ru", false},
        {"me", false},
        {"", false},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(is_telegram_host(host, domains), expected) << host;
    }
}

TEST(ForwarderSlots, ChangesGiveTheSignalOnlyWhenTheValueChanges) {
    auto& signal = proxy_change_signal();
    const ProxyAddress route{ProxyScheme::Socks5h, "1.2.3.4", 1080, Credentials{"a", "b"}};
    set_telegram_proxy_route(std::nullopt);
    const auto start = signal.generation();

    EXPECT_FALSE(set_telegram_proxy_route(std::nullopt)) << "clearing nothing";
    EXPECT_EQ(signal.generation(), start);
    EXPECT_TRUE(set_telegram_proxy_route(route));
    EXPECT_FALSE(set_telegram_proxy_route(route)) << "the same route again";
    EXPECT_EQ(signal.generation(), start + 1);
    auto other_password = route;
    other_password.credentials->password = "c";
    EXPECT_TRUE(set_telegram_proxy_route(other_password));
    EXPECT_EQ(get_telegram_proxy_route(), other_password);
    EXPECT_TRUE(set_telegram_proxy_route(std::nullopt));
    EXPECT_EQ(signal.generation(), start + 3);

    set_account_proxy(std::nullopt);
    EXPECT_FALSE(usable_proxy_url().has_value());
    EXPECT_TRUE(set_account_proxy(route));
    EXPECT_EQ(usable_proxy_url(), "socks5h://a:b@1.2.3.4:1080");
    EXPECT_TRUE(set_account_proxy(std::nullopt));
}

TEST(ForwarderStartup, AddressFollowsTheBoundPort) {
    core::VirtualClock clock;
    core::Runtime runtime(clock);
    if (!local_forwarder_port()) {
        EXPECT_EQ(local_proxy_address(), "http://127.0.0.1:9");
        EXPECT_EQ(local_proxy_url(), "http://127.0.0.1:9");
    }
    ASSERT_TRUE(start_local_forwarder(runtime));
    const auto port = local_forwarder_port();
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(local_proxy_address(), "http://127.0.0.1:" + std::to_string(*port));
    EXPECT_EQ(local_proxy_url(), local_proxy_address());
}

// Real peers from the distribution. Each must be what carries the request: with a wrong
// password or once it has stopped, nothing gets through.
TEST_F(Forwarder, RealMicrosocksCarriesTheTunnelOnlyWithItsLogin) {
    ZL_START_MICROSOCKS(peer, "user", proxy_password);
    const auto port = start();
    auto through = [&](const char* secret) {
        set_upstream(loopback_proxy(ProxyScheme::Socks5h, peer_port, Credentials{"user", secret}));
        return client_through(port).send(core::HttpRequest::get(market.url("/")));
    };
    const auto answer = through(proxy_password);
    ASSERT_TRUE(answer.ok()) << answer.error().describe();
    EXPECT_EQ(answer->body, "market home");
    const auto reached = market.log().size();

    EXPECT_FALSE(through("wrong-pw").ok()) << "a wrong password gets through";
    peer.stop();
    EXPECT_FALSE(through(proxy_password).ok()) << "a stopped proxy carries something";
    EXPECT_EQ(market.log().size(), reached);
}

TEST_F(Forwarder, RealTinyproxyCarriesConnectAndPlainHttpOnlyWithItsLogin) {
    ZL_START_TINYPROXY(peer, "user", proxy_password);
    const auto port = start();
    auto via = [&](const char* secret) {
        set_upstream(loopback_proxy(ProxyScheme::Http, peer_port, Credentials{"user", secret}));
        return client_through(port);
    };
    auto client = via(proxy_password);
    const auto tls = client.send(core::HttpRequest::get(market.url("/")));
    ASSERT_TRUE(tls.ok()) << tls.error().describe();
    EXPECT_EQ(tls->body, "market home");
    const auto http = client.send(core::HttpRequest::get(plain.url("/via-tinyproxy")));
    ASSERT_TRUE(http.ok()) << http.error().describe();
    EXPECT_EQ(http->body, "plain /via-tinyproxy");
    ASSERT_EQ(plain.log().size(), 1u);
    EXPECT_FALSE(plain.log()[0].header("Proxy-Authorization").has_value());
    const auto reached = market.log().size();

    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped proxy" : "wrong password");
        if (stopped) peer.stop();
        auto refused = via(stopped ? proxy_password : "wrong-pw");
        const auto connect = refused.send(core::HttpRequest::get(market.url("/")));
        EXPECT_FALSE(connect.ok() && connect->status == 200) << connect->body;
        const auto forwarded = refused.send(core::HttpRequest::get(plain.url("/refused")));
        EXPECT_FALSE(forwarded.ok() && forwarded->status == 200) << forwarded->body;
    }
    EXPECT_EQ(market.log().size(), reached);
    EXPECT_EQ(plain.log().size(), 1u);
}

}  // namespace
}  // namespace zl::egress
