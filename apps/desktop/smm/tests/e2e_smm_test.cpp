// The SMM commands end to end: the program in browser mode proves a panel key at the fake
// panel, hands it to the fake server, reads and caches the catalogue, forgets the key,
// and forwards the order operations as remote commands.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/smm/fake_smm.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// Has to pass the form check of smm_key_save, or the save below would be refused before it reaches
// the panel.
constexpr const char* panel_key = "e2eKEY-0123456789_x";

// Starts the program with its panel address pointing at the fake and signs in as the account
// owner, so a case can call the owner's commands at once.
class SmmEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        // The address goes in as an environment variable because the program reads it from there
        // when its SMM state is first made.
        start_with_fakes({{"ZUVELO_SMM_URL", panel.api_url()}});
        sign_in_through_proxy();
    }

    // Constructed with the fixture object, so its address is known by the time SetUp needs it.
    fakes::FakeSmm panel;
};

TEST_F(SmmEndToEnd, KeyCatalogueAndForget) {
    // The spaces and the newline imitate a careless paste; the upload checked below carries the
    // key without them.
    const Reply saved =
        invoke("smm_key_save", Json{{"key", std::string("  ") + panel_key + "\n"}}.dump());
    ASSERT_EQ(saved.status, 200u) << saved.body;
    EXPECT_EQ(saved.body, R"({"amount":12.5,"currency":"USD"})");
    const auto uploads = server.bodies("POST", "/api/v1/cloud/smm");
    ASSERT_EQ(uploads.size(), 1u);
    // The value is the stored entry's text, a string that itself holds JSON, not a nested object.
    EXPECT_EQ(uploads[0], (Json{{"value", std::string(R"({"apiKey":")") + panel_key + "\"}"}}));

    const Json catalogue = invoke_ok("smm_services", {{"fresh", false}});
    ASSERT_EQ(catalogue.size(), 2u);
    EXPECT_EQ(catalogue[0]["name"], "Подписчики");
    EXPECT_EQ(catalogue[0]["link"]["ru"], "ссылку на канал в YouTube");
    EXPECT_EQ(catalogue[0]["link"]["en"], "the link to your channel on YouTube");
    // The second call is served from the cache, so the panel has counted one request after two
    // calls.
    EXPECT_EQ(invoke_ok("smm_services", {{"fresh", false}}), catalogue);
    EXPECT_EQ(panel.count("services"), 1u);

    const Json status = {{"key", false}, {"orders", Json::array()}};
    // Scripted before the forget, which ends by asking the server for this status.
    server.script_command("smm.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("smm_key_forget"), status);
    EXPECT_EQ(server.bodies("POST", "/api/v1/cloud/smm").back(), (Json{{"value", nullptr}}));
    // The same call that succeeded above now finds neither a cached list nor a key, and the count
    // below shows that it stopped before the panel.
    const Reply refused = invoke("smm_services", Json{{"fresh", false}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(
        refused.json(),
        (Json{{"kind", "invalid"},
              {"message", "Каталог Twiboost открывается на компьютере, где подключён API-ключ"}}));
    EXPECT_EQ(panel.count("services"), 1u);
}

// Turns the signed-in owner into a team member, then shows that a refund is refused on the desktop
// while stopping and attaching an order still reach the server.
TEST_F(SmmEndToEnd, TeamMemberMayStopButNotRefund) {
    constexpr const char* code = "ABCD-EFGH-JKMN-PQRS";
    server.set_team_owner(market.account().username, market.account().user_id);
    server.add_invite(code, "Помощник");
    // A member reaches the marketplace through the server's relay.
    server.set_relay([this](const fakes::Request&) {
        return fakes::Response::text(200, market.main_page_html(true), "text/html; charset=utf-8");
    });
    ASSERT_EQ(invoke("auth_logout").status, 200u);
    const Reply joined = invoke("auth_join", Json{{"code", code}}.dump());
    ASSERT_EQ(joined.status, 200u) << joined.body;

    // Counting from here keeps commands sent by earlier steps out of the checks below.
    const std::size_t sent = server.bodies("POST", "/api/v1/cloud/command").size();
    const Reply refund = invoke("smm_refund", Json{{"orderId", "A1"}}.dump());
    EXPECT_EQ(refund.status, 400u);
    EXPECT_EQ(refund.json(),
              (Json{{"kind", "forbidden"}, {"message", "Это настраивает владелец аккаунта"}}));
    // An unchanged count shows that the refusal came from the program itself, with nothing sent.
    EXPECT_EQ(server.bodies("POST", "/api/v1/cloud/command").size(), sent);

    server.script_command("smm.stop", {1, false, {{"stopped", true}}, std::nullopt, false});
    EXPECT_EQ(invoke_ok("smm_stop", {{"orderId", "A1"}}), (Json{{"stopped", true}}));
    server.script_command("smm.attach", {0, false, nullptr, std::nullopt, false});
    EXPECT_EQ(invoke_ok("smm_attach", {{"orderId", "A1"}, {"panelOrder", 123456789}}),
              Json(nullptr));
    const auto commands = server.bodies("POST", "/api/v1/cloud/command");
    ASSERT_EQ(commands.size(), sent + 2);
    EXPECT_EQ(commands[sent], (Json{{"name", "smm.stop"}, {"args", {{"orderId", "A1"}}}}));
    // The number travels as an integer, as the interface sent it.
    EXPECT_EQ(commands[sent + 1].dump(),
              R"({"args":{"orderId":"A1","panelOrder":123456789},"name":"smm.attach"})");
}

}  // namespace
}  // namespace zl::app
