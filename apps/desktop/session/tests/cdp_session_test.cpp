/*
 * Tests the browser-control client and the sign-in's cookie watch against the scripted DevTools
 * endpoint. Each test scripts replies, connects, runs tasks on a virtual clock, then compares the
 * results and the calls the fake recorded. The handlers run on the fake's thread, so counters
 * shared with a running watch are atomic. The cases cover ordinary answers, errors, silence and
 * dropped connections, then the polling that waits for a valid key cookie.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "desktop/session/browser.hpp"
#include "desktop/session/cdp.hpp"
#include "desktop/session/tests/cdp_fake.hpp"
#include "desktop/session/tests/cdp_run.hpp"

namespace zl::app {
namespace {

using testing::FakeDevTools;
using DevReply = FakeDevTools::Reply;
using nlohmann::json;

// Leading dots are ignored, and then the host must equal the domain or end with a dot followed by
// it. "velo.com" is a textual suffix of "zuvelo.com", but the character before it is "u" and not a
// dot, so it is refused. An empty domain, or one that is a lone dot, matches nothing.
TEST(CdpCookieDomainTest, MatchesTheHostOrAParentDomain) {
    struct Case {
        const char* domain;
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        {"zuvelo.com", "zuvelo.com", true},
        {".zuvelo.com", "zuvelo.com", true},
        {"..zuvelo.com", "zuvelo.com", true},
        {".zuvelo.com", "www.zuvelo.com", true},
        {"zuvelo.com", "a.b.zuvelo.com", true},
        // A sub-domain's cookie is not the host's.
        {"www.zuvelo.com", "zuvelo.com", false},
        {".www.zuvelo.com", "zuvelo.com", false},
        // A suffix that is not a whole label.
        {"velo.com", "zuvelo.com", false},
        {"other.com", "zuvelo.com", false},
        {"", "zuvelo.com", false},
        {".", "zuvelo.com", false},
        {"127.0.0.1", "127.0.0.1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cookie_domain_matches(c.domain, c.host), c.matches)
            << c.domain << " / " << c.host;
    }
}

// The file has the port on its first line and the browser path on its second. Windows line ends
// and a missing final newline are accepted. "9222" alone is refused, so a file caught halfway
// through writing is not taken for a usable endpoint.
TEST(CdpCookieDomainTest, ReadsTheDevToolsPortFile) {
    EXPECT_EQ(parse_devtools_port("9222\n/devtools/browser/abc\n"),
              (DevToolsPort{9222, "/devtools/browser/abc"}));
    EXPECT_EQ(parse_devtools_port("41000\r\n/devtools/browser/x"),
              (DevToolsPort{41000, "/devtools/browser/x"}));
    // Half written, no port, a port out of range, another path.
    for (const char* bad :
         {"", "9222", "9222\n", "x\n/devtools/browser/a", "0\n/devtools/browser/a",
          "70000\n/devtools/browser/a", "9222\n/json/version"}) {
        EXPECT_FALSE(parse_devtools_port(bad).has_value()) << bad;
    }
}

class CdpSessionTest : public ::testing::Test {
  protected:
    // Returns null on failure, so each test follows it with its own ASSERT. A fatal assertion
    // cannot be used here because the function returns a value.
    std::shared_ptr<CdpSession> connect() {
        auto connected = run_.run(
            CdpSession::connect(run_.runtime, fake_.port(), fake_.path(), std::chrono::seconds(5)));
        EXPECT_TRUE(connected.ok()) << (connected.ok() ? "" : connected.error());
        return connected.ok() ? *connected : nullptr;
    }

    testing::VirtualRun run_;
    // Declared after run_ and so destroyed before it: the fake's thread has stopped by the time
    // the runtime goes away.
    FakeDevTools fake_;
};

// Stray events and an answer with a foreign id arrive ahead of each real answer and must be
// skipped. The second cookie has no path, which must not matter. The exact method list also shows
// that connecting makes no call of its own.
TEST_F(CdpSessionTest, AnswersVersionAndCookiesPastEventsAndOtherIds) {
    fake_.send_event_first(true);
    fake_.on("Storage.getCookies", [](const json&) {
        return DevReply::ok(
            {{"cookies",
              {{{"name", "golden_key"}, {"value", "v"}, {"domain", ".zuvelo.com"}, {"path", "/"}},
               {{"name", "other"}, {"value", "w"}, {"domain", "zuvelo.com"}}}}});
    });
    auto session = connect();
    ASSERT_TRUE(session);
    auto agent = run_.run(cdp_browser_version(*session));
    ASSERT_TRUE(agent.ok());
    EXPECT_EQ(*agent, "FakeAgent/1.0");
    auto cookies = run_.run(cdp_get_cookies(*session));
    ASSERT_TRUE(cookies.ok());
    EXPECT_EQ(*cookies, (std::vector<CdpCookie>{{"golden_key", "v", ".zuvelo.com"},
                                                {"other", "w", "zuvelo.com"}}));
    EXPECT_EQ(fake_.methods(),
              (std::vector<std::string>{"Browser.getVersion", "Storage.getCookies"}));
}

// The same refusal is seen at two levels: the cookie helper turns it into an Internal error, while
// the raw call gives the browser's message. Getting that message on the second call shows the
// connection outlived the first.
TEST_F(CdpSessionTest, ErrorAnswerFailsTheCallButKeepsTheConnection) {
    fake_.on("Storage.getCookies", [](const json&) { return DevReply::error(); });
    auto session = connect();
    ASSERT_TRUE(session);
    auto cookies = run_.run(cdp_get_cookies(*session));
    ASSERT_FALSE(cookies.ok());
    EXPECT_EQ(cookies.error().kind, core::ErrorKind::Internal);
    auto raw = run_.run(session->call("Storage.getCookies"));
    ASSERT_FALSE(raw.ok());
    EXPECT_EQ(raw.error(), "fake failure");
}

TEST_F(CdpSessionTest, SilentBrowserTimesOutOnTheClockAndClosesTheConnection) {
    fake_.on("Browser.getVersion", [](const json&) { return DevReply::silent(); });
    auto session = connect();
    ASSERT_TRUE(session);
    // Measured on the virtual clock, so the time limit passes without the test really waiting that
    // long.
    const auto started = run_.clock.steady_now();
    // A step of one second instead of the default 100 ms reaches the limit in a tenth of the clock
    // moves.
    auto agent = run_.run(cdp_browser_version(*session), std::chrono::seconds(1));
    EXPECT_FALSE(agent.ok());
    EXPECT_GE(run_.clock.steady_now() - started, cdp_call_limit);
    // A timeout closes the whole connection and does not just fail the one call, unlike an error
    // answer.
    EXPECT_FALSE(session->is_open());
    // Nothing more goes out on a closed connection.
    EXPECT_FALSE(run_.run(cdp_get_cookies(*session)).ok());
    EXPECT_EQ(fake_.count("Storage.getCookies"), 0u);
}

// A dropped socket must fail the pending call by itself, without depending on the time limit.
TEST_F(CdpSessionTest, ClosedSocketFailsTheCall) {
    fake_.on("Storage.getCookies", [](const json&) { return DevReply::close(); });
    auto session = connect();
    ASSERT_TRUE(session);
    EXPECT_FALSE(run_.run(cdp_get_cookies(*session)).ok());
    EXPECT_FALSE(session->is_open());
}

TEST_F(CdpSessionTest, ClosedPortFailsToConnect) {
    auto refused = run_.run(CdpSession::connect(run_.runtime, 1, "/x", std::chrono::seconds(5)));
    EXPECT_FALSE(refused.ok());
}

// The handlers keep the parameters they receive, and the checks read them after both tasks have
// finished. Of the two open tabs just the about:blank one may be closed; the tab showing a real
// page has to survive.
TEST_F(CdpSessionTest, SetsCookiesAndOpensThePageClosingBlankTabs) {
    json set_params;
    fake_.on("Storage.setCookies", [&set_params](const json& params) {
        set_params = params;
        return DevReply::ok(json::object());
    });
    fake_.on("Target.getTargets", [](const json&) {
        return DevReply::ok({{"targetInfos",
                              {{{"targetId", "blank"}, {"type", "page"}, {"url", "about:blank"}},
                               {{"targetId", "kept"}, {"type", "page"}, {"url", "https://x/"}}}}});
    });
    json closed;
    fake_.on("Target.closeTarget", [&closed](const json& params) {
        closed = params;
        return DevReply::ok(json::object());
    });
    json created;
    fake_.on("Target.createTarget", [&created](const json& params) {
        created = params;
        return DevReply::ok({{"targetId", "new"}});
    });
    auto session = connect();
    ASSERT_TRUE(session);
    // The cookie has no domain, so the page URL sent along with it is what ties it to the site.
    ASSERT_TRUE(run_.run(cdp_set_cookies(*session, "https://zuvelo.com/",
                                         {CdpCookie{"golden_key", "k", {}}}))
                    .ok());
    ASSERT_TRUE(run_.run(cdp_open_page(*session, "https://zuvelo.com/orders/1/")).ok());
    EXPECT_EQ(set_params["cookies"][0]["name"], "golden_key");
    EXPECT_EQ(set_params["cookies"][0]["url"], "https://zuvelo.com/");
    EXPECT_EQ(set_params["cookies"][0]["secure"], true);
    EXPECT_EQ(created["url"], "https://zuvelo.com/orders/1/");
    EXPECT_EQ(closed["targetId"], "blank");
    // The captured parameters hold just the latest call, so the count is needed to prove that the
    // other tab was left alone.
    EXPECT_EQ(fake_.count("Target.closeTarget"), 1u);
}

// ---- The sign-in's cookie watch ----

json cookie_list(std::vector<CdpCookie> cookies) {
    json list = json::array();
    for (const auto& c : cookies) {
        list.push_back({{"name", c.name}, {"value", c.value}, {"domain", c.domain}});
    }
    return {{"cookies", list}};
}

// 26 lowercase letters and 6 digits make the 32 characters that a well-formed key needs.
constexpr const char* good_key = "abcdefghijklmnopqrstuvwxyz012345";

// Polls 1 and 2 return three decoys, each wrong in one way: the name, the domain or the length of
// the value. The second domain merely begins with the right host. Poll 3 has the real cookie, and
// the watch must stop there, so the count is exactly 3.
TEST_F(CdpSessionTest, GoldenKeyFoundOnTheThirdPoll) {
    std::atomic<int> polls{0};
    fake_.on("Storage.getCookies", [&polls](const json&) {
        const int n = ++polls;
        if (n < 3) {
            // Before sign-in: other cookies, a key of another site, a malformed key.
            return DevReply::ok(cookie_list({{"PHPSESSID", "x", "zuvelo.com"},
                                             {"golden_key", good_key, "zuvelo.com.evil.net"},
                                             {"golden_key", "short", ".zuvelo.com"}}));
        }
        return DevReply::ok(cookie_list({{"golden_key", good_key, ".zuvelo.com"}}));
    });
    auto session = connect();
    ASSERT_TRUE(session);
    const auto started = run_.clock.steady_now();
    auto key = run_.run(wait_for_golden_key(run_.runtime, *session, "zuvelo.com",
                                            std::make_shared<std::atomic<bool>>(false)));
    ASSERT_TRUE(key.ok()) << key.error().message;
    EXPECT_EQ(*key, good_key);
    EXPECT_EQ(polls.load(), 3);
    // The wait comes before each read.
    EXPECT_GE(run_.clock.steady_now() - started, 3 * sign_in_poll_interval);
}

// Covers the two ways a user can abandon the sign-in: closing the browser and raising the stop
// flag. Both must end as Cancelled, so neither looks like a fault.
TEST_F(CdpSessionTest, ClosedBrowserOrStopEndsTheWatchAsCancelled) {
    fake_.on("Storage.getCookies", [](const json&) { return DevReply::close(); });
    auto session = connect();
    ASSERT_TRUE(session);
    // The stop flag may be null, in which case the watch runs without one.
    auto closed = run_.run(wait_for_golden_key(run_.runtime, *session, "zuvelo.com", nullptr));
    ASSERT_FALSE(closed.ok());
    // Compared whole, including the text: a lost connection during the watch reads as the user's
    // own cancellation.
    EXPECT_EQ(closed.error(),
              (core::AppError{core::ErrorKind::Cancelled, std::string(sign_in_cancelled_text)}));

    fake_.on("Storage.getCookies", [](const json&) { return DevReply::ok(cookie_list({})); });
    // The first connection is gone, so the second half needs a new one, which the fake takes by
    // returning to its accept loop.
    auto second = connect();
    ASSERT_TRUE(second);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> polls{0};
    fake_.on("Storage.getCookies", [&](const json&) {
        // The flag goes up while the second read is being answered. The watch must notice it
        // before reading again, so the count stays at 2.
        if (++polls == 2) *stop = true;
        return DevReply::ok(cookie_list({}));
    });
    auto stopped = run_.run(wait_for_golden_key(run_.runtime, *second, "zuvelo.com", stop));
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, core::ErrorKind::Cancelled);
    EXPECT_EQ(polls.load(), 2);
}

}  // namespace
}  // namespace zl::app
