/*
 * Checks how the signed-in main page becomes a profile, tokens and live tags, and what loading it
 * leaves behind in the client. Most parser tests build the page from MainParts and swap one piece
 * to plant a fault. Results hold either a value or a MarketError, so success is asserted before
 * value() is read. The fixture tests fetch from the fake market and then look at the state shared
 * through the client: the cached page, the header balance and the remembered currency sign.
 */
#include <gtest/gtest.h>

#include <string>

#include "market_fixture.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/page_main.hpp"

namespace zl::market {
namespace {

constexpr const char* base = "https://zuvelo.example/";

// A signed-in main page; each piece can be swapped to plant a fault.
struct MainParts {
    // html() puts this inside a single-quoted attribute, so the JSON may hold double quotes but no
    // apostrophe.
    std::string app_data = R"({"userId":7,"csrf-token":"tok","locale":"ru"})";
    std::string user_link =
        R"(<a class="dropdown-toggle user-link" href="/users/7/"><img src="/img/a.jpg"><div class="user-link-name"> Seller  One </div></a>)";
    // The id differs from the 7 in the JSON and in the user link, so a test can tell which source
    // was used. The doubled slash checks that the id ends at the first one.
    std::string profile_link = R"(<a class="user-link-dropdown" href="/users/42//">Профиль</a>)";
    std::string badges =
        R"(<a class="menu-item-trade">Продажи <span class="badge">3</span></a><a class="menu-item-chat"><span class="badge">1 2</span></a>)";
    std::string balance =
        R"(<a class="menu-item-balance">Баланс <span class="badge">1 234,56 ₽</span></a>)";
    std::string counters = R"(<div id="live-counters" data-orders=" o1 " data-chat="c1"></div>)";
    // When false, html() leaves out the whole header, and with it the user link, badges and
    // balance.
    bool header = true;

    std::string html() const {
        std::string out = "<html><body data-app-data='" + app_data + "'><nav>noise</nav>";
        if (header) {
            out +=
                "<header><ul>" + badges + balance + "<li class=\"dropdown\">" + user_link +
                "<ul class=\"dropdown-menu\"><li>" + profile_link +
                R"(</li><li><a class="menu-item-logout" href="/account/logout?token=tt1&x=2">Выйти</a></li></ul></li></ul></header>)";
        }
        return out + counters + "<main><p>content</p></main></body></html>";
    }
};

// The double space in the name shrinks to one, the avatar path is joined to the base address, and
// the chat badge "1 2" reads as 12. There is no badge for purchases, so that count is 0. Live tags
// are taken as they stand, with their outer spaces.
TEST(MainPage, ReadsTheSignedInHeader) {
    const auto page = parse_main_page(MainParts{}.html(), base);
    ASSERT_TRUE(page) << format_market_error(page.error());
    const auto& main = page.value();
    EXPECT_EQ(main.profile.id, 7u);
    EXPECT_EQ(main.profile.username, "Seller One");
    EXPECT_EQ(main.profile.avatarUrl, "https://zuvelo.example/img/a.jpg");
    EXPECT_EQ(main.profile.balance, "1 234,56 ₽");
    EXPECT_EQ(main.profile.currency, "₽");
    EXPECT_EQ(main.profile.activeSales, 3u);
    EXPECT_EQ(main.profile.activePurchases, 0u);
    EXPECT_EQ(main.profile.unreadChats, 12u);
    EXPECT_EQ(main.csrf_token, "tok");
    EXPECT_EQ(main.locale, "ru");
    EXPECT_EQ(main.logout_token, "tt1");
    EXPECT_EQ(main.live_tags.orders_tag, " o1 ");
    EXPECT_EQ(main.live_tags.chat_tag, "c1");
    EXPECT_FALSE(main.live_tags.extra_tag);
}

// The "empty name" row also breaks the JSON and still expects the unauthorized error, so the
// sign-in check has to come before the app data is read. In the "no id anywhere" row both sources
// are removed, since the profile link alone would be enough.
TEST(MainPage, FaultsGiveTheirErrorsInOrder) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they
        // change only the parts they are given.
        void (*plant)(MainParts&);
        MarketError expected;
    };
    const Case cases[] = {
        {"no header", [](MainParts& p) { p.header = false; }, MarketError::parse("нет <header>")},
        {"signed out", [](MainParts& p) { p.user_link = "<a href=\"/account/login\">Войти</a>"; },
         MarketError::unauthorized()},
        {"empty name",
         [](MainParts& p) {
             p.user_link =
                 R"(<a class="dropdown-toggle user-link"><div class="user-link-name"> </div></a>)";
             p.app_data = "broken";
         },
         MarketError::unauthorized()},
        {"userId as text", [](MainParts& p) { p.app_data = R"({"userId":"7","csrf-token":"t"})"; },
         MarketError::parse("data-app-data: invalid type: string \"7\", expected u64 at line 1 "
                            "column 13")},
        {"no id anywhere",
         [](MainParts& p) {
             p.app_data = R"({"userId":null,"csrf-token":"t"})";
             p.profile_link = "";
         },
         MarketError::parse("не найден ID пользователя")},
        {"empty token", [](MainParts& p) { p.app_data = R"({"userId":7,"csrf-token":""})"; },
         MarketError::parse("нет csrf-token")},
    };
    for (const auto& c : cases) {
        MainParts parts;
        c.plant(parts);
        const auto page = parse_main_page(parts.html(), base);
        ASSERT_FALSE(page) << c.what;
        // The whole error is compared, text included. Column 13 in the "userId as text" row is the
        // closing quote of "7": one brace, eight characters of key, a colon, then three of value.
        EXPECT_EQ(page.error(), c.expected) << c.what << ": " << page.error().text;
    }
}

