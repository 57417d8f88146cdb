// The skins commands against the fake program server and the fake Steam.
#include <gtest/gtest.h>

#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/steam/skins.hpp"
#include "desktop/steam/steam.hpp"
#include "steam/inventory.hpp"
#include "steam/profile_link.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/steam/fake_steam.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;

constexpr std::uint64_t owner_id = 76561198000265728ull;
// Equality with this value checks both the error kind and the exact message.
const AppError skins_owner_only{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"};

// The piece may be longer than one byte: repeating ж 128 times gives 128 characters in 256 bytes,
// which tells the two ways of counting apart.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Calls the commands through a real table, with the fake server and the fake Steam behind them.
// Opened links are only recorded.
struct Skins : ::testing::Test {
    Skins() {
        // This must come before the registration below, which calls steam_link: that keeps a
        // SteamLink already in place and would otherwise make one from the process settings.
        h.app().states().manage(std::make_shared<SteamLink>(
            SteamLink{{std::string(steam::steam_community_url), fakes::test_ca().ca_file(),
                       steam.connect_to()}}));
        register_steam_commands(table, h.app());
        // The handler looks the seam up on each call, so setting it after registration is early
        // enough.
        h.app().seams().open_link =
            [this](std::string_view url) -> core::Result<void, std::string> {
            opened.emplace_back(url);
            return {};
        };
    }

    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return h.call(table, name, std::move(args));
    }
    // Targets (path and query) of the requests under "/api/v1/skins/".
    std::vector<std::string> skins_targets() {
        std::vector<std::string> targets;
        for (const auto& request : h.server.http().log()) {
            if (request.path.starts_with("/api/v1/skins/")) {
                // The method is kept with the target, since reading and saving the key share one
                // path.
                targets.push_back(request.method + " " + request.target);
            }
        }
        return targets;
    }

    // Declared first and so destroyed last: the handlers in table hold a reference to this
    // harness's app.
    CloudHarness h;
    fakes::FakeSteam steam;
    CommandTable table{command_specs()};
    std::vector<std::string> opened;
};

