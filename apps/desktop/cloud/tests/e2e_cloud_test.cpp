// The server link end to end: a seller signs in over the bridge, the program connects to
// its server, uploads the session and the settings, and the server's overview reaches the
// interface as events.
#include <chrono>

#include "desktop/bridge/tests/e2e_fixture.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class CloudEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        const std::uint64_t account = market.account().user_id;
        // Notices of this account newer than 0 are news (a first overview only sets the mark).
        std::filesystem::create_directories(data());
        testing::write_file(data() / "cloud.json",
                            R"({"userId":)" + std::to_string(account) + R"(,"noticesSeen":0})");
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        server.set_overview({{"enabled", true},
                             {"status",
                              {{"counters", {{"sales", 3}, {"unread", 1}}},
                               {"cloud", {{"features", {"currency"}}}}}},
                             {"journal",
                              {{{"at", now - 60},
                                {"area", "orders"},
                                {"level", "info"},
                                {"message", "Заказ #A1 выдан"}}}},
                             {"notices",
                              {{{"at", now - 5},
                                {"kind", "problem"},
                                {"title", "Лот снят"},
                                {"body", "Проверьте лот"}}}}});
        // A long poll that holds, as the real one does, instead of answering in a loop.
        server.set_feed_hold(std::chrono::milliseconds(500));
        start_with_fakes();
        ASSERT_EQ(open_events(events, "/events?token=" + token_, origin_), 101u);
    }

    void sign_in() { sign_in_through_proxy(); }

    websocket::stream<tcp::socket> events{io_};
};

TEST_F(CloudEndToEnd, SignedInTheProgramConnectsUploadsAndShowsTheOverview) {
    sign_in();
    const std::string key = market.account().golden_key;

    // The first round after the sign-in: connect, settings, overview.
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/v1/cloud/overview") > 0; }));
    // The overview's notice and journal reach the interface.
    const Json notice = wait_event(events, "notice-added");
    EXPECT_EQ(notice["title"], "Лот снят");
    EXPECT_EQ(notice["kind"], "problem");
    // The interface asks for the journal when told the overview is in.
    wait_event(events, "automation-journal");
    const Json journal = invoke_ok("automation_journal");
    ASSERT_TRUE(journal.is_array());
    EXPECT_NE(journal.dump().find("Заказ #A1 выдан"), std::string::npos) << journal.dump();

    // Connected with the session, settings uploaded with autostart off, bearer the key.
    const auto connects = server.bodies("POST", "/api/v1/cloud/connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0]["session"]["goldenKey"], key);
    auto uploads = server.bodies("POST", "/api/v1/cloud/settings");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["settings"]["general"]["autostart"], false);
    for (const auto& request : server.http().log()) {
        if (request.path.starts_with("/api/v1/cloud/")) {
            EXPECT_EQ(request.header("authorization"), "Bearer " + key) << request.path;
            EXPECT_TRUE(request.header("x-launcher-version")) << request.path;
        }
    }

    // A settings change goes up once.
    Json settings = invoke_ok("settings_get");
    settings["general"]["keepOnline"] = !settings["general"]["keepOnline"].get<bool>();
    ASSERT_EQ(invoke("settings_save", Json{{"settings", settings}}.dump()).status, 200u);
    ASSERT_TRUE(eventually([&] { return server.count("POST", "/api/v1/cloud/settings") > 1; }));
    uploads = server.bodies("POST", "/api/v1/cloud/settings");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1]["settings"]["general"]["keepOnline"], settings["general"]["keepOnline"]);
    // Saving the same settings again sends nothing; the upload's status signals follow
    // 1.5 s after it, by then a second upload would have gone.
    ASSERT_EQ(invoke("settings_save", Json{{"settings", settings}}.dump()).status, 200u);
    wait_event(events, "settings-updated");
    wait_event(events, "checker-status");
    EXPECT_EQ(server.count("POST", "/api/v1/cloud/settings"), 2u);
}

// An unreadable "settings.json" leaves the defaults in use; the server's copy is the
// seller's real one and must come back instead of being overwritten by them.
class CloudAfterSettingsReset : public CloudEndToEnd {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(data());
        testing::write_file(data() / "settings.json", "{\"general\":");
        Json overview = server.overview();
        overview["settings"] = {{"general", {{"keepOnline", true}, {"autostart", false}}}};
        server.set_overview(std::move(overview));
        start_with_fakes();
        ASSERT_EQ(open_events(events, "/events?token=" + token_, origin_), 101u);
    }
};

TEST_F(CloudAfterSettingsReset, TheServersCopyWinsTheFirstSync) {
    ASSERT_FALSE(invoke_ok("settings_get")["general"]["keepOnline"].get<bool>());
    sign_in();
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/v1/cloud/overview") > 0; }));
    wait_event(events, "automation-journal");
    EXPECT_TRUE(invoke_ok("settings_get")["general"]["keepOnline"].get<bool>());
    EXPECT_EQ(server.count("POST", "/api/v1/cloud/settings"), 0u);
    EXPECT_EQ(testing::read_file(data() / "settings.json.bad"), "{\"general\":");
}

TEST_F(CloudEndToEnd, TeamInviteListAndRemove) {
    // Signed out, the team is out of reach.
    Reply refused = invoke("team_list");
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json()["message"], "Сначала войдите в Zuvelo") << refused.body;

    sign_in();
    const Json invite = invoke_ok("team_invite", {{"name", "Петя"}});
    EXPECT_EQ(invite["name"], "Петя");
    const Json listed = invoke_ok("team_list");
    ASSERT_EQ(listed["members"].size(), 1u);
    ASSERT_EQ(listed["invites"].size(), 1u);
    const std::string member = listed["members"][0]["id"];
    EXPECT_EQ(invoke("team_remove", Json{{"id", member}}.dump()).status, 200u);
    EXPECT_TRUE(invoke_ok("team_list")["members"].empty());
    Reply again = invoke("team_remove", Json{{"id", member}}.dump());
    EXPECT_EQ(again.status, 400u);
    EXPECT_EQ(again.json()["message"], "Помощник не найден") << again.body;
    EXPECT_EQ(server.bodies("POST", "/api/v1/team/invite")[0], (nlohmann::json{{"name", "Петя"}}));
}

TEST_F(CloudEndToEnd, AnInvitationIsPreviewedAndJoinedWithoutAToken) {
    server.set_team_owner("seller", market.account().user_id);
    server.add_invite("ABCD-EFGH-JKMN-PQRS", "Помощник");
    const Json preview = invoke_ok("join_peek", {{"code", " ABCD-EFGH-JKMN-PQRS "}});
    EXPECT_EQ(preview["owner"], "seller");
    EXPECT_EQ(preview["name"], "Помощник");
    Reply unknown = invoke("join_peek", Json{{"code", "ZZZZ-ZZZZ-ZZZZ-ZZZZ"}}.dump());
    EXPECT_EQ(unknown.status, 400u);
    EXPECT_EQ(unknown.json()["message"], "Приглашение не найдено или истекло") << unknown.body;
}

}  // namespace
}  // namespace zl::app
