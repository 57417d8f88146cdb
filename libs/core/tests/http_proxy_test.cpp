#include <gtest/gtest.h>

#include <cstdlib>

#include "core/tests/http_fixture.hpp"
#include "tools/fakes/kit/connect_proxy.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/kit/socks5_server.hpp"

namespace zl::core {
namespace {

using fakes::Request;
using fakes::Response;
using testing::test_client;

constexpr const char* too_many = "слишком много переходов";

// Stops at the login page and fails once nine redirects have been followed.
RedirectDecision market_like_policy(std::string_view next,
                                    const std::vector<std::string>& visited) {
    if (next.find("account/login") != std::string_view::npos) return RedirectDecision::stop();
    if (visited.size() > 9) return RedirectDecision::fail(too_many);
    return RedirectDecision::follow();
}

enum class Via { Socks5h, Socks4a, Connect, ConnectWithAuth };

class HttpsThroughProxyTest : public ::testing::TestWithParam<Via> {
  protected:
    HttpsThroughProxyTest() : market({.tls = true, .host_names = {"market.test"}}) {
        market.route("GET", "/login", [](const Request&) {
            return Response::text(200, "welcome")
                .with_header("Set-Cookie", "session=abc; Path=/; Secure; HttpOnly");
        });
        market.route("GET", "/page", [](const Request& r) {
            return Response::text(200, "hello " + r.cookie("session").value_or("nobody") + " " +
                                           r.cookie("golden_key").value_or("-"));
        });
        market.route("GET", "/loop/*", [](const Request& r) {
            const int n = std::stoi(r.path.substr(6));
            return Response::redirect(302, "/loop/" + std::to_string(n + 1));
        });
        market.route("GET", "/hop/1", Response::redirect(301, "https://market.test/hop/2"));
        market.route("GET", "/hop/2", [](const Request&) {
            return Response::redirect(302, "../account/login/")
                .with_header("Set-Cookie", "hopped=yes; Path=/");
        });
        socks.forward("market.test", 443, market.port());
        proxy.forward("market.test", 443, market.port());
    }

    std::string proxy_url() const {
        switch (GetParam()) {
            case Via::Socks5h:
                return socks.url("socks5h");
            case Via::Socks4a:
                return socks.url("socks4a");
            case Via::Connect:
                return proxy.url();
            case Via::ConnectWithAuth:
                return "http://us%40er:p%3Ass@127.0.0.1:" + std::to_string(proxy.port());
        }
        return {};
    }

    fakes::HttpServer market;
    fakes::Socks5Server socks;
    fakes::ConnectProxy proxy;
};

TEST_P(HttpsThroughProxyTest, KeepsCookiesAndStopsRedirectLoopAtTenthHop) {
    if (GetParam() == Via::ConnectWithAuth) {
        proxy.script({.required_authorization = fakes::basic_authorization("us@er", "p:ss")});
    }
    auto jar = std::make_shared<CookieJar>();
    ASSERT_TRUE(
        jar->add_cookie_str("golden_key=k123; Path=/; Secure; HttpOnly", "https://market.test/"));
    std::vector<std::vector<std::string>> seen;
    const auto client = test_client({
        .proxy = *HttpProxy::parse(proxy_url()),
        .cookies = jar,
        .redirect_policy =
            [&seen](std::string_view next, const std::vector<std::string>& visited) {
                seen.push_back(visited);
                return market_like_policy(next, visited);
            },
        .timeout = std::chrono::seconds(20),
    });

    auto login = client.send(HttpRequest::get("https://market.test/login"));
    ASSERT_TRUE(login) << login.error().describe();
    EXPECT_EQ(login->body, "welcome");
    EXPECT_EQ(jar->get("market.test", "session"), "abc");

    // A copy shares the jar and sends both the preset and the received cookie.
    const HttpClient copy = client;
    auto page = copy.send(HttpRequest::get("https://market.test/page"));
    ASSERT_TRUE(page) << page.error().describe();
    EXPECT_EQ(page->body, "hello abc k123");

    market.clear_log();
    auto loop = client.send(HttpRequest::get("https://market.test/loop/1"));
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().kind, HttpErrorKind::Redirect);
    EXPECT_EQ(loop.error().describe(), too_many);
    EXPECT_EQ(market.request_count(), 10u);  // nine redirects followed, the tenth refused
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.back().front(), "https://market.test/loop/1");
    EXPECT_EQ(seen.back().back(), "https://market.test/loop/10");