// A null id is not a fault while the profile link has one, so 42 is used. The unknown key with
// nested values must be skipped without an error.
TEST(MainPage, UserIdFallsBackToTheProfileLink) {
    MainParts parts;
    parts.app_data = R"({"userId":null,"csrf-token":"t","extra":[1,{"a":2}]})";
    const auto page = parse_main_page(parts.html(), base);
    ASSERT_TRUE(page);
    EXPECT_EQ(page.value().profile.id, 42u);
}

// A badge that holds a number and one of the signs keeps its text as written, while "−300 000 руб"
// has no such sign and is rewritten as "-300000 ₽". With no balance badge, the currency menu
// supplies the sign for a zero balance. A badge without a digit gives "0 ₽", even when it says
// EUR.
TEST(MainPage, BalancesBadgesAndTags) {
    struct Case {
        const char* balance_html;
        const char* balance;
        const char* currency;
    };
    const Case cases[] = {
        {R"(<a class="menu-item-balance"><span class="badge">12.5 $</span></a>)", "12.5 $", "$"},
        {"<span class=\"badge badge-balance\">\u2212300\u00a0000 руб</span>", "-300000 ₽", "₽"},
        {R"(<a class="dropdown-toggle menu-item-currencies">USD</a>)", "0 $", "$"},
        {"", "0 ₽", "₽"},
        {R"(<a class="menu-item-balance"><span class="badge">EUR</span></a>)", "0 ₽", "₽"},
        // Signs and points with no digit are no number either; one digit is.
        {R"(<a class="menu-item-balance"><span class="badge">- ₽</span></a>)", "0 ₽", "₽"},
        {R"(<a class="menu-item-balance"><span class="badge">... ₽</span></a>)", "0 ₽", "₽"},
        {R"(<a class="menu-item-balance"><span class="badge">-, ₽</span></a>)", "0 ₽", "₽"},
        {R"(<a class="menu-item-balance"><span class="badge">-5 ₽</span></a>)", "-5 ₽", "₽"},
    };
    for (const auto& c : cases) {
        MainParts parts;
        parts.balance = c.balance_html;
        const auto page = parse_main_page(parts.html(), base);
        ASSERT_TRUE(page) << c.balance_html;
        EXPECT_EQ(page.value().profile.balance, c.balance) << c.balance_html;
        EXPECT_EQ(page.value().profile.currency, c.currency) << c.balance_html;
    }

    MainParts parts;
    // The first selector matches an empty badge: the second is not consulted.
    parts.badges =
        R"(<a class="menu-item-trade"><span class="badge"></span></a><span class="badge badge-trade">9</span>)";
    parts.counters = R"(<div id="live-counters" data-orders="o" data-chat=""></div>)";
    // The same HTML is parsed twice, so tags that differ must have been made up by the parser. An
    // empty data-chat is replaced by a new tag of 10 characters on each parse.
    const auto one = parse_main_page(parts.html(), base);
    const auto two = parse_main_page(parts.html(), base);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one.value().profile.activeSales, 0u);
    EXPECT_EQ(one.value().live_tags.chat_tag.size(), 10u);
    EXPECT_NE(one.value().live_tags.chat_tag, two.value().live_tags.chat_tag);
}

