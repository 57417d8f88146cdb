// The skins commands end to end: the program in browser mode, signed in through the
// account's proxy, reads a Steam inventory from the fake Steam (under Steam's own host
// names) directly and prices it at the fake server.
#include "core/minisign.hpp"
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "steam/inventory.hpp"
#include "tools/fakes/steam/fake_steam.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// The same account is reached by its profile name in one test and by this number in another.
constexpr std::uint64_t owner_id = 76561198000265728ull;

class SteamEndToEnd : public EndToEnd {
  protected:
    // The fake's address has to be in the environment when the program starts, because the Steam
    // transport is read then and kept for the whole run.
    void SetUp() override {
        start_with_fakes({{"ZUVELO_CONNECT_TO", steam.connect_to_text()}});
        sign_in_through_proxy();
    }

    // What the account's proxy was asked to reach that belongs to Steam.
    std::vector<std::string> steam_through_proxy() const {
        std::vector<std::string> seen;
        for (const auto& attempt : socks.log()) {
            const bool steam_host = attempt.host == fakes::FakeSteam::community_host ||
                                    std::find(fakes::FakeSteam::image_hosts.begin(),
                                              fakes::FakeSteam::image_hosts.end(),
                                              attempt.host) != fakes::FakeSteam::image_hosts.end();
            if (steam_host || attempt.port == steam.port()) seen.push_back(attempt.host);
        }
        return seen;
    }

    // Built with the fixture, so its port is known before SetUp passes it to the program.
    fakes::FakeSteam steam;
};

TEST_F(SteamEndToEnd, InventoryIsReadDirectlyAndPriced) {
    steam.add_profile({owner_id, "Some_Name-1", "Игрок", "https://avatars.example/a.jpg"});
    std::vector<fakes::FakeSkin> items;
    // The two Zeus entries must merge into one group with a count of 2, and Case is the one item
    // that cannot be sold.
    for (const char* name : {"Zeus", "AK-47 | Redline (Field-Tested)", "Case", "Zeus", "Ärger"}) {
        fakes::FakeSkin skin;
        skin.market_hash_name = name;
        skin.name = name;
        skin.market_name = std::string("M ") + name;
        skin.icon = "icon";
        skin.marketable = std::string(name) != "Case";
        items.push_back(std::move(skin));
    }
    // This is the second Zeus, so its group ends with count 2 but tradable 1.
    items[3].tradable = false;
    // An item without a market hash name joins no group. It still counts towards the 6 items,
    // while unsellable stays at 1 for Case.
    fakes::FakeSkin no_hash;
    no_hash.name = "без имени";
    items.push_back(no_hash);
    // Six items at two a page make three pages, whatever count the program asks for.
    steam.set_inventory(owner_id, items, 2);
    // Ärger gets no price on purpose, so it must land under missing. The total is 2 × 0.5 + 1 ×
    // 10.0 = 11.0.
    server.skins().set_price("Zeus", 0.5);
    server.skins().set_price("AK-47 | Redline (Field-Tested)", 10.0);

    const Json value = invoke_ok(
        "skins_inventory", {{"link", "https://steamcommunity.com/id/Some_Name-1/inventory/#730"}});
    // The profile name is resolved once, not again for each page.
    EXPECT_EQ(steam.requests("/id/").size(), 1u);
    const auto pages = steam.requests("/inventory/");
    ASSERT_EQ(pages.size(), 3u);
    // The last page is asked for from the asset id at which the second page ended.
    EXPECT_EQ(pages[2].query, "l=russian&count=1000&start_assetid=30000000004");
    // Only marketable groups are sent, sorted by the bytes of their names, which puts Ärger after
    // Zeus. Case and the nameless item are absent.
    EXPECT_EQ(server.bodies("POST", "/api/v1/skins/value"),
              (std::vector<nlohmann::json>{nlohmann::json::parse(
                  R"j({"items":[{"count":1,"name":"AK-47 | Redline (Field-Tested)"},)j"
                  R"({"count":2,"name":"Zeus"},{"count":1,"name":"Ärger"}]})")}));
    const std::string icon = std::string(steam::steam_image_url) + "/economy/image/icon/360fx360f";
    // Comparing the dumped text also fixes the order of the keys and the form of numbers, such as
    // 10.0 rather than 10.
    EXPECT_EQ(
        value.dump(),
        R"({"avatar":"https://avatars.example/a.jpg","count":6,"items":[)"
        R"({"count":1,"icon":")" +
            icon +
            R"j(","name":"AK-47 | Redline (Field-Tested)",)j"
            R"j("price":10.0,"title":"M AK-47 | Redline (Field-Tested)","tradable":1},)j"
            R"({"count":2,"icon":")" +
            icon +
            R"(","name":"Zeus","price":0.5,"title":"M Zeus",)"
            R"("tradable":1}],"missing":[{"count":1,"icon":")" +
            icon +
            R"(","name":"Ärger","title":"M Ärger","tradable":1}],"name":"Игрок",)"
            R"("steamId":"76561198000265728","total":11.0,"unsellable":1,"updatedAt":1735690000})");
    EXPECT_EQ(steam_through_proxy(), std::vector<std::string>{});
}

