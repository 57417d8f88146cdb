/*
 * Tests the fake HTTP server from the client's side: request logging, route choice, the exact
 * bytes of scripted responses, connection reuse and TLS. Plain HTTP cases write raw request text
 * and compare the raw answer, so framing such as chunk sizes is visible and not hidden by a client
 * library. The wire cases are a parameter table built from small response factories. The TLS cases
 * use a real verifying client that trusts only the run-time CA.
 */
#include "tools/fakes/kit/http_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ssl.hpp>

#include "tools/fakes/kit/compress.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/kit/tests/raw_client.hpp"

namespace zl::fakes {
namespace {

using testing::RawClient;

TEST(HttpServerTest, LogsEveryPartOfTheRequest) {
    HttpServer server;
    server.route("POST", "/form", Response::text(201, "made"));
    RawClient client(server.port());
    // The odd spacing in "t = 2" and the mixed-case header name are deliberate inputs: the cookie
    // must come out trimmed, and the header must be found in lower case. The query is expected
    // undecoded, with %20 left in.
    client.send(
        "POST /form?a=1&b=x%20y HTTP/1.1\r\nHost: h\r\nX-Extra: one\r\n"
        "Cookie: s=1; t = 2\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    const auto answer = client.read_all();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 201 Created\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nmade")) << answer;

