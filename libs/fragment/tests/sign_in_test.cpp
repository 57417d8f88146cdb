/*
 * Checks how a browser's cookies become a Fragment sign-in: which cookies belong to the host,
 * which of the two sides they show as connected, and when they yield a full cookie line. The table
 * tests pass the browser's list through fragment_cookies first and give the kept list to
 * fragment_pair and fragment_cookie_line. The last test covers a sign-in that stops early, where
 * the last pair seen picks the error kind and its text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fragment/sign_in.hpp"

namespace zl::fragment {
namespace {

using core::BrowserCookie;
using core::ErrorKind;

// The order matters: cases replace entries by index (1 is stel_dt, 2 stel_token, 3
// stel_ton_token), and the expected line lists the names in this same order.
const std::vector<BrowserCookie> complete = {
    {"stel_ssid", "s1", "fragment.com"},
    {"stel_dt", "-180", "fragment.com"},
    {"stel_token", "t1", "fragment.com"},
    {"stel_ton_token", "w1", "fragment.com"},
};

// Takes the list by value, so the shared `complete` stays as it is for the other cases. The index
// must lie inside the list.
std::vector<BrowserCookie> with(std::vector<BrowserCookie> base, std::size_t index,
                                BrowserCookie changed) {
    base[index] = std::move(changed);
    return base;
}

struct CookieCase {
    const char* name;
    std::vector<BrowserCookie> browser;
    // Telegram first, wallet second: {true, false} means that the wallet is still to be connected.
    FragmentPair pair;
    std::optional<std::string> line;
};

TEST(FragmentCookiesTest, PairAndLineFromTheBrowsersCookies) {
    const std::string full = "stel_ssid=s1; stel_dt=-180; stel_token=t1; stel_ton_token=w1";
    // With three cookies named stel_ton_token the first non-empty one wins: the empty one is
    // passed over, w2 is taken and w3 is left.
    const CookieCase cases[] = {
        {"all four", complete, {true, true}, full},
        {"nothing", {}, {false, false}, std::nullopt},
        {"telegram only",
         {{"stel_ssid", "s1", "fragment.com"}, {"stel_token", "t1", "fragment.com"}},
         {true, false},
         std::nullopt},
        {"wallet only", {{"stel_ton_token", "w1", "fragment.com"}}, {false, true}, std::nullopt},
        // Both sides connected but one cookie only empty: the sign-in keeps polling.
        {"stel_dt empty",
         with(complete, 1, {"stel_dt", "", "fragment.com"}),
         {true, true},
         std::nullopt},
        {"empty token counts as absent",
         with(complete, 2, {"stel_token", "", "fragment.com"}),
         {false, true},
         std::nullopt},
        // A sub-domain's cookie is not the site's; a parent-domain one is.
        {"sub-domain ignored",
         with(complete, 2, {"stel_token", "t1", "oauth.fragment.com"}),
         {false, true},
         std::nullopt},
        {"dotted domain counted",
         with(complete, 2, {"stel_token", "t1", ".fragment.com"}),
         {true, true},
         full},
        {"other site ignored",
         with(complete, 3, {"stel_ton_token", "w1", "fragment.com.evil.net"}),
         {true, false},
         std::nullopt},
        {"same name, first empty",
         {{"stel_ton_token", "", "fragment.com"},
          complete[0],
          complete[1],
          complete[2],
          {"stel_ton_token", "w2", ".fragment.com"},
          {"stel_ton_token", "w3", "fragment.com"}},
         {true, true},
         "stel_ssid=s1; stel_dt=-180; stel_token=t1; stel_ton_token=w2"},
        // The line follows the fixed order, whatever the browser's order.
        {"browser order reversed",
         {complete[3], complete[2], complete[1], complete[0], {"other", "x", "fragment.com"}},
         {true, true},
         full},
    };
    for (const auto& c : cases) {
        const auto kept = fragment_cookies(c.browser);
        EXPECT_EQ(fragment_pair(kept), c.pair) << c.name;
        EXPECT_EQ(fragment_cookie_line(kept), c.line) << c.name;
    }
}

TEST(FragmentCookiesTest, FilterKeepsTheHostsCookiesInOrder) {
    // The name "notfragment.com" ends in the host's letters but has no dot before them, so it must
    // not match. An empty domain matches nothing either.
    const std::vector<BrowserCookie> browser = {
        {"a", "1", "fragment.com"},   {"b", "2", "zuvelo.com"},      {"c", "3", "..fragment.com"},
        {"d", "4", "t.fragment.com"}, {"e", "5", "notfragment.com"}, {"f", "6", ""},
    };
    EXPECT_EQ(
        fragment_cookies(browser),
        (std::vector<BrowserCookie>{{"a", "1", "fragment.com"}, {"c", "3", "..fragment.com"}}));
    // For the host t.fragment.com its own cookie "d" joins "a" and "c" from the parent domain,
    // which makes three.
    EXPECT_EQ(fragment_cookies(browser, "t.fragment.com").size(), 3u);
}

TEST(FragmentCookiesTest, UnfinishedSignInByTheLastPair) {
    struct Case {
        FragmentPair last;
        ErrorKind kind;
        std::string_view message;
    };
    // Neither side and both sides give the same cancelled error; one side alone names the step
    // that is left.
    const Case cases[] = {
        {{false, false}, ErrorKind::Cancelled, sign_in_cancelled_text},
        {{true, false}, ErrorKind::Invalid, connect_ton_text},
        {{false, true}, ErrorKind::Invalid, connect_telegram_text},
        {{true, true}, ErrorKind::Cancelled, sign_in_cancelled_text},
    };
    for (const auto& c : cases) {
        const auto error = unfinished_sign_in_error(c.last);
        EXPECT_EQ(error.kind, c.kind) << c.last.telegram << c.last.wallet;
        EXPECT_EQ(error.message, c.message) << c.last.telegram << c.last.wallet;
    }
    EXPECT_TRUE(connect_ton_text.ends_with("нажать Connect TON"));
    EXPECT_TRUE(connect_telegram_text.ends_with("нажмите Connect Telegram"));
}

}  // namespace
}  // namespace zl::fragment