TEST_F(SteamEndToEnd, PrivateInventoryIsRefused) {
    // The first page itself answers 403, which the program must report as a closed inventory
    // rather than as a network failure.
    steam.set_inventory_page(owner_id, "", fakes::Response::text(403, "null"));
    const Reply refused = invoke(
        "skins_inventory",
        Json{{"link", "https://steamcommunity.com/profiles/" + std::to_string(owner_id)}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json(), (Json{{"kind", "rejected"},
                                    {"message",
                                     "Инвентарь Steam закрыт. Его владелец может открыть его в "
                                     "настройках приватности Steam"}}));
    // One request means that the refusal is not retried, and the command ends before any price
    // request.
    EXPECT_EQ(steam.requests("/inventory/").size(), 1u);
    EXPECT_EQ(server.count("POST", "/api/v1/skins/value"), 0u);
    EXPECT_EQ(steam_through_proxy(), std::vector<std::string>{});
}

TEST_F(SteamEndToEnd, KeyQuoteAndMemberRefusal) {
    invoke_ok("skins_quote", {{"name", "AK-47 | Redline (Field-Tested)"}});
    bool quoted = false;
    // The log also holds the requests made while signing in, so the quote is searched for instead
    // of being expected at a fixed place.
    for (const auto& request : server.http().log()) {
        quoted = quoted ||
                 request.target == "/api/v1/skins/quote?name=AK-47+%7C+Redline+%28Field-Tested%29";
    }
    EXPECT_TRUE(quoted);
    // The blanks are gone before the key is sent, and the server's answer comes back as the
    // command's result.
    EXPECT_EQ(invoke_ok("skins_key_save", {{"key", " k "}}), (Json{{"hint", "k"}, {"key", true}}));
    EXPECT_EQ(server.bodies("POST", "/api/v1/skins/key"),
              std::vector<nlohmann::json>{(nlohmann::json{{"key", "k"}})});

    constexpr const char* code = "ABCD-EFGH-JKMN-PQRS";
    // The rest of the test needs a team member: the server learns who owns the team, an invite is
    // made, and the owner signs out before the code is used to join.
    server.set_team_owner(market.account().username, market.account().user_id);
    server.add_invite(code, "Помощник");
    // Every relayed request gets the market's main page, so joining can read the account through
    // the server.
    server.set_relay([this](const fakes::Request&) {
        return fakes::Response::text(200, market.main_page_html(true), "text/html; charset=utf-8");
    });
    ASSERT_EQ(invoke("auth_logout").status, 200u);
    const Reply joined = invoke("auth_join", Json{{"code", code}}.dump());
    ASSERT_EQ(joined.status, 200u) << joined.body;
    const Reply refused = invoke("skins_key_save", Json{{"key", "other"}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json(),
              (Json{{"kind", "forbidden"}, {"message", "Это настраивает владелец аккаунта"}}));
    // The single body is the owner's earlier save: the member's attempt was refused before it was
    // sent, and the stored key is unchanged.
    EXPECT_EQ(server.bodies("POST", "/api/v1/skins/key").size(), 1u);
    EXPECT_EQ(server.skins().key(), "k");
}

TEST_F(SteamEndToEnd, ItemPictureComesDirectlyAsData) {
    const std::string host = std::string(steam::steam_image_hosts[0]);
    const std::string path = "/economy/image/abc/360fx360f";
    const Json picture = invoke_ok("trade_image", {{"url", "https://" + host + path}});
    ASSERT_TRUE(picture.is_string());
    const std::string text = picture.get<std::string>();
    const std::string head = "data:image/png;base64,";
    ASSERT_TRUE(text.starts_with(head)) << text;
    // Decoding the part after the prefix checks that the picture's bytes arrive unaltered.
    EXPECT_EQ(core::decode_base64(text.substr(head.size())), fakes::FakeSteam::png_bytes());
    ASSERT_EQ(steam.requests("/economy/image/").size(), 1u);
    EXPECT_EQ(steam_through_proxy(), std::vector<std::string>{});

    // A login in the address stays out of the request.
    const Json again = invoke_ok("trade_image", {{"url", "https://user:secret@" + host + path}});
    EXPECT_EQ(again, picture);
    const auto sent = steam.requests("/economy/image/");
    ASSERT_EQ(sent.size(), 2u);
    // The user and password are neither turned into an authorization header nor left in the
    // target.
    EXPECT_EQ(sent[1].header("authorization"), std::nullopt);
    EXPECT_EQ(sent[1].target, path);

    // Each address breaks one condition: plain http, a port of its own, a subdomain of an image
    // host, and a host outside Steam.
    for (const std::string& url :
         {"http://" + host + path, "https://" + host + ":8443" + path, "https://cdn." + host + path,
          std::string("https://example.com/economy/image/abc")}) {
        SCOPED_TRACE(url);
        const Reply refused = invoke("trade_image", Json{{"url", url}}.dump());
        EXPECT_EQ(refused.status, 400u);
        EXPECT_EQ(refused.json(),
                  (Json{{"kind", "invalid"}, {"message", "Картинка лежит не в Steam"}}));
    }
    // Still the two successful fetches, so none of the refused addresses led to a request.
    EXPECT_EQ(steam.requests("/").size(), 2u);

    // The redirect points at an allowed host and must still not be followed; it is reported as a
    // failed answer.
    steam.set_image(path, fakes::Response::redirect(302, "https://" + host + "/elsewhere"));
    const Reply moved = invoke("trade_image", Json{{"url", "https://" + host + path}}.dump());
    EXPECT_EQ(moved.status, 400u);
    EXPECT_EQ(moved.json(),
              (Json{{"kind", "network"},
                    {"message", "Steam не ответил: Steam не отдал картинку: HTTP 302"}}));
    EXPECT_TRUE(steam.requests("/elsewhere").empty());
}

}  // namespace
}  // namespace zl::app
