// The Fragment sign-in's run in an open browser, against the stand-in DevTools endpoint on
// the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/session/browser.hpp"
#include "desktop/session/tests/cdp_fake.hpp"
#include "desktop/session/tests/cdp_run.hpp"
#include "desktop/telegram/fragment.hpp"
#include "zuvelo/client.hpp"

namespace zl::app {
namespace {

using core::ErrorKind;
using fragment::FragmentPair;
using nlohmann::json;
using testing::FakeDevTools;
using DevReply = FakeDevTools::Reply;

using Cookies = std::vector<CdpCookie>;

// The Telegram half of a sign-in. Without stel_ton_token it counts as {true, false}. The leading
// dot on one domain must still match the host "fragment.com" that the watch is given.
const Cookies telegram_only = {{"stel_ssid", "s", "fragment.com"},
                               {"stel_dt", "-180", "fragment.com"},
                               {"stel_token", "t", ".fragment.com"}};
// The wallet half: stel_ton_token stands for the wallet side, and with no stel_token the pair is
// {false, true}.
const Cookies wallet_only = {{"stel_ssid", "s", "fragment.com"},
                             {"stel_ton_token", "w", "fragment.com"}};
// All four cookies plus a second stel_token of a different site. The stray one comes last, so a
// reader that ignored the domain and let the last value win would put "other-site" into the line
// instead of "t".
const Cookies complete = {{"stel_ssid", "s", "fragment.com"},
                          {"stel_dt", "-180", "fragment.com"},
                          {"stel_token", "t", ".fragment.com"},
                          {"stel_ton_token", "w", "fragment.com"},
                          {"stel_token", "other-site", "zuvelo.com"}};
// Both tokens are there, so the pair reads {true, true}, but the empty stel_dt keeps the session
// from being complete. This separates what is announced from what ends the watch.
const Cookies both_but_dt_empty = {{"stel_ssid", "s", "fragment.com"},
                                   {"stel_dt", "", "fragment.com"},
                                   {"stel_token", "t", "fragment.com"},
                                   {"stel_ton_token", "w", "fragment.com"}};
// The expected line keeps this fixed order of names and leaves out the domains.
const char* complete_line = "stel_ssid=s; stel_dt=-180; stel_token=t; stel_ton_token=w";

// Builds the result object that Storage.getCookies answers with. The list starts as an explicit
// array so that a poll without cookies sends [] and not null.
json cookie_list(const Cookies& cookies) {
    json list = json::array();
    for (const auto& c : cookies) {
        list.push_back({{"name", c.name}, {"value", c.value}, {"domain", c.domain}});
    }
    return {{"cookies", list}};
}

// One row of the table. A set line means success; without it the watch must fail with kind and
// message, whose defaults describe a plain cancellation, so rows that end that way leave both out.
struct WatchCase {
    const char* name;
    std::vector<Cookies> polls;  // one answer per poll; after the last the browser is gone
    std::vector<FragmentPair> events;
    std::optional<std::string> line;        // success with this line
    ErrorKind kind = ErrorKind::Cancelled;  // else this failure
    std::string_view message = fragment::sign_in_cancelled_text;
};

class FragmentWatchTest : public ::testing::Test {
  protected:
    // Scripts the three browser commands, connects a session to the fake endpoint and runs the
    // sign-in to its end on the virtual clock. The polls are captured by value, so the handler
    // does not depend on the caller's vector.
    core::Result<FragmentSession> watch(const std::vector<Cookies>& polls) {
        // The count sits behind a shared pointer so that copies of the handler go on with the same
        // number. Each call of watch makes a new one, so each case starts at its first answer.
        auto answered = std::make_shared<std::atomic<std::size_t>>(0);
        fake_.on("Storage.getCookies", [polls, answered](const json&) {
            const std::size_t n = (*answered)++;
            // With one list, request 0 gets that list and request 1 finds n = 1 and closes the
            // connection, which is how a case plays the user shutting the browser.
            if (n >= polls.size()) return DevReply::close();
            return DevReply::ok(cookie_list(polls[n]));
        });
        fake_.on("Browser.getVersion", [this](const json&) {
            // Stamped before the failure switch is looked at; the timing tests count from this
            // moment.
            version_at_ = run_.clock.steady_now();
            if (version_fails_) return DevReply::error();
            return DevReply::ok({{"product", "Chrome/131.0"}, {"userAgent", "FakeChrome/131"}});
        });
        fake_.on("Browser.close", [this](const json&) {
            // Set only when the watch itself asks for the close. After a run that ended because
            // the browser went away it still holds its previous value, so it is meaningful only
            // after a success.
            closed_at_ = run_.clock.steady_now();
            return DevReply::close();
        });
        auto connected = run_.run(
            CdpSession::connect(run_.runtime, fake_.port(), fake_.path(), std::chrono::seconds(5)));
        EXPECT_TRUE(connected.ok());
        DebugSession browser{connected.ok() ? *connected : nullptr, nullptr};
        // The table runs all its rows on one fixture, so the events of the row before must go
        // first.
        events_.clear();
        auto result = run_.run(watch_fragment_sign_in(run_.runtime, browser, "fragment.com",
                                                      [this](FragmentPair pair) {
                                                          // Pairs with the lock the table test takes when it
                                                          // compares the events.
                                                          std::lock_guard lock(mutex_);
                                                          events_.push_back(pair);
                                                      }));
        // Checked after success and failure alike: no outcome may leave the session open.
        EXPECT_FALSE(browser.cdp->is_open()) << "the browser was left open";
        return result;
    }