    const auto log = server.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/form");
    EXPECT_EQ(log[0].query, "a=1&b=x%20y");
    EXPECT_EQ(log[0].header("x-extra"), "one");
    EXPECT_EQ(log[0].cookie("s"), "1");
    EXPECT_EQ(log[0].cookie("t"), "2");
    EXPECT_EQ(log[0].body, "hello");
    EXPECT_FALSE(log[0].tls);
}

// The exact route is added after the prefix and wins for GET /r/special, while DELETE /r/7 still
// falls to the prefix.
TEST(HttpServerTest, RoutesByMethodAndPrefixLaterFirst) {
    HttpServer server;
    server.route("*", "/r/*", Response::text(200, "prefix"));
    server.route("GET", "/r/special", Response::text(200, "exact"));
    server.route("POST", "/only-post", Response::text(200, "post"));

    const auto body_of = [&](const std::string& request_line) {
        RawClient client(server.port());
        client.send(request_line + "\r\nHost: h\r\nConnection: close\r\n\r\n");
        const auto answer = client.read_all();
        // The search starts at offset 9, just past "HTTP/1.1 ", so it finds the space after the
        // status: "HTTP/1.1 200 OK" is cut to "HTTP/1.1 200".
        return answer.substr(0, answer.find(' ', 9)) + "|" +
               answer.substr(answer.find("\r\n\r\n") + 4);
    };
    EXPECT_EQ(body_of("GET /r/special HTTP/1.1"), "HTTP/1.1 200|exact");
    EXPECT_EQ(body_of("DELETE /r/7 HTTP/1.1"), "HTTP/1.1 200|prefix");
    // A known path with the wrong method counts as not found: 404, not 405.
    EXPECT_EQ(body_of("GET /only-post HTTP/1.1"), "HTTP/1.1 404|not found");
    // Replaces the default 404 for requests that match no route, and can be set while the server
    // is running.
    server.fallback([](const Request& r) { return Response::text(410, "gone " + r.path); });
    EXPECT_EQ(body_of("GET /nowhere HTTP/1.1"), "HTTP/1.1 410|gone /nowhere");
}

struct WireCase {
    const char* name;
    Response response;
    const char* method;
    std::string expected_body_bytes;  // what follows the head on the wire
    std::string expected_head_part;
};

class WireFormTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireFormTest, SendsTheScriptedBytes) {
    const auto& c = GetParam();
    HttpServer server;
    server.route("*", "/x", c.response);
    RawClient client(server.port());
    client.send(std::string(c.method) + " /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    const auto answer = client.read_all();
    const auto split = answer.find("\r\n\r\n");
    // Dropped and raw responses have no head made by the server, so here the expected bytes are
    // the whole answer and expected_head_part is not used.
    if (c.response.drop || c.response.raw) {
        EXPECT_EQ(answer, c.expected_body_bytes);
        return;
    }
    ASSERT_NE(split, std::string::npos) << answer;
    EXPECT_NE(answer.substr(0, split).find(c.expected_head_part), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(split + 4), c.expected_body_bytes);
}

// A body of "abcdefghij" with size 4 goes out as chunks of 4, 4 and 2 bytes, then the closing zero
// chunk. The default drip of zero asks for no pause between chunks.
Response chunked(std::string body, std::size_t size, std::chrono::milliseconds drip = {}) {
    Response r = Response::text(200, std::move(body));
    r.chunked = true;
    r.chunk_size = size;
    r.drip_interval = drip;
    return r;
}

// Asks for 3 bytes per millisecond without chunking, so the head must still announce the full
// length of 10. Only the bytes are compared, not the timing.
Response dripping(std::string body) {
    Response r = Response::text(200, std::move(body));
    r.drip_interval = std::chrono::milliseconds(1);
    r.drip_bytes = 3;
    return r;
}

Response dropped() {
    Response r;
    r.drop = true;
    return r;
}

// The bytes replace the whole response, so a case can send a head that does not fit its body, such
// as a Content-Length of 99 before 5 bytes.
Response raw(std::string bytes) {
    Response r;
    r.raw = std::move(bytes);
    return r;
}

// The test proves that a late answer arrives complete; it does not measure the 20 ms.
Response delayed(std::string body) {
    Response r = Response::text(200, std::move(body));
    r.delay = std::chrono::milliseconds(20);
    return r;
}

// The HEAD case expects the length of the body it does not send. The lambda at the end puts the
// case name into the test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, WireFormTest,
    ::testing::Values(
        WireCase{"plain", Response::text(200, "hello"), "GET", "hello", "Content-Length: 5"},
        WireCase{"head_has_no_body", Response::text(200, "hello"), "HEAD", "", "Content-Length: 5"},
        WireCase{"chunked", chunked("abcdefghij", 4), "GET",
                 "4\r\nabcd\r\n4\r\nefgh\r\n2\r\nij\r\n0\r\n\r\n", "Transfer-Encoding: chunked"},
        WireCase{"chunked_drip", chunked("abcde", 2, std::chrono::milliseconds(1)), "GET",
                 "2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n", "Transfer-Encoding: chunked"},
        WireCase{"drip", dripping("0123456789"), "GET", "0123456789", "Content-Length: 10"},
        WireCase{"delay", delayed("late"), "GET", "late", "Content-Length: 4"},
        WireCase{"drop", dropped(), "GET", "", ""},
        WireCase{"raw", raw("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort"), "GET",
                 "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpServerTest, KeepsConnectionsAlive) {
    HttpServer server;
    server.route("GET", "/a", Response::text(200, "first"));
    server.route("GET", "/b", Response::text(200, "second"));
    RawClient client(server.port());
    client.send("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
    // Waits for the first answer before sending again, so the requests follow one another on the
    // same connection and are not pipelined. HTTP/1.1 keeps it open as the first request has no
    // Connection header.
    client.read_until("first");
    client.send("GET /b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(client.read_all().ends_with("second"));
    EXPECT_EQ(server.connection_count(), 1u);
    EXPECT_EQ(server.request_count(), 2u);
    // Clearing the log also brings request_count() back to zero.
    server.clear_log();
    EXPECT_EQ(server.request_count(), 0u);
}

// A thousand equal letters compress well, so a smaller size shows that work was done. gzip and
// zlib are also known by their first bytes; brotli has no such signature, so only its size is
// checked.
TEST(CompressTest, EncodersMakeTheirFormats) {
    const std::string text(1000, 'a');
    const auto gz = gzip_bytes(text);
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
    EXPECT_LT(gz.size(), text.size());
    EXPECT_EQ(deflate_bytes(text)[0], '\x78');  // zlib header
    EXPECT_LT(brotli_bytes(text).size(), text.size());
}

// TLS with the run-time CA: the certificate names the test hosts and nothing else.
class TlsServerTest : public ::testing::Test {
  protected:
    // Handshake verifying the peer as `name`; true when it succeeds.
    bool handshake_as(const HttpServer& server, const std::string& name) {
        namespace ssl = boost::asio::ssl;
        boost::asio::io_context ioc;
        ssl::context context(ssl::context::tls_client);
        // Trusts just the test CA, so a successful handshake proves that the certificate was
        // issued by it.
        context.add_certificate_authority(boost::asio::buffer(test_ca().ca_pem()));
        context.set_verify_mode(ssl::verify_peer);
        ssl::stream<boost::asio::ip::tcp::socket> stream(ioc, context);
        // The name is used only for this check; the connection itself goes to loopback, so made-up
        // hosts need no DNS.
        stream.set_verify_callback(ssl::host_name_verification(name));
        stream.next_layer().connect({boost::asio::ip::address_v4::loopback(), server.port()});
        boost::system::error_code ec;
        // The error_code overload turns a refused certificate into a result instead of an
        // exception.
        stream.handshake(ssl::stream_base::client, ec);
        if (ec) return false;
        const std::string request = "GET /t HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
        boost::asio::write(stream, boost::asio::buffer(request));
        std::string answer;
        // Reads until the server closes. The end of the stream is itself reported as an error, so
        // ec is not examined.
        boost::asio::read(stream, boost::asio::dynamic_buffer(answer), ec);
        answer_ = answer;
        return true;
    }
    // Answer of the last successful handshake; a failed one leaves it unchanged.
    std::string answer_;
};

TEST_F(TlsServerTest, CertificateCoversTheTestNamesOnly) {
    HttpServer server({.tls = true, .host_names = {"market.test", "10.9.8.7"}});
    server.route("GET", "/t", Response::text(200, "secret"));
    EXPECT_EQ(server.base_url().substr(0, 8), "https://");
    EXPECT_TRUE(handshake_as(server, "market.test"));
    EXPECT_TRUE(answer_.ends_with("secret"));
    EXPECT_TRUE(handshake_as(server, "localhost"));
    EXPECT_TRUE(handshake_as(server, "127.0.0.1"));
    EXPECT_FALSE(handshake_as(server, "other.test"));
    const auto log = server.log();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log[0].tls);
    EXPECT_FALSE(test_ca().ca_file().empty());
}

}  // namespace
}  // namespace zl::fakes