TEST_F(Skins, KeySaveSendsThePreparedKey) {
    // The cases sit on both sides of the limit: 127 passes whole, 128 is kept, and 129 and 200 are
    // cut to 128. The ж rows show that characters are counted, and the last row that a no-break
    // space is trimmed as well.
    const struct {
        std::string key;
        std::string sent;
    } cases[] = {
        {" k ", "k"},
        {"\n\t key-1 \r\n", "key-1"},
        {repeat("a", 200), repeat("a", 128)},
        {repeat("a", 129), repeat("a", 128)},
        {repeat("a", 127), repeat("a", 127)},
        {repeat("ж", 128), repeat("ж", 128)},
        {repeat("ж", 129), repeat("ж", 128)},
        {" \u00a0\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const CommandResult saved = call("skins_key_save", {{"key", c.key}});
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        // The server keeps every body it received, so the last one belongs to this case.
        EXPECT_EQ(h.server.bodies("POST", "/api/v1/skins/key").back(),
                  (nlohmann::json{{"key", c.sent}}));
        // An empty key is still sent, and the server then reports that no key is set.
        EXPECT_EQ((*saved)["key"], !c.sent.empty());
    }
    // The last case above sent an empty key, which leaves the server without one.
    EXPECT_EQ(call("skins_key")->dump(), R"({"hint":"","key":false})");
    ASSERT_TRUE(call("skins_key_save", {{"key", "abcdef"}}).ok());
    // The hint shows just the last four characters, here cdef of abcdef.
    EXPECT_EQ(call("skins_key")->dump(), R"({"hint":"…cdef","key":true})");
    EXPECT_EQ(call("skins_key_forget")->dump(), R"({"hint":"","key":false})");
    EXPECT_EQ(h.server.bodies("POST", "/api/v1/skins/key/forget").back(), nlohmann::json::object());
}

TEST_F(Skins, TeamMemberReadsButNeverWritesTheKey) {
    // With this session the owner check fails, though the server still accepts its reads.
    h.set_session(ServerSession{"test-token", 42, true, nullptr});
    EXPECT_EQ(call("skins_key_save", {{"key", "k"}}), CommandResult(skins_owner_only));
    EXPECT_EQ(call("skins_key_forget"), CommandResult(skins_owner_only));
    // Checked before the reads below, because a refused write must leave no trace in the log.
    EXPECT_TRUE(skins_targets().empty());
    EXPECT_TRUE(call("skins_key").ok());
    EXPECT_TRUE(call("skins_quote", {{"name", "AK"}}).ok());
    EXPECT_TRUE(call("skins_search", {{"query", "AK"}}).ok());
    EXPECT_EQ(skins_targets(),
              (std::vector<std::string>{"GET /api/v1/skins/key", "GET /api/v1/skins/quote?name=AK",
                                        "GET /api/v1/skins/search?q=AK"}));
}

TEST_F(Skins, QuoteAndSearchEncodeTheirTexts) {
    // Blanks at the ends are dropped, then the text is cut, then encoded. With a space in front,
    // 150 letters still give 100 letters, not 99. An inner space becomes a plus sign, and &
    // becomes %26 so that it cannot start another parameter.
    const struct {
        const char* command;
        const char* key;
        std::string text;
        std::string target;
    } cases[] = {
        {"skins_quote", "name", "AK-47 | Redline (Field-Tested)",
         "GET /api/v1/skins/quote?name=AK-47+%7C+Redline+%28Field-Tested%29"},
        {"skins_quote", "name", "StatTrak™ ~",
         "GET /api/v1/skins/quote?name=StatTrak%E2%84%A2+%7E"},
        {"skins_quote", "name", "  ", "GET /api/v1/skins/quote?name="},
        {"skins_quote", "name", repeat("q", 201),
         "GET /api/v1/skins/quote?name=" + repeat("q", 200)},
        {"skins_search", "query", " " + repeat("s", 150) + " ",
         "GET /api/v1/skins/search?q=" + repeat("s", 100)},
        {"skins_search", "query", repeat("s", 100),
         "GET /api/v1/skins/search?q=" + repeat("s", 100)},
        {"skins_search", "query", "a&b", "GET /api/v1/skins/search?q=a%26b"},
    };
    // The price matters only to the final quote; the loop looks at the targets alone.
    h.server.skins().set_price("AK-47 | Redline (Field-Tested)", 12.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CommandResult answer = call(c.command, {{c.key, c.text}});
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(skins_targets().back(), c.target);
    }
    EXPECT_EQ(call("skins_quote", {{"name", "AK-47 | Redline (Field-Tested)"}})->dump(),
              R"j({"name":"AK-47 | Redline (Field-Tested)","price":12.5})j");
}

TEST_F(Skins, ServerRefusalsPassUnchanged) {
    // The server's own error text becomes the message, with its first letter raised, and status
    // 500 maps to the Network kind.
    h.server.skins().script("quote", fakes::json_response(500, {{"error", "цены недоступны"}}));
    EXPECT_EQ(call("skins_quote", {{"name", "AK"}}),
              CommandResult(AppError{ErrorKind::Network, "Цены недоступны"}));
    // A successful status with a body that is not JSON is an error too; only its kind is compared.
    h.server.skins().script("search", fakes::Response::text(200, "not json"));
    EXPECT_EQ(call("skins_search", {{"query", "AK"}}).error().kind, ErrorKind::Rejected);
}

TEST_F(Skins, OpenGoesToTheMarketSearch) {
    // The long name is cut to 200 characters before encoding, so each ж left gives a whole %D0%B6
    // and no letter is split. A blank name still opens the search page, with an empty query.
    const struct {
        std::string name;
        std::string url;
    } cases[] = {
        {"AK-47 | Redline", "https://csgo.com/ru/?search=AK-47+%7C+Redline"},
        {"a & b", "https://csgo.com/ru/?search=a+%26+b"},
        {"  ", "https://csgo.com/ru/?search="},
        {repeat("ж", 250), "https://csgo.com/ru/?search=" + repeat("%D0%B6", 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The command has no value to return, so success is JSON null.
        EXPECT_EQ(call("skins_open", {{"name", c.name}}), CommandResult(JsonValue(nullptr)));
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), c.url);
    }
}

TEST_F(Skins, InventoryIsValuedThroughTheServer) {
    steam.add_profile({owner_id, "Some_Name-1", "Игрок", "https://avatars.example/a.jpg"});
    std::vector<fakes::FakeSkin> items;
    // The order is mixed and a comes twice, so the request shows both the sorting and the merging:
    // a with count 2, then b with count 1.
    for (const char* name : {"b", "a", "c", "a"}) {
        fakes::FakeSkin skin;
        skin.market_hash_name = name;
        skin.name = std::string("N ") + name;
        skin.icon = std::string("i-") + name;
        skin.marketable = std::string(name) != "c";
        items.push_back(std::move(skin));
    }
    // The second a cannot be traded, so its group reports tradable 1 beside count 2.
    items[3].tradable = false;
    steam.set_inventory(owner_id, items, 2);
    // Two of a at 2.0 make the total 4.0; b has no price and goes under missing without adding to
    // it.
    h.server.skins().set_price("a", 2.0);

    const CommandResult value = call("skins_inventory", {{"link", "Some_Name-1"}});
    ASSERT_TRUE(value.ok()) << value.error().message;
    // c is not marketable, so it is left out here and counted under unsellable instead.
    EXPECT_EQ(h.server.bodies("POST", "/api/v1/skins/value"),
              (std::vector<nlohmann::json>{nlohmann::json::parse(
                  R"({"items":[{"count":2,"name":"a"},{"count":1,"name":"b"}]})")}));
    const std::string icon = std::string(steam::steam_image_url) + "/economy/image/i-";
    EXPECT_EQ(
        value->dump(),
        R"({"avatar":"https://avatars.example/a.jpg","count":4,"items":[{"count":2,"icon":")" +
            icon +
            R"(a/360fx360f","name":"a","price":2.0,"title":"N a","tradable":1}],)"
            R"("missing":[{"count":1,"icon":")" +
            icon +
            R"(b/360fx360f","name":"b","title":"N b","tradable":1}],"name":"Игрок",)"
            R"("steamId":"76561198000265728","total":4.0,"unsellable":1,"updatedAt":1735690000})");

    // A failed price request is the command's error.
    h.server.skins().script("value", fakes::json_response(409, {{"error", "оценка уже идёт"}}));
    // Steam is read successfully before this failure, yet no partial value comes back.
    EXPECT_EQ(call("skins_inventory", {{"link", "Some_Name-1"}}),
              CommandResult(AppError{ErrorKind::Conflict, "Оценка уже идёт"}));
    // Nothing marketable: no request at all.
    for (auto& skin : items) skin.marketable = false;
    steam.set_inventory(owner_id, items);
    // The count is taken after the failed request above, which also reached the server.
    const std::size_t sent = h.server.bodies("POST", "/api/v1/skins/value").size();
    // The bare number is accepted as a link just as the bare profile name was.
    const CommandResult unsold = call("skins_inventory", {{"link", std::to_string(owner_id)}});
    ASSERT_TRUE(unsold.ok()) << unsold.error().message;
    // All four items are unsellable, and the total of 0 comes from the empty price answer.
    EXPECT_EQ((*unsold)["unsellable"], 4);
    EXPECT_EQ((*unsold)["total"], 0);
    EXPECT_EQ(h.server.bodies("POST", "/api/v1/skins/value").size(), sent);
    // A blank link is refused with the link parser's own message.
    EXPECT_EQ(call("skins_inventory", {{"link", " "}}),
              CommandResult(AppError{ErrorKind::Invalid, std::string(steam::profile_link_error)}));
}

}  // namespace
}  // namespace zl::app::testing
