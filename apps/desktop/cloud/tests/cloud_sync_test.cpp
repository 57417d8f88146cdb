/*
 * Drives the link between the program and its server against a fake server and a clock the tests
 * move by hand. A sync round connects, uploads the settings when they differ from the last upload
 * and reads the overview, which then feeds notices, journal and interface events; a second loop
 * follows the change feed. The state shared between these steps lives in h.cloud: the uploaded
 * settings, the reset flag, the last overview and the time since which the link fails. Tests
 * prepare that state and the server's answers first, then run single rounds, whole loops or
 * interface commands. Request counts matter as much as results here, since many rules are about
 * what must not be sent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "autopilot/validate_settings.hpp"
#include "desktop/cloud/secret_upload.hpp"
#include "desktop/cloud/settings_push.hpp"
#include "desktop/cloud/sync_loop.hpp"
#include "desktop/journal/journal.hpp"

#include "desktop/cloud/team.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;

// Three states of an entry must stay apart on the wire: a stored text, a stored empty text ("")
// and an entry never written (null). Stored JSON goes up as a string, not as a nested object, so
// {"k":"v"} arrives with its quotes escaped.
TEST(CloudUploads, SecretBodiesCarryTextOrNull) {
    CloudHarness h;
    ASSERT_TRUE(h.secrets->write("trade-secrets", R"({"k":"v"})").ok());
    ASSERT_TRUE(h.secrets->write("tg-proxy", "").ok());
    for (const auto& upload : secret_uploads) {
        SCOPED_TRACE(std::string(upload.entry));
        ASSERT_TRUE(h.run(upload_feature_secrets(h.app(), upload.entry)).ok());
        const auto bodies = h.server.bodies("POST", upload.path);
        ASSERT_EQ(bodies.size(), 1u);
        const std::string expected = upload.entry == "trade-secrets"
                                         ? R"({"value":"{\"k\":\"v\"}"})"
                                     : upload.entry == "tg-proxy" ? R"({"value":""})"
                                                                  : R"({"value":null})";
        EXPECT_EQ(bodies[0].dump(), expected);
    }
}

// A store that cannot be read must not pass for an absent entry: that one goes up as null, while a
// failed read ends as a Storage error with no request.
TEST(CloudUploads, MemberAndStoreFailuresSendNothing) {
    CloudHarness h;
    h.secrets->fail(core::MemorySecretStore::Operation::Read, "заперто");
    auto failed = h.run(upload_secret_entry(h.app(), "smm-secrets", "/api/v1/cloud/smm"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Storage);
    // The third field marks a team member's session. The refusal is made here, without asking the
    // server.
    h.set_session(ServerSession{"test-token", 42, true, nullptr});
    auto refused = h.run(upload_secret_entry(h.app(), "smm-secrets", "/api/v1/cloud/smm"));
    EXPECT_EQ(refused.error(),
              (AppError{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}));
    // Covers both attempts above: neither the failed read nor the member's call got as far as a
    // request.
    EXPECT_EQ(h.server.http().request_count(), 0u);
}

TEST(CloudSync, ConnectsUploadsAndAppliesTheOverview) {
    CloudHarness h;
    ASSERT_TRUE(h.secrets->write("smm-secrets", "S").ok());
    // The leading spaces are there on purpose: the file's text has to reach the server as it is,
    // not parsed and written anew.
    write_file(h.base.data_file("telegram-orders.json"), "  [1]");
    auto local = autopilot::default_settings();
    // Switched on here so that the upload below can show it is sent as off.
    local.general.autostart = true;
    replace_settings(*h.settings, local);
    const std::int64_t now = h.clock().unix_seconds();
    // Account 42 has seen notices up to now - 60. The notice below, at now - 1, is newer and
    // therefore news; without such a mark a first overview would only set it.
    h.cloud->set_seen({42, now - 60});
    auto overview = h.server.overview();
    // The outer braces make an array, here with a single entry, and the inner ones the object in
    // it.
    overview["journal"] = {{{"at", now}, {"area", "raise"}, {"level", "info"}, {"message", "m"}}};
    overview["notices"] = {
        {{"at", now - 1}, {"kind", "problem"}, {"title", "Проблема"}, {"body", "x"}}};
    h.server.set_overview(overview);

    h.run(cloud_sync_round(h.app()));
    const auto connect = h.server.bodies("POST", "/api/v1/cloud/connect");
    ASSERT_EQ(connect.size(), 1u);
    EXPECT_EQ(connect[0]["session"], (nlohmann::json{{"key", "golden"}}));
    EXPECT_EQ(connect[0]["smm"], "S");
    EXPECT_EQ(connect[0]["jobs"], "  [1]");
    // Nothing was stored for these keys in this test, and connect leaves them out altogether,
    // whereas the upload of a single secret sends null.
    EXPECT_FALSE(connect[0].contains("tgProxy"));
    EXPECT_FALSE(connect[0].contains("telegram"));
    const auto uploads = h.server.bodies("POST", "/api/v1/cloud/settings");
    ASSERT_EQ(uploads.size(), 1u);
    // The local value is true. The upload carries its own form of the settings, so comparing it
    // with the raw local ones would always show a difference here.
    EXPECT_EQ(uploads[0]["settings"]["general"]["autostart"], false);
    EXPECT_EQ(h.app().states().get<NoticeState>()->list().at(0).title, "Проблема");
    // At least one, because a round may announce the link's state more than once; the test does
    // not fix how often.
    EXPECT_GE(h.count_events("cloud-changed"), 1u);
    EXPECT_EQ(h.count_events("automation-journal"), 1u);
    ASSERT_TRUE(h.cloud->overview());
    EXPECT_EQ((*h.cloud->overview())["journal"].size(), 1u);

    // Unchanged settings go up once; a change goes up once more; connect is not repeated.
    h.run(cloud_sync_round(h.app()));
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/settings"), 1u);
    local.raise.enabled = !local.raise.enabled;
    replace_settings(*h.settings, local);
    // The first push sends the change and remembers it as uploaded, the second finds nothing new.
    // With the upload of the first round that makes two.
    h.run(push_cloud_settings(h.app()));
    h.run(push_cloud_settings(h.app()));
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/settings"), 2u);
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/connect"), 1u);
}

TEST(CloudSync, ResetSettingsTakeTheServersCopy) {
    CloudHarness h;
    // Stands for a start on default settings after the local ones were lost. While it is set, the
    // local settings must not go up, or the defaults would replace the copy on the server.
    h.cloud->settings_reset = true;
    auto server_copy = autopilot::default_settings();
    server_copy.raise.enabled = !server_copy.raise.enabled;
    auto overview = h.server.overview();
    overview["settings"] = autopilot::write_settings_value(server_copy);
    h.server.set_overview(overview);

    h.run(cloud_sync_round(h.app()));
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/settings"), 0u);
    EXPECT_TRUE(autopilot::settings_equal(snapshot_settings(*h.settings), server_copy));
    // The copy just taken counts as already uploaded; otherwise this round would post the server's
    // own settings back to it.
    h.run(cloud_sync_round(h.app()));
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/settings"), 0u);
}

TEST(CloudSync, AFailedSettingsUploadIsJournalledOnceUntilOneGoesThrough) {
    CloudHarness h;
    // Shared and atomic because the route's handler keeps its own pointer to it and reads it while
    // serving a request, and the test changes the answer between pushes without setting the route
    // again.
    auto answer = std::make_shared<std::atomic<int>>(503);
    h.server.http().route("POST", "/api/v1/cloud/settings", [answer](const fakes::Request&) {
        return fakes::json_response(*answer, nlohmann::json::object());
    });
    auto journal = [&] { return h.app().states().get<Automation>()->local_entries(); };
    auto local = autopilot::default_settings();
    // Flips one switch, so the settings differ from those last uploaded and the next push has
    // something to send.
    auto change = [&] {
        local.raise.enabled = !local.raise.enabled;
        replace_settings(*h.settings, local);
    };

    // A failed upload is not remembered as uploaded, so the pushes that follow try again even
    // without a change.
    h.run(push_cloud_settings(h.app()));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].area, JournalArea::Online);
    EXPECT_EQ(journal()[0].level, JournalLevel::Warn);
    EXPECT_EQ(journal()[0].message,
              "Не удалось передать настройки на сервер: Сервер доступа недоступен (503)");
    // The same failure again, also for another change: still one line.
    h.run(push_cloud_settings(h.app()));
    change();
    h.run(push_cloud_settings(h.app()));
    EXPECT_EQ(journal().size(), 1u);
    // Another failure is news.
    *answer = 502;
    h.run(push_cloud_settings(h.app()));
    ASSERT_EQ(journal().size(), 2u);
    // The newest entry comes first: index 0 is now the 502, and the 503 has moved to index 1.
    EXPECT_EQ(journal()[0].message,
              "Не удалось передать настройки на сервер: Сервер доступа недоступен (502)");

    // A success clears it: the next failure of the same kind is told again.
    *answer = 200;
    h.run(push_cloud_settings(h.app()));
    // Three answers of 503, one of 502 and one of 200. Keeping the journal quiet does not hold
    // back the requests themselves.
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/settings"), 5u);
    EXPECT_EQ(journal().size(), 2u);
    *answer = 502;
    // Needed after the success: unchanged settings would not be sent, so there would be no failure
    // to report.
    change();
    h.run(push_cloud_settings(h.app()));
    EXPECT_EQ(journal().size(), 3u);
}

TEST(CloudSync, AfterAResetAServerCopyThatFailsValidationIsNeitherOverwrittenNorForgotten) {
    CloudHarness h;
    h.cloud->settings_reset = true;
    // A copy that reads but breaks a rule: withdrawals on without a wallet.
    auto refused_copy = autopilot::default_settings();
    refused_copy.withdraw.enabled = true;
    refused_copy.withdraw.wallet = "";
    // Makes sure of the premise: the copy can be written and read but not accepted. The check gets
    // a clone because refused_copy is still needed for the overview below.
    ASSERT_FALSE(autopilot::validate_settings(autopilot::settings_clone(refused_copy)).ok());
    auto overview = h.server.overview();
    overview["settings"] = autopilot::write_settings_value(refused_copy);
    h.server.set_overview(overview);
    // Meanwhile the seller changes something here.
    auto local = autopilot::default_settings();
    local.raise.enabled = !local.raise.enabled;
    replace_settings(*h.settings, local);

    // Counts the notices with this title; a match adds 1, as the bool converts to a number.
    auto problems = [&] {
        std::size_t n = 0;
        for (const auto& notice : h.app().states().get<NoticeState>()->list()) {
            n += notice.kind == NoticeKind::Problem &&
                 notice.title == "Настройки с сервера не подошли";
        }
        return n;
    };
    // Each pass tries both ways to upload, the round and a direct push. The local settings were
    // changed above, so only the reset flag can hold the upload back.
    for (int round = 0; round < 3; ++round) {
        h.run(cloud_sync_round(h.app()));
        h.run(push_cloud_settings(h.app()));
    }
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/settings"), 0u) << "nothing over the copy";
    EXPECT_TRUE(h.cloud->settings_reset.load()) << "the copy is asked for again";
    // One read for each of the three rounds; the direct pushes do not read the overview.
    EXPECT_EQ(h.server.count("GET", "/api/v1/cloud/overview"), 3u);
    EXPECT_EQ(problems(), 1u) << "told once which settings are in force";
    // The refused copy is dropped as a whole: the seller's own change stays in force, with no part
    // of the copy mixed in.
    EXPECT_TRUE(autopilot::settings_equal(snapshot_settings(*h.settings), local));

    // Once the copy on the server fits, it wins and the uploads start again.
    auto good_copy = autopilot::default_settings();
    // A value unlike the default, so that it can only have come from the server. Taking this copy
    // replaces the local settings, including the change made meanwhile.
    good_copy.orders.ticket_hours = 48;
    overview["settings"] = autopilot::write_settings_value(good_copy);
    h.server.set_overview(overview);
    h.run(cloud_sync_round(h.app()));
    EXPECT_FALSE(h.cloud->settings_reset.load());
    EXPECT_EQ(snapshot_settings(*h.settings).orders.ticket_hours, 48u);
    // Starts from the settings just taken, so the upload differs from the server's copy in this
    // one switch.
    local = snapshot_settings(*h.settings);
    local.raise.enabled = !local.raise.enabled;
    replace_settings(*h.settings, local);
    h.run(push_cloud_settings(h.app()));
    // Exactly one: the round that took the copy sent nothing, and the change after it went up.
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/settings"), 1u);
}

TEST(CloudSync, FailuresReachTheInterfaceAtOnceOnlyBeforeTheFirstOverview) {
    CloudHarness h;
    fakes::Response down = fakes::Response::text(503, "{}", "application/json");
    h.server.http().route("GET", "/api/v1/cloud/overview", down);
    h.run(cloud_sync_round(h.app()));
    // With no overview yet the interface has nothing to show, so the very first failure is
    // announced.
    EXPECT_EQ(h.count_events("cloud-changed"), 1u);
    EXPECT_EQ(cloud_status(*h.cloud).error, "Сервер доступа недоступен (503)");

    // From here on there is an earlier overview. Clearing failing_since makes the next failure the
    // start of a new outage, not a continuation of the one above.
    h.cloud->set_overview(JsonValue::object());
    h.cloud->with_link([](CloudState::Link& link) { link.failing_since.reset(); });
    h.run(cloud_sync_round(h.app()));
    EXPECT_EQ(h.count_events("cloud-changed"), 1u);
    // The round before began the outage at the clock's old time; now it is 120 s old and is
    // announced. The test fixes only that 120 s is long enough, not where the limit lies.
    h.clock().advance(std::chrono::seconds(120));
    h.run(cloud_sync_round(h.app()));
    EXPECT_EQ(h.count_events("cloud-changed"), 2u);
}

TEST(CloudSync, LoopWaits20sWhileDisconnectedAnd45sWhileConnected) {
    CloudHarness h;
    // Marks the current settings as already uploaded, in the form an upload has, so that the
    // rounds only read the overview and the count of uploads stays at zero.
    const auto current = settings_for_upload(snapshot_settings(*h.settings));
    h.cloud->with_link([&](CloudState::Link& link) { link.uploaded = current; });
    auto overviews = [&] { return h.server.count("GET", "/api/v1/cloud/overview"); };
    core::spawn(h.runtime, run_cloud_sync_loop(h.app()));
    // Waits until the loop has finished its round and is asleep on the test clock. Moving the
    // clock earlier would miss the sleep, which would then start from the later time.
    ASSERT_TRUE(h.clock().wait_for_waiters(1));
    EXPECT_EQ(overviews(), 1u);
    h.clock().advance(std::chrono::seconds(19));
    EXPECT_EQ(overviews(), 1u);
    h.clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(h.clock().wait_for_waiters(1));
    EXPECT_EQ(overviews(), 2u);

    // The loop is already asleep for 20 s, chosen while disconnected, so the change counts only
    // from the sleep after the next round. That one ends at 44 + 1 s.
    h.cloud->with_link([](CloudState::Link& link) { link.connected = true; });
    h.clock().advance(std::chrono::seconds(20));
    ASSERT_TRUE(h.clock().wait_for_waiters(1));
    EXPECT_EQ(overviews(), 3u);
    h.clock().advance(std::chrono::seconds(44));
    EXPECT_EQ(overviews(), 3u);
    h.clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(h.clock().wait_for_waiters(1));
    EXPECT_EQ(overviews(), 4u);
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/settings"), 0u);
    h.runtime.shutdown();
}

TEST(CloudSync, ASignInWakesBothLoopsAtOnce) {
    CloudHarness h;
    h.set_session(std::nullopt);
    core::spawn(h.runtime, run_cloud_sync_loop(h.app()));
    core::spawn(h.runtime, watch_cloud_changes(h.app()));
    // Both parked: the sync loop for 20 s, the watcher for 8 s.
    ASSERT_TRUE(h.clock().wait_for_waiters(2));
    EXPECT_EQ(h.server.http().request_count(), 0u);

    // Makes the feed hold an empty poll for a moment, so the watcher does not ask again and again
    // while the test waits.
    h.server.set_feed_hold(std::chrono::milliseconds(50));
    // The session has to be there before the wake: a loop woken first could still find itself
    // signed out and go back to sleep.
    h.set_session(ServerSession{"test-token", 42, false, JsonValue{{"key", "golden"}}});
    wake_cloud_link(h.app());
    // Without moving the clock: connect, overview and a long poll of the feed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Measured on the real clock, as the test clock stands still; the loops run on other threads
    // and need time to get here.
    while (h.server.count("GET", "/api/v1/cloud/overview") == 0 ||
           h.server.count("GET", "/api/v1/cloud/changes") == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loops did not wake";
        std::this_thread::yield();
    }
    // Both loops woke together, yet only one connect went up.
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/connect"), 1u);
}

TEST(CloudSync, ChangeFeedSignals) {
    CloudHarness h;
    // One answer with several signals: "ledger" leads to ledger-changed, "overview" to the journal
    // event, and the counters in the status to counters-updated.
    h.server.push_change({{"cursor", 5},
                          {"changes", {"ledger", "overview"}},
                          {"status", {{"counters", {{"sales", 1}}}}}});
    EXPECT_TRUE(h.run(watch_cloud_changes_once(h.app())));
    EXPECT_EQ(h.count_events("ledger-changed"), 1u);
    EXPECT_EQ(h.count_events("automation-journal"), 1u);
    EXPECT_EQ(h.count_events("counters-updated"), 1u);
    EXPECT_TRUE(cloud_status(*h.cloud).connected);
    EXPECT_TRUE(h.run(watch_cloud_changes_once(h.app())));
    const auto log = h.server.http().log();
    // The cursor of the first answer is handed back as since, so the server can continue from
    // there.
    EXPECT_EQ(log.back().query, "since=5");
}

// The link's status in its fixed order, the server's overview in it as the server wrote it
// (its own key order, a fraction, a big id), and the same text in "cloud-changed".
TEST(CloudCommands, OverviewAnswersTheStatusWithTheServersOverviewAsItCame) {
    CloudHarness h;
    CommandTable table{command_specs()};
    register_cloud_commands(table, h.app());
    // The id is 2^64 - 1, too big for a signed 64-bit number and not exact as a double, so passing
    // it through either would change the text.
    const std::string overview =
        R"({"zeta":1,"status":{"rate":2.5,"id":18446744073709551615},"alpha":[null,true,"ы"]})";
    h.server.set_overview(nlohmann::json::parse(overview));
    // The fake keeps the overview as an unordered value: ask it how it writes it back.
    const std::string sent = h.server.overview().dump();

    const auto fresh = h.call(table, "cloud_overview", JsonValue::object());
    ASSERT_TRUE(fresh.ok()) << fresh.error().message;
    // The test clock does not move in this test, so both answers below carry the same checkedAt.
    const std::string at = std::to_string(h.clock().unix_seconds());
    EXPECT_EQ(fresh->dump(), R"({"connected":false,"overview":)" + sent +
                                 R"(,"error":null,"checkedAt":)" + at + "}");
    std::string announced;
    // Keeps the payload of the last cloud-changed, which must match the command's answer to the
    // letter.
    for (const auto& event : h.base.main_window->received()) {
        if (event.name == "cloud-changed") announced = event.payload;
    }
    EXPECT_EQ(announced, fresh->dump());

    // A failed read keeps the last overview and says why.
    h.server.http().route("GET", "/api/v1/cloud/overview",
                          fakes::Response::text(503, "{}", "application/json"));
    const auto failed = h.call(table, "cloud_overview", JsonValue::object());
    // A failed read is no failure of the command: it answers with the status, and the reason is in
    // its error field.
    ASSERT_TRUE(failed.ok());
    // The delimiter x is needed because the text contains a bracket followed by a quote after 503,
    // which would end a plain raw string.
    EXPECT_EQ(failed->dump(), R"({"connected":false,"overview":)" + sent +
                                  R"x(,"error":"Сервер доступа недоступен (503)","checkedAt":)x" +
                                  at + "}");
}

TEST(CloudCommands, TeamRoundTripAndBotLinks) {
    CloudHarness h;
    CommandTable table{command_specs()};
    register_cloud_commands(table, h.app());
    auto invite = h.call(table, "team_invite", {{"name", "Петя"}});
    ASSERT_TRUE(invite.ok()) << invite.error().message;
    EXPECT_EQ((*invite)["name"], "Петя");
    auto list = h.call(table, "team_list", JsonValue::object());
    ASSERT_TRUE(list.ok());
    ASSERT_EQ((*list)["members"].size(), 1u);
    const std::string member = (*list)["members"][0]["id"];
    ASSERT_TRUE(h.call(table, "team_rename", {{"id", member}, {"name", "Пётр"}}).ok());
    ASSERT_TRUE(h.call(table, "team_remove", {{"id", member}}).ok());
    // The member is gone by now, so this one is refused by the server and its text becomes the
    // command's error.
    auto again = h.call(table, "team_remove", {{"id", member}});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), (AppError{ErrorKind::Rejected, "Помощник не найден"}));
    EXPECT_TRUE((*h.call(table, "team_list", JsonValue::object()))["members"].empty());

    h.server.add_bot_link({{"tgId", 77}, {"name", "me"}});
    EXPECT_EQ((*h.call(table, "bot_links", JsonValue::object()))["links"].size(), 1u);
    ASSERT_TRUE(h.call(table, "bot_unlink", {{"tgId", 77}}).ok());
    EXPECT_TRUE((*h.call(table, "bot_links", JsonValue::object()))["links"].empty());
    // A link that is not the bot's is the caller's bad input.
    for (const char* link : {"https://evil.example/", "https://t.me.evil.example/x", "t.me/x"}) {
        const auto refused_link = bot_open(link);
        ASSERT_FALSE(refused_link.ok()) << link;
        EXPECT_EQ(refused_link.error(),
                  (core::AppError{core::ErrorKind::Invalid, "Эту ссылку открыть нельзя"}))
            << link;
    }

    // A member's session again: managing the team is for the account's owner.
    h.set_session(ServerSession{"test-token", 42, true, nullptr});
    auto refused = h.call(table, "team_invite", {{"name", "x"}});
    EXPECT_EQ(refused.error().kind, ErrorKind::Forbidden);
}

}  // namespace
}  // namespace zl::app::testing