// Currency words count as well as signs, and an unknown currency gives none instead of a default.
// An address that starts with "//" gets https, a full one is left alone, and an empty one gives
// the base without its trailing slashes. A missing address stays missing.
TEST(MainPage, SmallReaders) {
    EXPECT_EQ(detect_currency_sign("10 USD"), "$");
    EXPECT_EQ(detect_currency_sign("Євро"), "€");
    EXPECT_EQ(detect_currency_sign("\u00a4 5"), "₽");
    EXPECT_EQ(detect_currency_sign("10 грн"), std::nullopt);
    EXPECT_EQ(absolute_page_url("//cdn.x/a.png", base), "https://cdn.x/a.png");
    EXPECT_EQ(absolute_page_url("http://x/a", base), "http://x/a");
    EXPECT_EQ(absolute_page_url("", "https://z//"), "https://z");
    EXPECT_EQ(absolute_page_url(std::nullopt, base), std::nullopt);
}

// The text is compared whole, so key order, spacing and escaping are all fixed. A missing avatar
// is written as null and its key is kept.
TEST(ProfileCard, SerialisesEveryKeyInOrder) {
    ProfileCard card{7, "Sel\"ler", std::nullopt, "1 234,56 ₽", "₽", 2, 0, 1};
    EXPECT_EQ(serialize_profile_card(card),
              R"({"id":7,"username":"Sel\"ler","avatarUrl":null,"balance":"1 234,56 ₽",)"
              R"("currency":"₽","activeSales":2,"activePurchases":0,"unreadChats":1})");
    card.avatarUrl = "https://z/a.jpg";
    EXPECT_NE(serialize_profile_card(card).find(R"("avatarUrl":"https://z/a.jpg")"),
              std::string::npos);
}

using MainPageLoad = testing::MarketFixture;

// Expected values come from the fake's own account, so they follow it if it changes. After the
// load the client also holds the header balance text, and the page is cached under the empty path,
// which stands for the main page.
TEST_F(MainPageLoad, ReadsTheFakeAndCachesThePage) {
    const auto client = session_client();
    const auto main = run(load_app_data(client));
    ASSERT_TRUE(main) << format_market_error(main.error());
    const auto account = market.account();
    EXPECT_EQ(main.value().profile.id, account.user_id);
    EXPECT_EQ(main.value().profile.username, account.username);
    EXPECT_EQ(main.value().csrf_token, account.csrf_token);
    EXPECT_EQ(main.value().profile.balance, "1 234,56 ₽");
    EXPECT_EQ(main.value().profile.currency, "₽");
    EXPECT_EQ(main.value().profile.avatarUrl,
              market.base_url() + "img/avatars/" + std::to_string(account.user_id) + ".jpg");
    EXPECT_EQ(header_balance_text(client), "1 234,56 ₽");
    EXPECT_NE(client.pages().cached_page(""), nullptr);
}

// The page itself arrives, and only reading it fails for want of a signed-in user. It must still
// be in the cache afterwards, so storing the page may not depend on the parse succeeding.
TEST_F(MainPageLoad, SignedOutIsUnauthorizedAndStillCached) {
    auto setup_other = setup();
    auto client = new_session_client(setup_other, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "ua");
    ASSERT_TRUE(client);
    const auto main = run(load_app_data(client.value()));
    ASSERT_FALSE(main);
    EXPECT_EQ(main.error(), MarketError::unauthorized());
    EXPECT_NE(client.value().pages().cached_page(""), nullptr);
}

// The header balance has to contain the sign itself: "10 USD" gives none here, although
// detect_currency_sign reads "$" from the same text. A remembered sign takes precedence over the
// header's and keeps its leading space, while a blank one is ignored, so "$" stays in force until
// " €" is remembered.
TEST_F(MainPageLoad, AccountCurrencySign) {
    const auto client = session_client();
    EXPECT_EQ(account_currency_sign(client), std::nullopt);
    client.header_balance().set("10 USD");
    EXPECT_EQ(account_currency_sign(client), std::nullopt);
    client.header_balance().set("10 $");
    EXPECT_EQ(account_currency_sign(client), "$");
    remember_currency_sign(client, "  ");
    EXPECT_EQ(account_currency_sign(client), "$");
    remember_currency_sign(client, " €");
    EXPECT_EQ(account_currency_sign(client), " €");
}

}  // namespace
}  // namespace zl::market
