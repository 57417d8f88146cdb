#include "core/http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

#include "core/tests/http_fixture.hpp"
#include "tools/fakes/kit/compress.hpp"
#include "tools/fakes/kit/connect_proxy.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/kit/socks5_server.hpp"

namespace zl::core {
namespace {

using fakes::Request;
using fakes::Response;
using testing::expect_no_address;
using testing::test_client;
using namespace std::chrono_literals;

// ---- answers decoded ----

struct DecodeCase {
    const char* name;
    Response response;
    std::string expected_text;
};

Response with_encoding(std::string body, const char* encoding) {
    return Response::text(200, std::move(body), "text/plain; charset=utf-8")
        .with_header("Content-Encoding", encoding);
}

Response chunked_drip(std::string body) {
    Response r = Response::text(200, std::move(body));
    r.chunked = true;
    r.chunk_size = 3;
    r.drip_interval = 1ms;
    return r;
}

class HttpDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HttpDecodeTest, GivesTheBodyAsText) {
    fakes::HttpServer server;
    server.route("GET", "/", GetParam().response);
    auto answer = test_client().send(HttpRequest::get(server.url("/")));
    ASSERT_TRUE(answer) << answer.error().describe();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->text(), GetParam().expected_text);
    const auto accepted = server.log().at(0).header("Accept-Encoding").value_or("");
    EXPECT_NE(accepted.find("gzip"), std::string::npos) << accepted;
    EXPECT_NE(accepted.find("br"), std::string::npos) << accepted;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpDecodeTest,
    ::testing::Values(
        DecodeCase{"utf8_by_default", Response::text(200, "Привет", "text/html"), "Привет"},
        DecodeCase{
            "windows_1251",
            Response::text(200, "\xcf\xf0\xe8\xe2\xe5\xf2", "text/html; charset=windows-1251"),
            "Привет"},
        DecodeCase{
            "quoted_upper_case_charset",
            Response::text(200, "\xcf\xf0\xe8\xe2\xe5\xf2", "text/html; Charset=\"WINDOWS-1251\""),
            "Привет"},
        DecodeCase{"gzip", with_encoding(fakes::gzip_bytes("сжато gzip"), "gzip"), "сжато gzip"},
        DecodeCase{"brotli", with_encoding(fakes::brotli_bytes("сжато br"), "br"), "сжато br"},
        DecodeCase{"deflate", with_encoding(fakes::deflate_bytes("сжато deflate"), "deflate"),
                   "сжато deflate"},
        DecodeCase{"chunked_drip", chunked_drip("по кусочкам"), "по кусочкам"},
        DecodeCase{"bom_dropped", Response::text(200, "\xEF\xBB\xBFтекст", "text/plain"), "текст"},
        DecodeCase{"malformed_replaced",
                   Response::text(200,
                                  "a\xFF"
                                  "b",
                                  "text/plain"),
                   "a\xEF\xBF\xBD"
                   "b"},
        DecodeCase{"unknown_charset_as_utf8",
                   Response::text(200, "plain ё", "text/plain; charset=x-no-such"), "plain ё"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failures ----

// Every fake a failure case may need, with the routes they use.
struct Fakes {
    Fakes() {
        Response slow = Response::text(200, "late");
        slow.delay = 5s;
        http.route("GET", "/slow", slow);
        Response drip = Response::text(200, std::string(100, 'd'));
        drip.drip_interval = 50ms;
        http.route("GET", "/drip", drip);
        http.route("GET", "/big", Response::text(200, std::string(10000, 'b')));
        http.route("GET", "/bomb",
                   with_encoding(fakes::gzip_bytes(std::string(1 << 20, '0')), "gzip"));
        http.route("GET", "/bad-gzip", with_encoding("this is not gzip", "gzip"));
        Response drop;
        drop.drop = true;
        http.route("GET", "/drop", drop);
        https.route("GET", "/ok", Response::text(200, "ok"));
        socks.forward("market.test", 443, https.port());
        proxy.forward("market.test", 443, https.port());
        // A port nothing listens on: taken from a server that is gone.
        closed_port = fakes::HttpServer().port();
    }

    std::vector<std::string> addresses() const {
        std::vector<std::string> words = {"127.0.0.1", "localhost", "market.test", "other.test"};
        for (auto port : {http.port(), https.port(), socks.port(), proxy.port(), closed_port}) {
            words.push_back(std::to_string(port));
        }
        return words;
    }

    HttpClient through(const std::string& proxy_url) const {
        return test_client({.proxy = *HttpProxy::parse(proxy_url), .timeout = 10s});
    }

    fakes::HttpServer http;
    fakes::HttpServer https{{.tls = true, .host_names = {"market.test"}}};
    fakes::Socks5Server socks;
    fakes::ConnectProxy proxy;
    std::uint16_t closed_port = 0;
};

struct FailureCase {
    const char* name;
    HttpErrorKind kind;
    bool connecting;
    std::function<Result<HttpResponse, HttpError>(Fakes&)> run;
};

class HttpFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HttpFailureTest, ClassifiesWithoutNamingTheAddress) {
    Fakes fakes;
    auto answer = GetParam().run(fakes);
    ASSERT_FALSE(answer) << "status " << answer->status;
    const auto& error = answer.error();
    EXPECT_EQ(error.kind, GetParam().kind) << error.describe();
    EXPECT_EQ(error.connecting, GetParam().connecting) << error.describe();
    EXPECT_FALSE(error.message.empty());
    expect_no_address(error, fakes.addresses());
}

const std::string market = "https://market.test/ok";

INSTANTIATE_TEST_SUITE_P(
    Failures, HttpFailureTest,
    ::testing::Values(
        FailureCase{
            "timeout_waiting_for_answer", HttpErrorKind::Timeout, false,
            [](Fakes& f) {
                return test_client({.timeout = 200ms}).send(HttpRequest::get(f.http.url("/slow")));
            }},
        FailureCase{"timeout_in_slow_body", HttpErrorKind::Timeout, false,
                    [](Fakes& f) {
                        auto request = HttpRequest::get(f.http.url("/drip"));
                        request.timeout = 200ms;
                        return test_client().send(request);
                    }},
        FailureCase{"connection_refused", HttpErrorKind::Connect, true,
                    [](Fakes& f) {
                        return test_client().send(HttpRequest::get(
                            "http://127.0.0.1:" + std::to_string(f.closed_port) + "/"));
                    }},
        FailureCase{"proxy_unreachable", HttpErrorKind::Connect, true,
                    [](Fakes& f) {
                        return f.through("socks5h://127.0.0.1:" + std::to_string(f.closed_port))
                            .send(HttpRequest::get(market));
                    }},
        FailureCase{"connect_proxy_refuses", HttpErrorKind::ProxyRefused, true,
                    [](Fakes& f) {
                        f.proxy.script({.refuse_status = 403});
                        return f.through(f.proxy.url()).send(HttpRequest::get(market));
                    }},
        FailureCase{"connect_proxy_auth_rejected", HttpErrorKind::ProxyAuth, true,
                    [](Fakes& f) {
                        f.proxy.script(
                            {.required_authorization = fakes::basic_authorization("user", "pass")});
                        const auto url =
                            "http://user:wrong@127.0.0.1:" + std::to_string(f.proxy.port());
                        return f.through(url).send(HttpRequest::get(market));
                    }},
        FailureCase{"socks_auth_rejected", HttpErrorKind::ProxyAuth, true,
                    [](Fakes& f) {
                        f.socks.script({.credentials = std::make_pair("user", "pass")});
                        const auto url =
                            "socks5h://user:wrong@127.0.0.1:" + std::to_string(f.socks.port());
                        return f.through(url).send(HttpRequest::get(market));
                    }},
        FailureCase{"socks_no_acceptable_method", HttpErrorKind::ProxyAuth, true,
                    [](Fakes& f) {
                        f.socks.script({.method_reply = 0xFF});
                        return f.through(f.socks.url()).send(HttpRequest::get(market));
                    }},
        FailureCase{"socks_not_allowed", HttpErrorKind::ProxyRefused, true,
                    [](Fakes& f) {
                        f.socks.script({.reply_code = 2});
                        return f.through(f.socks.url()).send(HttpRequest::get(market));
                    }},
        FailureCase{"socks_closes_early", HttpErrorKind::Tunnel, true,
                    [](Fakes& f) {
                        f.socks.script({.close_at = fakes::Socks5Script::CloseAt::Request});
                        return f.through(f.socks.url()).send(HttpRequest::get(market));
                    }},
        FailureCase{"tls_name_mismatch", HttpErrorKind::Tls, true,
                    [](Fakes& f) {
                        return test_client({.connect_to = {"other.test:443:127.0.0.1:" +
                                                           std::to_string(f.https.port())}})
                            .send(HttpRequest::get("https://other.test/ok"));
                    }},
        FailureCase{"body_over_cap", HttpErrorKind::BodyTooLarge, false,
                    [](Fakes& f) {
                        return test_client({.max_body_bytes = 1000})
                            .send(HttpRequest::get(f.http.url("/big")));
                    }},
        FailureCase{"decoded_body_over_cap", HttpErrorKind::BodyTooLarge, false,
                    [](Fakes& f) {
                        auto request = HttpRequest::get(f.http.url("/bomb"));
                        request.max_body_bytes = 100000;
                        return test_client().send(request);
                    }},
        FailureCase{
            "dropped_connection", HttpErrorKind::Other, false,
            [](Fakes& f) { return test_client().send(HttpRequest::get(f.http.url("/drop"))); }},
        FailureCase{
            "undecodable_body", HttpErrorKind::Decode, false,
            [](Fakes& f) { return test_client().send(HttpRequest::get(f.http.url("/bad-gzip"))); }},
        FailureCase{
            "http_refused_by_https_only", HttpErrorKind::InvalidRequest, false,
            [](Fakes& f) {
                return test_client({.https_only = true}).send(HttpRequest::get(f.http.url("/big")));
            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientTest, RefusesControlCharactersBeforeSending) {
    fakes::HttpServer server;
    const std::vector<HttpHeader> bad = {
        {"X-Value", "a\r\nInjected: 1"},
        {"X-Value", "a\nb"},
        {"X-Value", std::string("a\0b", 3)},
        {"X-Value", "del\x7f"},
        {"Bad Name", "v"},
        {"Bad:Name", "v"},
        {"", "v"},
        {"X-Name\r\nInjected", "v"},
    };
    for (const auto& header : bad) {
        auto request = HttpRequest::get(server.url("/"));
        request.headers.push_back(header);
        auto answer = test_client().send(request);
        ASSERT_FALSE(answer) << header.name;
        EXPECT_EQ(answer.error().kind, HttpErrorKind::InvalidRequest);
        EXPECT_EQ(answer.error().describe().find("Injected"), std::string::npos);
    }
    auto bad_agent = HttpClient::build({.user_agent = "agent\r\n"});
    ASSERT_FALSE(bad_agent);
    EXPECT_EQ(bad_agent.error().kind, HttpErrorKind::InvalidRequest);
    EXPECT_FALSE(HttpClient::build({.default_headers = {{"X", std::string("a\0b", 3)}}}));
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(server.connection_count(), 0u);
}

// ---- what goes out ----

TEST(HttpClientTest, SendsDefaultsThenRequestHeadersAndBodies) {
    fakes::HttpServer server;
    server.route("*", "/echo", Response::text(200, "ok"));
    const auto client = test_client({
        .user_agent = "zl-test/1",
        .default_headers = {{"Accept", "*/*"}, {"Accept-Language", "ru-RU"}},
    });

    auto form = HttpRequest::post(server.url("/echo"));
    form.header("Accept-Language", "en").header("X-Empty", "").header("X-Token", "t0k", true);
    form.form({{"a b", "x&y"}, {"ключ", "з"}, {"star*-._", "~"}});
    ASSERT_TRUE(client.send(form));

    auto json = HttpRequest::post(server.url("/echo")).json(R"({"a":1})");
    ASSERT_TRUE(client.send(json));
    auto raw = HttpRequest::post(server.url("/echo"));
    raw.body = "bytes";
    ASSERT_TRUE(client.send(raw));
    auto put = HttpRequest::get(server.url("/echo"));
    put.method = HttpMethod::Put;
    put.body = "new";
    ASSERT_TRUE(client.send(put));
    auto del = HttpRequest::get(server.url("/echo"));
    del.method = HttpMethod::Delete;
    ASSERT_TRUE(client.send(del));
    auto head = client.send(HttpRequest::head(server.url("/echo")));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());

    const auto log = server.log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].header("User-Agent"), "zl-test/1");
    EXPECT_EQ(log[0].header("Accept"), "*/*");
    EXPECT_EQ(log[0].header("Accept-Language"), "en");
    EXPECT_EQ(log[0].header("X-Empty"), "");
    EXPECT_EQ(log[0].header("X-Token"), "t0k");
    EXPECT_FALSE(log[0].header("Expect"));
    EXPECT_EQ(log[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(log[0].body, "a+b=x%26y&%D0%BA%D0%BB%D1%8E%D1%87=%D0%B7&star*-._=%7E");
    EXPECT_EQ(log[1].header("Content-Type"), "application/json");
    EXPECT_EQ(log[1].body, R"({"a":1})");
    EXPECT_FALSE(log[2].header("Content-Type"));
    EXPECT_EQ(log[2].body, "bytes");
    EXPECT_EQ(log[3].method, "PUT");
    EXPECT_EQ(log[3].body, "new");
    EXPECT_EQ(log[4].method, "DELETE");
    EXPECT_EQ(log[5].method, "HEAD");
}

// ---- writing requests go out once ----

// A writing request on a kept connection that the peer reads and then closes unanswered:
// one copy reaches the peer, and the caller hears the same failure as on a new connection.
struct SendOnceCase {
    const char* name;
    HttpMethod method;
    std::optional<std::string> body;
    bool tls;
};

class HttpSendOnceTest : public ::testing::TestWithParam<SendOnceCase> {};

HttpRequest writing_request(const SendOnceCase& c, std::string url) {
    HttpRequest request = HttpRequest::get(std::move(url));
    request.method = c.method;
    request.body = c.body;
    return request;
}

TEST_P(HttpSendOnceTest, ADroppedAnswerIsNotSentAgain) {
    fakes::HttpServer server({.tls = GetParam().tls});
    server.route("GET", "/page", Response::text(200, "page"));
    Response drop;
    drop.drop = true;
    server.route("*", "/act", drop);
    const auto client = test_client();

    // The same request alone on a new connection: what "no answer" looks like.
    auto alone = test_client().send(writing_request(GetParam(), server.url("/act")));
    ASSERT_FALSE(alone);
    server.clear_log();

    ASSERT_TRUE(client.send(HttpRequest::get(server.url("/page"))));
    auto answer = client.send(writing_request(GetParam(), server.url("/act")));
    ASSERT_FALSE(answer) << "status " << answer->status;
    EXPECT_EQ(answer.error().kind, alone.error().kind) << answer.error().describe();
    EXPECT_EQ(answer.error().message, alone.error().message);
    EXPECT_EQ(answer.error().connecting, false);

    const auto log = server.log();
    const auto acts =
        std::count_if(log.begin(), log.end(), [](const Request& r) { return r.path == "/act"; });
    EXPECT_EQ(acts, 1) << "the peer got the request more than once";
    if (GetParam().body) {
        EXPECT_EQ(log.back().body, *GetParam().body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, HttpSendOnceTest,
    ::testing::Values(SendOnceCase{"form_post", HttpMethod::Post, "a=1&b=2", false},
                      SendOnceCase{"empty_post", HttpMethod::Post, std::nullopt, false},
                      SendOnceCase{"post_over_tls", HttpMethod::Post, R"({"x":1})", true},
                      SendOnceCase{"large_post", HttpMethod::Post, std::string(300000, 'p'), false},
                      SendOnceCase{"put", HttpMethod::Put, "new", false},
                      SendOnceCase{"bodiless_delete", HttpMethod::Delete, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A page read on a kept connection that the peer closes unanswered is sent once more, on
// a new connection, and answers: only a request that writes is never sent twice.
TEST(HttpClientTest, APageReadOnADeadKeptConnectionIsSentOnceMore) {
    fakes::HttpServer server;
    server.route("GET", "/page", Response::text(200, "page"));
    std::atomic<int> reads{0};
    server.route("GET", "/again", [&reads](const Request&) {
        if (reads++ > 0) return Response::text(200, "again");
        Response drop;
        drop.drop = true;
        return drop;
    });
    const auto client = test_client();
    ASSERT_TRUE(client.send(HttpRequest::get(server.url("/page"))));
    const auto answer = client.send(HttpRequest::get(server.url("/again")));
    ASSERT_TRUE(answer) << answer.error().describe();
    EXPECT_EQ(answer->body, "again");
    EXPECT_EQ(reads.load(), 2);
    EXPECT_EQ(server.connection_count(), 2u);
}

TEST(HttpClientTest, PageReadsAndWritesKeepTheirConnection) {
    fakes::HttpServer server;
    server.route("*", "/", Response::text(200, "ok"));
    const auto client = test_client();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(client.send(HttpRequest::get(server.url("/"))));
        auto post = HttpRequest::post(server.url("/"));
        post.body = "n=" + std::to_string(i);
        ASSERT_TRUE(client.send(post));
    }
    EXPECT_EQ(server.connection_count(), 1u);
    EXPECT_EQ(server.log().back().body, "n=2");
}

// ---- redirects ----

class HttpRedirectTest : public ::testing::Test {
  protected:
    HttpRedirectTest() {
        a.route("*", "/see-other", Response::redirect(303, "/landed"));
        a.route("*", "/temporary", Response::redirect(307, "landed?x=1"));
        a.route("*", "/found", Response::redirect(302, "/landed"));
        a.route("*", "/away", Response::redirect(302, b.url("/landed")));
        a.route("*", "/landed", Response::text(200, "here"));
        b.route("*", "/landed", Response::text(200, "there"));
    }
    HttpClient following() const {
        return test_client({.redirect_policy = redirect_limit(5, "too many")});
    }
    fakes::HttpServer a;
    fakes::HttpServer b;
};

TEST_F(HttpRedirectTest, RewritesMethodByStatus) {
    const auto client = following();
    struct Case {
        const char* path;
        const char* method_after;
        const char* body_after;
    };
    for (const auto& c : {Case{"/see-other", "GET", ""}, Case{"/found", "GET", ""},
                          Case{"/temporary", "POST", "payload"}}) {
        a.clear_log();
        auto request = HttpRequest::post(a.url(c.path)).json("payload");
        auto answer = client.send(request);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->body, "here");
        const auto log = a.log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].method, c.method_after) << c.path;
        EXPECT_EQ(log[1].body, c.body_after) << c.path;
    }
    auto answer = client.send(HttpRequest::get(a.url("/temporary")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->url, a.url("/landed?x=1"));
}

TEST_F(HttpRedirectTest, DropsCredentialsWhenLeavingTheOrigin) {
    auto request = HttpRequest::get(a.url("/away"));
    request.header("Authorization", "Bearer secret")
        .header("X-Secret", "s", true)
        .header("X-Plain", "p");
    auto answer = following().send(request);
    ASSERT_TRUE(answer) << answer.error().describe();
    EXPECT_EQ(answer->body, "there");
    const auto landed = b.log().at(0);
    EXPECT_FALSE(landed.header("Authorization"));
    EXPECT_FALSE(landed.header("X-Secret"));
    EXPECT_EQ(landed.header("X-Plain"), "p");
    EXPECT_EQ(a.log().at(0).header("Authorization"), "Bearer secret");
}

TEST_F(HttpRedirectTest, WithoutPolicyOrOnStopTheRedirectIsTheAnswer) {
    auto plain = test_client().send(HttpRequest::get(a.url("/found")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 302);
    EXPECT_EQ(plain->header("location"), "/landed");

    std::string asked;
    const auto client = test_client({.redirect_policy = [&](std::string_view next, const auto&) {
        asked = std::string(next);
        return RedirectDecision::stop();
    }});
    auto stopped = client.send(HttpRequest::get(a.url("/found")));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, 302);
    EXPECT_EQ(asked, a.url("/landed"));
    EXPECT_EQ(a.request_count(), 2u);
}

TEST_F(HttpRedirectTest, HttpsOnlyRefusesARedirectToHttp) {
    fakes::HttpServer secure({.tls = true});
    secure.route("GET", "/", Response::redirect(302, a.url("/landed")));
    auto answer =
        test_client({.redirect_policy = redirect_limit(5, "too many"), .https_only = true})
            .send(HttpRequest::get(secure.url("/")));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpErrorKind::InvalidRequest);
    EXPECT_EQ(a.request_count(), 0u);
}

}  // namespace
}  // namespace zl::core
