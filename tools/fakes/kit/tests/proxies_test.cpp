/*
 * Checks two proxy fakes byte by byte over real loopback sockets: one that speaks SOCKS versions 4
 * and 5, and one that takes HTTP CONNECT. The usual path is a handshake sent by hand, its answer
 * compared exactly, then an HTTP request through the tunnel to a small target server, and last a
 * look at what the proxy logged. Reads that must leave the tunnel usable stop at the end of the
 * handshake, while read_all also shows that the proxy hangs up after a refusal.
 */
#include <gtest/gtest.h>

#include "tools/fakes/kit/connect_proxy.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/kit/socks5_server.hpp"
#include "tools/fakes/kit/tests/raw_client.hpp"

namespace zl::fakes {
namespace {

using testing::RawClient;

// Builds a binary string one value at a time, so zero bytes are kept and values above 127, such as
// 0xFF, fit through the cast.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// High byte first, as the handshakes carry ports: 443 gives 1 and 187, since 1 * 256 + 187 = 443.
std::string port_bytes(std::uint16_t port) {
    return bytes({port >> 8, port & 0xFF});
}

// Sends a request through an open tunnel and gives the answer's body.
std::string fetch_through(RawClient& client) {
    // Connection: close makes the target end the stream, which is what lets read_all return.
    client.send("GET /hello HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    const auto answer = client.read_all();
    return answer.substr(answer.find("\r\n\r\n") + 4);
}

// The target is declared before the proxy, so it outlives the proxy when the members are destroyed
// in reverse order.
class Socks5Test : public ::testing::Test {
  protected:
    Socks5Test() { target.route("GET", "/hello", Response::text(200, "through")); }
    HttpServer target;
    Socks5Server socks;
};

TEST_F(Socks5Test, TunnelsEachAddressType) {
    // Only the request by name needs this route. The other two name a loopback address and the
    // target's own port.
    socks.forward("market.test", 443, target.port());
    // The same target asked for as an IPv4 address, a name and an IPv6 address. The 11 is the
    // length of "market.test", which must change with the name.
    const std::string requests[] = {
        bytes({5, 1, 0, 1, 127, 0, 0, 1}) + port_bytes(target.port()),
        bytes({5, 1, 0, 3, 11}) + "market.test" + port_bytes(443),
        bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) +
            port_bytes(target.port()),
    };
    for (const auto& request : requests) {
        RawClient client(socks.port());
        client.send(bytes({5, 1, 0}));
        EXPECT_EQ(client.read(2), bytes({5, 0}));
        client.send(request);
        // Reads just the ten bytes of the reply, so that whatever follows belongs to the tunnel.
        EXPECT_EQ(client.read(10), bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(fetch_through(client), "through");
    }
    const auto log = socks.log();
    // The clients run one after another, so the log entries stand in the order of the requests.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].address_type, 1);
    EXPECT_EQ(log[0].host, "127.0.0.1");
    EXPECT_EQ(log[1].address_type, 3);
    EXPECT_EQ(log[1].host, "market.test");
    EXPECT_EQ(log[1].port, 443);
    EXPECT_EQ(log[2].address_type, 4);
    EXPECT_EQ(log[2].host, "::1");
    EXPECT_EQ(log[2].methods, std::vector<std::uint8_t>{0});
}

TEST_F(Socks5Test, ChecksUsernameAndPassword) {
    socks.script({.credentials = std::make_pair("user", "pass")});
    {
        RawClient client(socks.port());
        // Offers methods 0 and 2; with credentials scripted, the proxy must pick 2 even though 0
        // comes first.
        client.send(bytes({5, 2, 0, 2}));
        EXPECT_EQ(client.read(2), bytes({5, 2}));
        // Each text follows its length, so the 4s must match "user" and "pass"; the wrong password
        // below needs a 5.
        client.send(bytes({1, 4}) + "user" + bytes({4}) + "pass");
        EXPECT_EQ(client.read(2), bytes({1, 0}));
        client.send(bytes({5, 1, 0, 1, 127, 0, 0, 1}) + port_bytes(target.port()));
        EXPECT_EQ(client.read(2), bytes({5, 0}));
    }
    {
        RawClient client(socks.port());
        client.send(bytes({5, 1, 2}));
        EXPECT_EQ(client.read(2), bytes({5, 2}));
        client.send(bytes({1, 4}) + "user" + bytes({5}) + "wrong");
        // Comparing all bytes up to the close proves that nothing follows the rejection.
        EXPECT_EQ(client.read_all(), bytes({1, 1}));
    }
    {
        RawClient client(socks.port());  // offers no way to authenticate
        client.send(bytes({5, 1, 0}));
        EXPECT_EQ(client.read_all(), bytes({5, 0xFF}));
    }
    const auto log = socks.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].username, "user");
    EXPECT_EQ(log[1].password, "wrong");
    // This client was turned away at the greeting, before it could send a name.
    EXPECT_FALSE(log[2].username);
}

// One scripted behaviour and the full byte stream a client should get for it.
struct ScriptCase {
    const char* name;
    Socks5Script script;
    std::string after_greeting;  // what the client reads after sending greeting + request
};

class Socks5ScriptTest : public ::testing::TestWithParam<ScriptCase> {};

// Sends greeting and request without waiting, so the expected bytes hold both answers in a row.
// Port 1 matters only when the script lets the proxy try to connect.
TEST_P(Socks5ScriptTest, AnswersAsScripted) {
    Socks5Server socks;
    socks.script(GetParam().script);
    RawClient client(socks.port());
    client.send(bytes({5, 1, 0}));
    client.send(bytes({5, 1, 0, 3, 9}) + "localhost" + port_bytes(1));
    EXPECT_EQ(client.read_all(), GetParam().after_greeting);
}

// In "not_allowed", 5, 0 answers the greeting and the other ten bytes are the reply with code 2. A
// raw reply replaces those ten entirely, and closing at the request leaves just 5, 0. The lambda
// turns names into test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Scripts, Socks5ScriptTest,
    ::testing::Values(
        ScriptCase{"not_allowed", {.reply_code = 2}, bytes({5, 0, 5, 2, 0, 1, 0, 0, 0, 0, 0, 0})},
        ScriptCase{"domain_reply",
                   {.reply_code = 5, .reply_address_type = 3},
                   bytes({5, 0, 5, 5, 0, 3, 9}) + "localhost" + bytes({0, 0})},
        ScriptCase{"ipv6_reply",
                   {.reply_code = 1, .reply_address_type = 4},
                   bytes({5, 0, 5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0})},
        ScriptCase{"raw_reply", {.raw_reply = bytes({5, 0, 0, 9})}, bytes({5, 0, 5, 0, 0, 9})},
        ScriptCase{"method_override", {.method_reply = 0xFF}, bytes({5, 0xFF})},
        ScriptCase{"close_at_greeting", {.close_at = Socks5Script::CloseAt::Greeting}, ""},
        ScriptCase{"close_at_request", {.close_at = Socks5Script::CloseAt::Request}, bytes({5, 0})},
        // Port 1 on loopback: nothing listens, the tunnel cannot open.
        ScriptCase{"target_refused", {}, bytes({5, 0, 5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Socks5Test, UnroutedNameIsUnreachable) {
    RawClient client(socks.port());
    client.send(bytes({5, 1, 0}));
    client.send(bytes({5, 1, 0, 3, 7}) + "nowhere" + port_bytes(80));
    // Code 4 tells a name without a route from a target that refuses the connection, which gives
    // 5.
    EXPECT_EQ(client.read_all(), bytes({5, 0, 5, 4, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Socks5Test, SpeaksSocks4a) {
    socks.forward("market.test", 80, target.port());
    RawClient client(socks.port());
    client.send(bytes({4, 1}) + port_bytes(80) + bytes({0, 0, 0, 1}) + "me" + bytes({0}) +
                "market.test" + bytes({0}));
    EXPECT_EQ(client.read(8), bytes({0, 0x5A}) + port_bytes(80) + bytes({0, 0, 0, 1}));
    EXPECT_EQ(fetch_through(client), "through");
    const auto log = socks.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].version, 4);
    EXPECT_EQ(log[0].host, "market.test");
    EXPECT_EQ(log[0].username, "me");
}

class ConnectProxyTest : public ::testing::Test {
  protected:
    ConnectProxyTest() {
        target.route("GET", "/hello", Response::text(200, "through"));
        proxy.forward("market.test", 443, target.port());
    }
    // Extra headers go right before the blank line, so each must bring its own line ending.
    std::string connect(const std::string& extra_headers = "") {
        return "CONNECT market.test:443 HTTP/1.1\r\nHost: market.test:443\r\n" + extra_headers +
               "\r\n";
    }
    HttpServer target;
    ConnectProxy proxy;
};

TEST_F(ConnectProxyTest, OpensTunnel) {
    RawClient client(proxy.port());
    client.send(connect());
    // Stops at the end of the headers; RawClient keeps any bytes that arrived beyond them for the
    // next read.
    EXPECT_TRUE(client.read_until("\r\n\r\n").starts_with("HTTP/1.1 200 "));
    EXPECT_EQ(fetch_through(client), "through");
    ASSERT_EQ(proxy.log().size(), 1u);
    EXPECT_EQ(proxy.log()[0].target, "market.test:443");
    EXPECT_EQ(proxy.log()[0].status, 200);
}

TEST_F(ConnectProxyTest, DemandsAuthorization) {
    const auto credentials = basic_authorization("user", "pass");
    // Pins the encoding to a literal, since the helper makes both the scripted value and the one
    // sent.
    EXPECT_EQ(credentials, "Basic dXNlcjpwYXNz");
    proxy.script({.required_authorization = credentials});
    {
        RawClient client(proxy.port());
        client.send(connect());
        const auto answer = client.read_all();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 407 ")) << answer;
        EXPECT_NE(answer.find("Proxy-Authenticate: Basic"), std::string::npos);
    }
    {
        RawClient client(proxy.port());
        client.send(connect("Proxy-Authorization: " + credentials + "\r\n"));
        EXPECT_TRUE(client.read_until("\r\n\r\n").starts_with("HTTP/1.1 200 "));
        EXPECT_EQ(fetch_through(client), "through");
    }
    const auto log = proxy.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].proxy_authorization);
    EXPECT_EQ(log[1].proxy_authorization, credentials);
}

TEST_F(ConnectProxyTest, RefusesAsScriptedOrWhenUnrouted) {
    proxy.script({.refuse_status = 403});
    {
        RawClient client(proxy.port());
        client.send(connect());
        EXPECT_TRUE(client.read_all().starts_with("HTTP/1.1 403 "));
    }
    // An empty script lifts the refusal, so the 502 below comes from the missing route alone.
    proxy.script({});
    RawClient client(proxy.port());
    client.send("CONNECT other.test:443 HTTP/1.1\r\nHost: other.test:443\r\n\r\n");
    EXPECT_TRUE(client.read_all().starts_with("HTTP/1.1 502 "));
}

}  // namespace
}  // namespace zl::fakes