    // A stopped redirect hands back the 3xx answer itself; cookies set on the way stay.
    auto hop = client.send(HttpRequest::get("https://market.test/hop/1"));
    ASSERT_TRUE(hop) << hop.error().describe();
    EXPECT_EQ(hop->status, 302);
    EXPECT_EQ(hop->url, "https://market.test/hop/2");
    EXPECT_EQ(jar->get("market.test", "hopped"), "yes");

    if (GetParam() == Via::Socks5h) {
        const auto log = socks.log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].address_type, 3);  // the name goes to the proxy unresolved
        EXPECT_EQ(log[0].host, "market.test");
    } else if (GetParam() == Via::Connect || GetParam() == Via::ConnectWithAuth) {
        ASSERT_FALSE(proxy.log().empty());
        EXPECT_EQ(proxy.log().back().target, "market.test:443");
        EXPECT_EQ(proxy.log().back().status, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Proxies, HttpsThroughProxyTest,
                         ::testing::Values(Via::Socks5h, Via::Socks4a, Via::Connect,
                                           Via::ConnectWithAuth),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Via::Socks5h:
                                     return "socks5h";
                                 case Via::Socks4a:
                                     return "socks4a";
                                 case Via::Connect:
                                     return "connect";
                                 case Via::ConnectWithAuth:
                                     return "connect_auth";
                             }
                             return "";
                         });

TEST(HttpProxyTest, ParsesOnlyProxyAddresses) {
    for (const char* good :
         {"socks5://127.0.0.1:1080", "socks5h://u:p@proxy.test:9050", "socks4://10.0.0.1:1080",
          "socks4a://h:1", "http://h:3128", "https://h:443", "http://[::1]:8080/"}) {
        EXPECT_TRUE(HttpProxy::parse(good)) << good;
    }
    for (const char* bad : {"", "127.0.0.1:1080", "ftp://h:21", "socks5://", "http://h:3128/path",
                            "http://h:99999", "socks5://h:1?x=1", "not a url"}) {
        EXPECT_FALSE(HttpProxy::parse(bad)) << bad;
    }
    auto client = HttpClient::build({.proxy = {HttpProxy::Kind::Url, "ftp://h:1"}});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, HttpErrorKind::InvalidRequest);
}

// Restores an environment variable when the test ends.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HttpProxyTest, DirectIgnoresProxyEnvironment) {
    fakes::HttpServer server;
    server.route("GET", "/", Response::text(200, "direct"));
    fakes::ConnectProxy refusing;
    refusing.script({.refuse_status = 403});
    const ScopedEnv http_proxy("http_proxy", refusing.url());
    const ScopedEnv all_proxy("ALL_PROXY", refusing.url());
    const ScopedEnv no_proxy("NO_PROXY", "");
    const ScopedEnv no_proxy_lower("no_proxy", "");

    // The default client goes where the environment says: the proxy answers, not the server.
    auto system = HttpClient().send(HttpRequest::get(server.url("/")));
    ASSERT_TRUE(system) << system.error().describe();
    EXPECT_NE(system->body, "direct");
    EXPECT_EQ(refusing.log().size(), 1u);

    auto direct =
        test_client({.proxy = HttpProxy::direct()}).send(HttpRequest::get(server.url("/")));
    ASSERT_TRUE(direct) << direct.error().describe();
    EXPECT_EQ(direct->body, "direct");
    EXPECT_EQ(refusing.log().size(), 1u);
}

}  // namespace
}  // namespace zl::core
