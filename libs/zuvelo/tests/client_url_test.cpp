/*
 * Pins how addresses are built, recognised and rewritten against one marketplace base, then how a
 * login key, a browser version and a proxy setting are accepted or refused. The address tests
 * share the base returned by site(), while results come back as a value or an error and are
 * compared whole where the error text is fixed. The proxy test also writes the outbound proxy,
 * which is process-wide and keeps its first value, so that setting outlasts the test that makes
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuvelo/client.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::market {
namespace {

// The base is parsed once, on first use, and the returned reference stays valid for the whole run.
// The result is dereferenced without a check, so the literal must be one that make_market_site
// accepts; the first test below asserts the same text.
const MarketSite& site() {
    static const MarketSite made = *make_market_site("https://zuvelo.com/");
    return made;
}

// The base carries nothing past the root slash because paths are appended to it later. A language
// prefix or a query in the base is refused rather than dropped.
TEST(MarketSiteTest, BaseMustBeHttpsWithTheRootPath) {
    EXPECT_TRUE(make_market_site("https://zuvelo.com/"));
    // A numeric host and an explicit port are allowed, which lets a local server stand in for the
    // marketplace as long as it speaks https.
    EXPECT_TRUE(make_market_site("https://127.0.0.1:8443/"));
    EXPECT_FALSE(make_market_site("http://zuvelo.com/"));
    EXPECT_FALSE(make_market_site("https://zuvelo.com/ru/"));
    EXPECT_FALSE(make_market_site("https://zuvelo.com/?a=1"));
    EXPECT_FALSE(make_market_site("zuvelo.com"));
}

// Leading slashes are stripped before joining. Without that, "//lots/offer?id=5" would resolve as
// a network-path reference and "lots" would become the host. A full address is accepted when
// scheme, host and effective port match the base, and is otherwise returned as a redirect error
// holding the refused address.
TEST(BuildMarketUrlTest, Table) {
    const struct {
        const char* path;
        core::Result<std::string, MarketError> expected;
    } cases[] = {
        {"lots/offer?id=5", std::string("https://zuvelo.com/lots/offer?id=5")},
        {"/lots/offer?id=5", std::string("https://zuvelo.com/lots/offer?id=5")},
        {"//lots/offer?id=5", std::string("https://zuvelo.com/lots/offer?id=5")},
        {"", std::string("https://zuvelo.com/")},
        {"users/42/", std::string("https://zuvelo.com/users/42/")},
        {"https://evil.example/x", MarketError::redirect("https://evil.example/x")},
        {"http://zuvelo.com/x", MarketError::redirect("http://zuvelo.com/x")},
        {"https://zuvelo.com:8443/x", MarketError::redirect("https://zuvelo.com:8443/x")},
        {"https://zuvelo.com:443/x", std::string("https://zuvelo.com:443/x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto built = build_market_url(site(), c.path);
        // The two sides are whole results, so a row fails on a wrong error as well as on a wrong
        // address. The message prints whichever side was produced.
        EXPECT_EQ(built, c.expected) << (built ? *built : format_market_error(built.error()));
    }
    // An unclosed IPv6 bracket fails in parsing, before any comparison with the base. It stays out
    // of the table because only the error kind and a non-empty text are fixed, not the wording.
    const auto broken = build_market_url(site(), "https://[::1");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, MarketError::Kind::Parse);
    EXPECT_FALSE(broken.error().text.empty());
}

TEST(MarketAddressTest, SchemeHostAndPortOfTheBase) {
    EXPECT_TRUE(is_market_address(site(), "https://zuvelo.com/lots/"));
    // Host letters compare without case, and 443 equals the port implied by https. A subdomain, as
    // in the next check, is a different host.
    EXPECT_TRUE(is_market_address(site(), "https://ZUVELO.com:443/"));
    EXPECT_FALSE(is_market_address(site(), "https://static.zuvelo.com/"));
    EXPECT_FALSE(is_market_address(site(), "http://zuvelo.com/"));
    EXPECT_FALSE(is_market_address(site(), "https://zuvelo.com:8443/"));
    EXPECT_FALSE(is_market_address(site(), "not an address"));

    // An address's normal form reads back as itself, also where libcurl spells a
    // percent-encoded numeric host as an IPv4 address only on a second reading.
    for (const char* text : {"https://20%3751645/", "https://20751645/", "https://1.60.165.29/",
                             "+18446744078444407ttp:/20%3751645", "https://zuv%65lo.com/x"}) {
        SCOPED_TRACE(text);
        const auto url = parse_url(text);
        ASSERT_TRUE(url);
        const auto again = parse_url(url->text);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->text, url->text);
        EXPECT_EQ(again->host, url->host);
        // Resolving an absolute address against the base must give the same text as parsing it
        // alone, so both routes agree on one normal form.
        const auto resolved = resolve_url(site().base, text);
        ASSERT_TRUE(resolved.ok());
        EXPECT_EQ(resolved.value().text, url->text);
    }
    // %37 is the digit 7, so the host reads 20751645. As a 32-bit number that is 1*2^24 + 60*2^16
    // + 165*2^8 + 29, hence 1.60.165.29.
    EXPECT_EQ(parse_url("https://20%3751645/")->host, "1.60.165.29");

    // A loopback stand-in is the marketplace on its own port only.
    const auto loopback = *make_market_site("https://127.0.0.1:8443/");
    EXPECT_TRUE(is_market_address(loopback, "https://127.0.0.1:8443/x"));
    EXPECT_FALSE(is_market_address(loopback, "https://127.0.0.1/x"));
    EXPECT_FALSE(is_market_address(loopback, "https://127.0.0.1:8444/x"));
}

// Stop outranks Fail: with ten addresses visited, a login page still gives Stop, while an ordinary
// page gives Fail. Login and blocked pages are matched on the path, with a language prefix,
// trailing slashes or a deeper segment allowed, so "?back=account/blocked" in a query is still
// followed.
TEST(RedirectPolicyTest, Table) {
    using core::RedirectAction;
    const std::vector<std::string> one = {"https://zuvelo.com/"};
    // Nine visited addresses still permit a further hop and ten do not, so these two lists sit on
    // either side of the limit.
    const std::vector<std::string> nine(9, "https://zuvelo.com/a");
    const std::vector<std::string> ten(10, "https://zuvelo.com/a");
    const struct {
        const char* next;
        // The rows hold references, so the vectors above must outlive the table.
        const std::vector<std::string>& visited;
        RedirectAction action;
    } cases[] = {
        {"https://zuvelo.com/lots/5/", one, RedirectAction::Follow},
        {"https://www.zuvelo.com/lots/5/", one, RedirectAction::Stop},
        {"http://zuvelo.com/lots/5/", one, RedirectAction::Stop},
        {"https://zuvelo.com:444/lots/5/", one, RedirectAction::Stop},
        {"https://zuvelo.com:443/lots/5/", one, RedirectAction::Follow},
        {"https://zuvelo.com/account/login", one, RedirectAction::Stop},
        {"https://zuvelo.com/account/login/", one, RedirectAction::Stop},
        {"https://zuvelo.com/en/account/login//", one, RedirectAction::Stop},
        {"https://zuvelo.com/account/blocked", one, RedirectAction::Stop},
        {"https://zuvelo.com/account/blocked/why", one, RedirectAction::Stop},
        {"https://zuvelo.com/?back=account/blocked", one, RedirectAction::Follow},
        {"https://zuvelo.com/account/login?x", ten, RedirectAction::Stop},
        {"https://zuvelo.com/b", nine, RedirectAction::Follow},
        {"https://zuvelo.com/b", ten, RedirectAction::Fail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        const auto decision = market_redirect_decision(site(), c.next, c.visited);
        EXPECT_EQ(decision.action, c.action);
        if (c.action == RedirectAction::Fail) {
            EXPECT_EQ(decision.error, "слишком много переходов");
        }
    }
}

// The path and query of a marketplace address are appended to the relay's own path, so
// "/lots/offerSave?a=1" lands under "/api/v1/relay/". An address outside the base becomes the
// fixed "blocked" path, and its own path and query are not passed on.
TEST(RelayAddressTest, Table) {
    const auto relay = parse_url("https://server.example/api/v1/relay/");
    const struct {
        const char* address;
        const char* expected;
    } cases[] = {
        {"https://zuvelo.com/lots/offerSave?a=1",
         "https://server.example/api/v1/relay/lots/offerSave?a=1"},
        {"https://zuvelo.com/", "https://server.example/api/v1/relay/"},
        {"https://zuvelo.com/users/42/", "https://server.example/api/v1/relay/users/42/"},
        {"https://zuvelo.com/a:b?x=1&y=2", "https://server.example/api/v1/relay/a:b?x=1&y=2"},
        {"https://evil.example/lots/?q=1", "https://server.example/api/v1/relay/blocked"},
        {"https://zuvelo.com:8443/lots/", "https://server.example/api/v1/relay/blocked"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_relay_address(relay, site(), c.address), c.expected);
    }
    // With no relay configured the address comes back unchanged.
    EXPECT_EQ(to_relay_address(std::nullopt, site(), "https://zuvelo.com/x?y"),
              "https://zuvelo.com/x?y");
}

// A key is exactly 32 characters. Surrounding whitespace is trimmed first, including the no-break
// space and the em space, which an ASCII-only trim would leave in place.
TEST(GoldenKeyTest, Table) {
    const std::string key = "0123456789abcdefghijklmnopqrstuv";
    EXPECT_EQ(parse_golden_key(key), key);
    EXPECT_EQ(parse_golden_key(" " + key + "\n"), key);
    EXPECT_EQ(parse_golden_key("\u00A0" + key + "\u2003"), key);
    // The refusals cover 31 characters, 33 characters, one capital letter and one dash, each
    // differing from the accepted key in a single respect.
    EXPECT_FALSE(parse_golden_key(key.substr(1)));
    EXPECT_FALSE(parse_golden_key(key + "a"));
    EXPECT_FALSE(parse_golden_key("0123456789Abcdefghijklmnopqrstuv"));
    EXPECT_FALSE(parse_golden_key("0123456789-bcdefghijklmnopqrstuv"));
    EXPECT_FALSE(parse_golden_key(""));
}

TEST(UserAgentTest, Table) {
    const std::string head =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/";
    EXPECT_EQ(browser_user_agent("131.0.2.7"), head + "131.0.0.0 Safari/537.36 Edg/131.0.2.7");
    EXPECT_EQ(browser_user_agent("131"), head + "131.0.0.0 Safari/537.36 Edg/131");
    // A missing, empty or malformed version falls back as a whole; the leading 131 of "131.0b" is
    // not salvaged.
    const std::string fallback = head + "140.0.0.0 Safari/537.36 Edg/140.0.0.0";
    EXPECT_EQ(browser_user_agent(), fallback);
    EXPECT_EQ(browser_user_agent(""), fallback);
    EXPECT_EQ(browser_user_agent("131.0b"), fallback);
    EXPECT_EQ(browser_user_agent("131 0"), fallback);
}

TEST(ClientProxyTest, AppliesOrRefuses) {
    // No setting leaves the default options on the system proxy, which differs from an explicit
    // direct connection below.
    const auto unset = apply_client_proxy({}, std::nullopt);
    ASSERT_TRUE(unset);
    EXPECT_EQ(unset->proxy.kind, core::HttpProxy::Kind::System);

    const auto direct = apply_client_proxy({}, ProxySetting::direct());
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->proxy.kind, core::HttpProxy::Kind::Direct);

    const auto via = apply_client_proxy({}, ProxySetting::via("socks5h://127.0.0.1:1080"));
    ASSERT_TRUE(via);
    EXPECT_EQ(via->proxy.kind, core::HttpProxy::Kind::Url);

    const auto refused = apply_client_proxy({}, ProxySetting::via("no proxy at all"));
    // An unreadable proxy address yields an error instead of options, so a caller cannot end up
    // connecting directly by accident.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MarketError::other("неверный адрес прокси"));

    // Set once: a later setting leaves the first in place.
    set_outbound_proxy(ProxySetting::via("http://127.0.0.1:9"));
    // The false result tells the caller that its setting was not taken.
    EXPECT_FALSE(set_outbound_proxy(ProxySetting::direct()));
    EXPECT_EQ(outbound_proxy(), ProxySetting::via("http://127.0.0.1:9"));

    // Public pages are never fetched around a refused proxy.
    const auto plain =
        plain_client_options(std::make_shared<const MarketSite>(site()), ProxySetting::via("::"));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), MarketError::other("неверный адрес прокси"));
}

}  // namespace
}  // namespace zl::market
