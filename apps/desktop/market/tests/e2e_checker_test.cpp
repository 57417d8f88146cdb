// The checker's commands through the running program in browser mode, against the fake
// marketplace and the fake server: the section view with its buy form, the rule preview,
// and the remote commands as the owner and as a team member.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_checkout.hpp"
#include "tools/fakes/market/pages_showcase.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// Builds a showcase row for runs of the checker's commands through the whole program, from an HTTP
// call to the JSON reply. The fixture starts the fakes, signs in and clears the marketplace log; a
// test then installs pages, sends commands with `invoke` or `invoke_ok`, and checks the reply
// together with the requests that the fakes recorded. Rows made here have a seller of their own
// per id, five stars and the filter value `pc`, so a test changes just the field it is about.
fakes::ShowcaseRow showcase_rival(std::uint64_t id, std::string title, double price,
                                  std::string unit = "₽") {
    return {.id = id,
            .seller = 5000 + id,
            .seller_name = "s" + std::to_string(id),
            .title = std::move(title),
            .price = price,
            .unit = std::move(unit),
            .stars = 5,
            .reviews = 40,
            .online = true,
            .data = {{"f-1", "pc"}}};
}

class CheckerEndToEnd : public EndToEnd {
  protected:
    // The order matters: the sign-in needs the fakes running, and it goes before `clear_log` so
    // that its own requests do not enter the counts.
    void SetUp() override {
        start_with_fakes();
        sign_in_through_proxy();
        market.clear_log();
    }
};

TEST_F(CheckerEndToEnd, SectionViewReadsTheEarlierRubleOffersBuyForm) {
    // Two rouble offers outnumber the dollar one, so its price of 1 does not win, and of the two
    // at 100 the earlier is taken.
    fakes::set_showcase(market, 61,
                        {showcase_rival(1, "Лот", 100), showcase_rival(2, "Лот", 100),
                         showcase_rival(3, "Лот", 1, "$")});
    // Offer 1 alone has a buy form, so choosing offer 2 would show up as an empty field list and a
    // null balance. The spaces around the amount must not stop it from being read as 1250.5.
    fakes::set_buy_forms(market, {{1, {{"fields[login]", "Логин"}}, {{"rub", " 1250.5 "}}}});
    const Reply reply = invoke("checker_section", R"({"nodeId":61})");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    // The raw body is compared, which fixes the key order and number format that the page
    // receives.
    EXPECT_EQ(reply.body,
              R"({"nodeId":61,"currency":"₽","offers":3,"filters":[],)"
              R"("buyerFields":[{"name":"fields[login]","label":"Логин"}],"balance":1250.5})");
    // Within 30 s the section is not read again; the buy form is.
    EXPECT_EQ(invoke("checker_section", R"({"nodeId":61})").body, reply.body);
    EXPECT_EQ(market.count("/lots/61/"), 1u);
    EXPECT_EQ(market.count("/lots/offer"), 2u);

    // The buy form's page fails: the answer still comes, without it.
    market.fail_next(fakes::MarketFault::Forbidden, 1, "/lots/offer");
    // Currency and offer count come from the stored section, so losing the buy form empties just
    // the two fields taken from it.
    const Json degraded = invoke_ok("checker_section", Json{{"nodeId", 61}});
    EXPECT_EQ(degraded["buyerFields"], Json::array());
    EXPECT_TRUE(degraded["balance"].is_null());
    EXPECT_EQ(degraded["currency"], "₽");
}

