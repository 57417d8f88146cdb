#include "core/http_cookies.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "core/tests/http_fixture.hpp"
#include "tools/fakes/kit/http_server.hpp"

namespace zl::core {
namespace {

using fakes::Request;
using fakes::Response;
using testing::test_client;

struct JarCase {
    const char* set_cookie;
    const char* url;
    bool stored;
    const char* host;  // where the cookie is then looked up
    std::optional<std::string> value;
};

TEST(CookieJarTest, StoresAsTheAnsweringAddressWould) {
    const JarCase cases[] = {
        {"a=1", "https://market.test/x/y", true, "market.test", "1"},
        {"a=1", "https://market.test/", true, "sub.market.test", std::nullopt},  // host-only
        {"b=2; Domain=market.test", "https://www.market.test/", true, "other.market.test", "2"},
        {"b=2; Domain=.MARKET.test", "https://market.test/", true, "market.test", "2"},
        {"c=3; Domain=evil.test", "https://market.test/", false, "evil.test", std::nullopt},
        {"d=4; Secure", "http://market.test/", false, "market.test", std::nullopt},
        {"d=4; Secure", "http://127.0.0.1:8080/", true, "127.0.0.1", "4"},
        {"e = spaced ; HttpOnly", "https://market.test/", true, "market.test", "spaced"},
        {"noequals", "https://market.test/", false, "market.test", std::nullopt},
        {"=novalue", "https://market.test/", false, "market.test", std::nullopt},
        {"f=6; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "https://market.test/", true, "market.test",
         std::nullopt},
        {"g=7", "not an address", false, "market.test", std::nullopt},
        {"h=x\ty", "https://market.test/", false, "market.test", std::nullopt},
        // A host that starts with a dot has no domain the jar could keep.
        {"i=9", "https://../x", false, "..", std::nullopt},
        {"i=9", "https://.market.test/", false, "market.test", std::nullopt},
    };
    for (const auto& c : cases) {
        CookieJar jar;
        (void)jar.add_cookie_str(c.set_cookie, c.url);
        for (const Cookie& kept : jar.cookies()) {
            EXPECT_FALSE(kept.name.empty() || kept.domain.empty()) << c.set_cookie << " " << c.url;
        }
    }
    for (const auto& c : cases) {
        CookieJar jar;
        EXPECT_EQ(jar.add_cookie_str(c.set_cookie, c.url), c.stored)
            << c.set_cookie << " " << c.url;
        const std::string_view text(c.set_cookie);
        const std::string name(text.substr(0, text.find_first_of(" =")));
        EXPECT_EQ(jar.get(c.host, name), c.value) << c.set_cookie << " at " << c.host;
    }
}

TEST(CookieJarTest, KeepsAttributesAndRemovesByMaxAge) {
    CookieJar jar;
    ASSERT_TRUE(
        jar.add_cookie_str("golden_key=k; Path=/; Secure; HttpOnly", "https://market.test/"));
    ASSERT_TRUE(jar.add_cookie_str("later=1; Max-Age=3600", "https://market.test/a/b"));
    const auto all = jar.cookies();
    ASSERT_EQ(all.size(), 2u);
    const auto& golden = all[0].name == "golden_key" ? all[0] : all[1];
    const auto& later = all[0].name == "later" ? all[0] : all[1];
    EXPECT_TRUE(golden.secure);
    EXPECT_TRUE(golden.http_only);
    EXPECT_FALSE(golden.include_subdomains);
    EXPECT_EQ(golden.domain, "market.test");
    EXPECT_EQ(golden.expires, 0);
    EXPECT_EQ(later.path, "/a");  // the default path is the address's directory
    EXPECT_GT(later.expires, std::time(nullptr));

    ASSERT_TRUE(jar.add_cookie_str("golden_key=gone; Path=/; Max-Age=0", "https://market.test/"));
    EXPECT_EQ(jar.get("market.test", "golden_key"), std::nullopt);
    EXPECT_EQ(jar.get("market.test", "later"), "1");
    // A lifetime past the end of the clock's range keeps the cookie rather than wrapping.
    ASSERT_TRUE(jar.add_cookie_str("long=1; Max-Age=9223372036854773535", "https://market.test/"));
    EXPECT_EQ(jar.get("market.test", "long"), "1");
    jar.clear();
    EXPECT_TRUE(jar.cookies().empty());
}

TEST(CookieJarTest, ClientSendsOnlyMatchingCookies) {
    fakes::HttpServer server;
    server.route("GET", "/*", Response::text(200, "page"));
    server.route("GET", "/set", [](const Request&) {
        return Response::text(200, "set")
            .with_header("Set-Cookie", "everywhere=1; Path=/")
            .with_header("Set-Cookie", "narrow=2; Path=/only");
    });
    const auto port = std::to_string(server.port());
    auto jar = std::make_shared<CookieJar>();
    const auto client = test_client({
        .cookies = jar,
        .connect_to = {"a.test:80:127.0.0.1:" + port, "b.test:80:127.0.0.1:" + port},
    });
    ASSERT_TRUE(client.send(HttpRequest::get("http://a.test/set")));
    EXPECT_EQ(jar->get("a.test", "everywhere"), "1");
    ASSERT_TRUE(jar->add_cookie_str("secure=3; Secure", "https://a.test/"));

    ASSERT_TRUE(client.send(HttpRequest::get("http://a.test/only/page")));
    ASSERT_TRUE(client.send(HttpRequest::get("http://a.test/other")));
    ASSERT_TRUE(client.send(HttpRequest::get("http://b.test/only/page")));
    const auto log = server.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].cookie("everywhere"), "1");
    EXPECT_EQ(log[1].cookie("narrow"), "2");
    EXPECT_FALSE(log[1].cookie("secure"));  // plain http
    EXPECT_EQ(log[2].cookie("everywhere"), "1");
    EXPECT_FALSE(log[2].cookie("narrow"));
    EXPECT_TRUE(log[3].cookies.empty());
}

TEST(CookieJarTest, CopiesOnManyThreadsShareOneJar) {
    fakes::HttpServer server;
    server.route("GET", "/*", [](const Request& r) {
        return Response::text(200, "ok").with_header("Set-Cookie", "c" + r.path.substr(1) + "=1");
    });
    const auto client = test_client({.cookies = std::make_shared<CookieJar>()});
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, copy = client, t] {
            for (int i = 0; i < 8; ++i) {
                if (!copy.send(HttpRequest::get(server.url("/" + std::to_string(t * 8 + i)))))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(client.cookies()->cookies().size(), 32u);
}

TEST(CookieJarTest, ClientWithoutJarKeepsNothing) {
    fakes::HttpServer server;
    server.route("GET", "/", Response::text(200, "x").with_header("Set-Cookie", "s=1; Path=/"));
    const auto client = test_client();
    ASSERT_TRUE(client.send(HttpRequest::get(server.url("/"))));
    ASSERT_TRUE(client.send(HttpRequest::get(server.url("/"))));
    EXPECT_TRUE(server.log().at(1).cookies.empty());
    EXPECT_EQ(client.cookies(), nullptr);
}

}  // namespace
}  // namespace zl::core