    testing::VirtualRun run_;
    FakeDevTools fake_;
    std::mutex mutex_;
    std::vector<FragmentPair> events_;
    std::atomic<bool> version_fails_{false};
    // Times of the virtual clock, so their difference measures the waits the watch asked for and
    // not the speed of the machine.
    core::Clock::SteadyTime version_at_{};
    core::Clock::SteadyTime closed_at_{};
};

// Each row expects {false, false} first, even the one with no poll at all, so the opening state is
// announced before any cookie is read. The last pair seen decides the failure: one side alone
// gives Invalid with the text about the missing side, while none or both give the cancellation.
TEST_F(FragmentWatchTest, EventsAndOutcomeFollowTheCookies) {
    const FragmentPair none{false, false};
    const FragmentPair telegram{true, false};
    const FragmentPair wallet{false, true};
    const FragmentPair both{true, true};
    const WatchCase cases[] = {
        {"complete at the first poll", {complete}, {none, both}, complete_line},
        {"telegram, then the browser closed",
         {telegram_only},
         {none, telegram},
         std::nullopt,
         ErrorKind::Invalid,
         fragment::connect_ton_text},
        {"wallet, then the browser closed",
         {wallet_only},
         {none, wallet},
         std::nullopt,
         ErrorKind::Invalid,
         fragment::connect_telegram_text},
        {"both sides but stel_dt empty, then closed",
         {both_but_dt_empty, both_but_dt_empty},
         {none, both},
         std::nullopt},
        {"nothing, then closed", {{}, {}, {}}, {none}, std::nullopt},
        {"closed before the first poll", {}, {none}, std::nullopt},
        // Unchanged cycles announce nothing; each change once.
        {"step by step",
         {{}, telegram_only, telegram_only, telegram_only, complete},
         {none, telegram, both},
         complete_line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = watch(c.polls);
        {
            std::lock_guard lock(mutex_);
            EXPECT_EQ(events_, c.events);
        }
        if (c.line) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result->cookies, *c.line);
            // The agent comes from the userAgent field of the version answer, not from product.
            EXPECT_EQ(result->agent, "FakeChrome/131");
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, c.kind);
            EXPECT_EQ(result.error().message, c.message);
        }
    }
}

TEST_F(FragmentWatchTest, CompleteSessionClosesTheBrowserTwoSecondsAfterTheVersion) {
    auto result = watch({complete});
    ASSERT_TRUE(result.ok()) << result.error().message;
    // The first read 0.8 s after the version, then 1.2 s before the browser goes.
    const auto elapsed = closed_at_ - version_at_;
    EXPECT_GE(elapsed, fragment_poll_interval + fragment_settle_pause);
    // The upper bound leaves half a second of slack, less than one more poll interval of 0.8 s, so
    // an extra poll would show.
    EXPECT_LT(elapsed,
              fragment_poll_interval + fragment_settle_pause + std::chrono::milliseconds(500));
    // A complete first answer ends the polling; the settle pause is not used to read again.
    EXPECT_EQ(fake_.count("Storage.getCookies"), 1u);
    EXPECT_EQ(fake_.count("Browser.close"), 1u);
}

TEST_F(FragmentWatchTest, EachPollWaitsFirst) {
    auto result = watch({{}, {}, complete});
    ASSERT_TRUE(result.ok());
    // Three waits and the pause make 3 * 0.8 + 1.2 = 3.6 s. If the first poll came at once, the
    // sum would be 2.8 s and the check would fail.
    EXPECT_GE(closed_at_ - version_at_, 3 * fragment_poll_interval + fragment_settle_pause);
    EXPECT_EQ(fake_.count("Storage.getCookies"), 3u);
}

TEST_F(FragmentWatchTest, FailingVersionTakesTheDefaultAgent) {
    // Must be set before watch runs, since the version handler looks at it when the request
    // arrives.
    version_fails_ = true;
    auto result = watch({complete});
    ASSERT_TRUE(result.ok()) << result.error().message;
    // A refused version request does not end the sign-in: the cookies are still collected and only
    // the agent is replaced by the default.
    EXPECT_EQ(result->agent, market::browser_user_agent());
    EXPECT_EQ(result->cookies, complete_line);
}

}  // namespace
}  // namespace zl::app