// Of eight rows, the words drop 14, which lacks "золото", and 13, which has "скам"; the filter
// drops 17. That leaves three rouble offers, 11, 12 and 20, against two in dollars, so the pool is
// the rouble three. `total` still counts all eight.
TEST_F(CheckerEndToEnd, PreviewPoolsTheMoreFrequentCurrency) {
    const std::string filters =
        R"(<div class="showcase-filters"><form><select name="f-1"><option value="pc">ПК</option>)"
        R"(<option value="ps">PS</option></select></form></div>)";
    std::vector<fakes::ShowcaseRow> rows{
        showcase_rival(11, "Золото 100к", 100), showcase_rival(12, "Золото быстро", 90),
        showcase_rival(13, "Золото скам", 20),  showcase_rival(14, "Серебро", 10),
        showcase_rival(15, "Золото", 5, "$"),   showcase_rival(16, "Золото", 6, "$"),
        showcase_rival(17, "Золото", 50),       showcase_rival(20, "Ёлка и золото", 80),
    };
    // Index 6 is offer 17, so moving rows in the list above would change which one the filter
    // removes.
    rows[6].data["f-1"] = "ps";  // left out by the filter
    fakes::set_showcase(market, 62, rows, filters);
    // The words are written in a different case from the titles, so matching has to ignore it.
    const Json rule = {{"nodeId", 62},
                       {"include", "золото"},
                       {"exclude", "СКАМ"},
                       {"filters", {{"f-1", "pc"}}},
                       {"skipRisky", false}};
    const Json three = invoke_ok("checker_preview", Json{{"rule", rule}});
    EXPECT_EQ(three["total"], 8);
    EXPECT_EQ(three["currency"], "₽");
    EXPECT_EQ(three["pool"], 3);
    EXPECT_EQ(three["matches"], 3);
    // Three pooled offers are too few for a market price, and without one there is no discount to
    // give.
    EXPECT_TRUE(three["market"].is_null());
    ASSERT_EQ(three["items"].size(), 3u);
    // The items run from the cheapest up, so offer 20 at 80 comes before 12 at 90 and 11 at 100.
    EXPECT_EQ(three["items"][0]["offerId"], 20);
    EXPECT_TRUE(three["items"][0]["discount"].is_null());
    EXPECT_EQ(three["items"][0]["risky"], false);

    // One weak ruble seller more: four pooled, so a market price and discounts.
    rows.push_back(showcase_rival(19, "ЗОЛОТО", 10));
    // Taking the stars away makes this seller risky. The rule has `skipRisky` off, so the offer
    // stays in the list and is just marked.
    rows.back().stars.reset();
    // A second node is used because section 62 is already stored and would answer without the
    // added row.
    fakes::set_showcase(market, 63, rows, filters);
    Json four_rule = rule;
    four_rule["nodeId"] = 63;
    const Json four = invoke_ok("checker_preview", Json{{"rule", four_rule}});
    EXPECT_EQ(four["pool"], 4);
    EXPECT_EQ(four["matches"], 4);
    ASSERT_TRUE(four["market"].is_number());
    const double price = four["market"].get<double>();
    ASSERT_EQ(four["items"].size(), 4u);
    std::vector<std::uint64_t> order;
    for (const auto& item : four["items"]) {
        order.push_back(item["offerId"].get<std::uint64_t>());
        // The market price itself is not pinned; what is checked is that each discount is the
        // share by which the offer lies below it.
        EXPECT_DOUBLE_EQ(item["discount"].get<double>(), 1 - item["price"].get<double>() / price);
    }
    // Ascending by price: 10, 80, 90, 100.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{19, 20, 12, 11}));
    EXPECT_EQ(four["items"][0]["risky"], true);
    EXPECT_EQ(four["items"][1]["risky"], false);
    // Both previews read their sections once, no other page.
    EXPECT_EQ(market.count("/lots/62/"), 1u);
    EXPECT_EQ(market.count("/lots/63/"), 1u);
    EXPECT_EQ(market.count("/lots/offer"), 0u);
}

TEST_F(CheckerEndToEnd, RemoteCommandsAsOwnerAndAsMember) {
    // Fetches the bodies anew on each call, so the counts below follow the server's log as it
    // grows.
    const auto commands = [&] { return server.bodies("POST", "/api/v1/cloud/command"); };
    const Reply bought = invoke("checker_buy", R"({"findId":9007199254740993})");
    ASSERT_EQ(bought.status, 200u) << bought.body;
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0]["name"], "checker.buy");
    // The id is above 2^53, so it would change if it passed through a double on its way from the
    // request text to the server.
    EXPECT_EQ(commands()[0]["args"]["findId"].get<std::uint64_t>(), 9007199254740993ull);

    server.set_member_token_prefix("member-");
    // The team's owner is the account the program signed in with, so the person who joins by
    // invite is a member and not the owner.
    server.set_team_owner(market.account().username, market.account().user_id);
    server.add_invite("ABCD-EFGH-JKMN-PQRS", "Помощник");
    // Once joined, the member's marketplace requests go through the server, so the relay has to
    // answer them with a page for the join to succeed.
    server.set_relay([this](const fakes::Request&) {
        return fakes::Response::text(200, market.main_page_html(true), "text/html; charset=utf-8");
    });
    ASSERT_EQ(invoke("auth_logout").status, 200u);
    const Reply joined = invoke("auth_join", Json{{"code", "ABCD-EFGH-JKMN-PQRS"}}.dump());
    ASSERT_EQ(joined.status, 200u) << joined.body;
    // Taken after the join, so that the owner's purchase is not counted among the member's
    // commands.
    const std::size_t before = commands().size();

    const Reply refused = invoke("checker_buy", R"({"findId":5})");
    EXPECT_EQ(refused.status, 400u);
    // An error of the program is an object with a kind and a message, whereas the bridge's refusal
    // below is a bare string. Both have status 400, so the shape of the body tells them apart.
    EXPECT_EQ(refused.json(),
              (Json{{"kind", "forbidden"}, {"message", "Это настраивает владелец аккаунта"}}));
    // A mistyped id is the bridge's refusal, before the owner is asked.
    for (const char* body : {R"({"findId":"5"})", R"({"findId":-1})", R"({"findId":5.0})"}) {
        const Reply mistyped = invoke("checker_buy", body);
        EXPECT_EQ(mistyped.status, 400u);
        EXPECT_TRUE(mistyped.json().is_string()) << mistyped.body;
    }
    // Neither the forbidden purchase nor the mistyped ids reached the server.
    EXPECT_EQ(commands().size(), before);

    const Json status = {{"running", false}, {"finds", Json::array()}};
    server.script_command("checker.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("checker_status"), status);
    ASSERT_EQ(commands().size(), before + 1);
    EXPECT_EQ(commands().back(), (Json{{"name", "checker.status"}, {"args", Json::object()}}));
    bool as_member = false;
    // The token is the prefix set above followed by 1. Finding it on a command request shows that
    // the status call went out under the member's session and not the owner's earlier one.
    for (const auto& request : server.http().log()) {
        as_member = as_member || (request.path == "/api/v1/cloud/command" &&
                                  request.header("authorization") == "Bearer member-1");
    }
    EXPECT_TRUE(as_member);
}

}  // namespace
}  // namespace zl::app
