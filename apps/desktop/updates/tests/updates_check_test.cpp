/*
 * Checks how an update manifest becomes a status, an offered release or an error, and when a
 * background watch announces a version. A fake HTTPS server supplies the manifest, and most checks
 * go through the commands, so the JSON the interface receives is what gets compared. Parsing of
 * manifests, versions and dates is also tested directly, without a server. The watch tests run on
 * a virtual clock: each step moves it by one interval and waits until the watch sleeps again, so
 * notices are read only after a check has ended.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "desktop/updates/tests/updates_fixture.hpp"

namespace zl::app::testing {
namespace {

using namespace std::chrono_literals;

// One text covers every unusable answer in the table: broken JSON, a bad version, a missing
// platform entry and a server error.
constexpr std::string_view no_release = "На сервере обновлений нет сборки для Linux";

// The Windows entry is always present, so leaving out the platform key tests a manifest that
// serves other systems, not one with an empty list.
std::string manifest_with(const std::string& version, bool with_platform = true) {
    nlohmann::json entry = {{"url", "https://127.0.0.1/pkg.tar.gz"}, {"signature", "c2ln"}};
    nlohmann::json manifest = {{"version", version}};
    manifest["platforms"] = nlohmann::json::object();
    if (with_platform) manifest["platforms"][std::string(update_platform_key)] = entry;
    manifest["platforms"]["windows-x86_64"] = entry;
    return manifest.dump();
}

struct ManifestCase {
    const char* name;
    int status;
    std::string body;
    bool https = true;
    JsonValue available;  // expected "available"
    JsonValue error;      // expected "error"
};

class ManifestTable : public ::testing::TestWithParam<ManifestCase> {};

// The running version is 0.1.87. With an http address the check still ends as a completed one,
// with a check time, an error and both events, but the server sees no request because the address
// is refused first.
TEST_P(ManifestTable, CheckSetsTheStatus) {
    const ManifestCase& c = GetParam();
    UpdateHarness h;
    h.server.route("GET", "/updates/latest.json",
                   fakes::Response::text(c.status, c.body, "application/json"));
    if (!c.https)
        h.set_manifest_url("http://127.0.0.1:" + std::to_string(h.server.port()) +
                           "/updates/latest.json");

    const JsonValue status = h.call("updates_check").value();

    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["current"], "0.1.87");
    EXPECT_EQ(status["available"], c.available) << status.dump();
    EXPECT_EQ(status["error"], c.error) << status.dump();
    EXPECT_EQ(status["checking"], false);
    EXPECT_EQ(status["checkedAt"], h.clock().unix_seconds());
    EXPECT_EQ(h.server.request_count(), c.https ? 1u : 0u);
    if (c.https) {
        const auto request = h.server.log().front();
        EXPECT_EQ(request.header("Accept"), "application/json");
    }
    // Emitted when the check starts and when it ends.
    const auto emitted = h.events_named("update-status");
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(JsonValue::parse(emitted[0])["checking"], true);
    // The last event must equal the returned status in full, so a listener and the caller end up
    // with the same state.
    EXPECT_EQ(JsonValue::parse(emitted[1]), status);
}

// As the expected release this means that nothing is offered, as the expected error that nothing
// went wrong. Rows with both null are successful checks that found no newer version.
const JsonValue null_value = nullptr;

// 0.1.87-rc.1 ranks below 0.1.87 and is not offered. v0.1.88 is offered with its leading v
// removed, and 0.1 is rejected because it lacks the third number.
INSTANTIATE_TEST_SUITE_P(
    Updates, ManifestTable,
    ::testing::Values(
        ManifestCase{"no_content", 204, "", true, null_value, null_value},
        ManifestCase{"lower_version", 200, manifest_with("0.1.86"), true, null_value, null_value},
        ManifestCase{"same_version", 200, manifest_with("0.1.87"), true, null_value, null_value},
        ManifestCase{"pre_release_of_running", 200, manifest_with("0.1.87-rc.1"), true, null_value,
                     null_value},
        ManifestCase{"newer_with_v",
                     200,
                     manifest_with("v0.1.88"),
                     true,
                     {{"version", "0.1.88"}, {"notes", nullptr}, {"date", nullptr}},
                     null_value},
        ManifestCase{"missing_platform", 200, manifest_with("0.1.88", false), true, null_value,
                     JsonValue(no_release)},
        ManifestCase{"bad_json", 200, "{\"version\": ", true, null_value, JsonValue(no_release)},
        ManifestCase{"bad_version", 200, manifest_with("0.1"), true, null_value,
                     JsonValue(no_release)},
        ManifestCase{"server_error", 500, "oops", true, null_value, JsonValue(no_release)},
        ManifestCase{"http_address", 200, manifest_with("0.1.88"), false, null_value,
                     JsonValue("Не удалось обновиться: the update address must use https")}),
    [](const auto& info) { return std::string(info.param.name); });

// This manifest has no platforms object, so the address and signature are taken from the top
// level. Noon at +03:00 is 09:00 UTC, which is 1740819600.
TEST(UpdateManifest, ReadsNotesDateAndTopLevelEntry) {
    const std::string body =
        R"({"version":"0.2.0","notes":"Новое","pub_date":"2025-03-01T12:00:00+03:00",
        "url":"https://x/p.tar.gz","signature":"c2ln"})";
    auto release = read_update_manifest(200, body, "0.1.87");
    ASSERT_TRUE(release.ok());
    ASSERT_TRUE(release->has_value());
    EXPECT_EQ((*release)->url, "https://x/p.tar.gz");
    EXPECT_EQ(core::record_to_ordered(to_available_update(**release)).dump(),
              R"({"version":"0.2.0","notes":"Новое","date":1740819600})");

    auto no_url = read_update_manifest(200, R"({"version":"0.2.0","signature":"c2ln"})", "0.1.87");
    ASSERT_FALSE(no_url.ok());
    // The error keeps the precise cause in its description, while the text made for the user is
    // the general one.
    EXPECT_EQ(no_url.error().description, "the `url` field was not set on the updater response");
    EXPECT_EQ(update_error_text(no_url.error()), no_release);

    // The result is an error, not a release with an empty date.
    EXPECT_FALSE(read_update_manifest(200, R"({"version":"0.2.0","pub_date":"yesterday",
        "url":"u","signature":"s"})",
                                      "0.1.87")
                     .ok());
}

// A pre-release ranks below its release, numeric parts compare as numbers (2 before 10) and rank
// below words, and build metadata after the plus sign does not count. A leading zero or a missing
// third number makes a version unreadable.
TEST(UpdateVersions, PrecedenceAndDates) {
    const auto v = [](const char* text) { return *parse_update_version(text); };
    EXPECT_LT(compare_update_versions(v("0.1.88-beta"), v("0.1.88")), 0);
    EXPECT_LT(compare_update_versions(v("1.0.0-alpha.2"), v("1.0.0-alpha.10")), 0);
    EXPECT_LT(compare_update_versions(v("1.0.0-2"), v("1.0.0-alpha")), 0);
    EXPECT_EQ(compare_update_versions(v("1.0.0+a"), v("1.0.0+b")), 0);
    EXPECT_FALSE(parse_update_version("01.0.0"));
    EXPECT_FALSE(parse_update_version("1.0"));
    EXPECT_EQ(parse_rfc3339("1970-01-02T00:00:00Z"), 86400);
    // 23:59:59.5 at -01:00 is 00:59:59 UTC on the first of March, with the half second dropped.
    // The two rejected dates below are a 29 February outside a leap year and a time without an
    // offset.
    EXPECT_EQ(parse_rfc3339("2024-02-29T23:59:59.5-01:00"), 1709254799);
    EXPECT_FALSE(parse_rfc3339("2023-02-29T00:00:00Z"));
    EXPECT_FALSE(parse_rfc3339("2023-01-01T00:00:00"));
}

// A failed request sets the error and leaves the earlier offer in place, while a 204 is a real
// answer that nothing is available, so it clears both.
TEST(UpdateCheck, FailureKeepsTheOfferedRelease) {
    UpdateHarness h;
    h.server.route("GET", "/updates/latest.json",
                   fakes::Response::text(200, manifest_with("0.1.88"), "application/json"));
    EXPECT_EQ(h.call("updates_check").value()["available"]["version"], "0.1.88");

    fakes::Response dropped;
    dropped.drop = true;
    h.server.route("GET", "/updates/latest.json", dropped);
    const JsonValue failed = h.call("updates_check").value();
    EXPECT_EQ(failed["available"]["version"], "0.1.88");
    EXPECT_EQ(failed["error"], "Сервер обновлений недоступен");

    h.server.route("GET", "/updates/latest.json", fakes::Response::text(204, ""));
    const JsonValue nothing = h.call("updates_check").value();
    EXPECT_EQ(nothing["available"], nullptr);
    EXPECT_EQ(nothing["error"], nullptr);
}

TEST(UpdateCheck, InvalidAddressMeansNoSourceAndNoRequest) {
    UpdateHarness h;
    h.set_manifest_url("not an address");
    const JsonValue status = h.call("updates_check").value();
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(status["checkedAt"], nullptr);
    EXPECT_EQ(h.server.request_count(), 0u);
    EXPECT_TRUE(h.events_named("update-status").empty());
    EXPECT_FALSE(update_manifest_url(h.app()));
    EXPECT_EQ(h.call("updates_startup").value(), nullptr);
}

// The start-up answer is fixed by its first call: a later check finds 0.1.90, yet the command
// still returns 0.1.88. The two requests belong to the first start-up call and the check, so the
// repeated call sends none.
TEST(UpdateCheck, StartupAnswerStaysTheSame) {
    UpdateHarness h;
    h.server.route("GET", "/updates/latest.json",
                   fakes::Response::text(200, manifest_with("0.1.88"), "application/json"));
    const JsonValue first = h.call("updates_startup").value();
    EXPECT_EQ(first["version"], "0.1.88");
    h.server.route("GET", "/updates/latest.json",
                   fakes::Response::text(200, manifest_with("0.1.90"), "application/json"));
    EXPECT_EQ(h.call("updates_check").value()["available"]["version"], "0.1.90");
    EXPECT_EQ(h.call("updates_startup").value(), first);
    EXPECT_EQ(h.server.request_count(), 2u);
}

// The watch on the virtual clock: the start-up check, then one check 300 s after each.
class UpdateWatch : public ::testing::Test {
  protected:
    void serve(const std::string& version) {
        h.server.route("GET", "/updates/latest.json",
                       fakes::Response::text(200, manifest_with(version), "application/json"));
    }
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
    // function returning void.
    void start() {
        watch_updates(h.app(), *update_manifest_url(h.app()));
        ASSERT_TRUE(h.clock().wait_for_waiters(1));  // the start-up check is over
    }
    // One more check of the watch, done when it sleeps again.
    void next_check() {
        // Counted before the clock moves, because the watch may send its request as soon as it
        // wakes.
        const auto before = h.server.request_count();
        h.clock().advance(update_watch_interval);
        ASSERT_TRUE(h.clock().wait_for_waiters(1));
        ASSERT_EQ(h.server.request_count(), before + 1);
    }
    std::vector<std::string> notice_titles() {
        std::vector<std::string> out;
        for (const auto& n : h.app().states().get<NoticeState>()->list()) out.push_back(n.title);
        return out;
    }

    UpdateHarness h;
};

TEST_F(UpdateWatch, AnnouncesEachNewVersionOnce) {
    serve("0.1.88");
    start();
    // The same version again adds nothing either, so the watch remembers what the start-up check
    // found.
    next_check();
    EXPECT_TRUE(notice_titles().empty()) << "found at start-up: shown by the interface";

    serve("0.1.89");
    h.window_visible = false;
    next_check();
    // The second check finds 0.1.89 again and must add neither a notice nor a desktop
    // notification.
    next_check();
    EXPECT_EQ(notice_titles(), std::vector<std::string>{"Доступна версия 0.1.89"});
    EXPECT_EQ(h.shown,
              std::vector<std::string>{
                  "Доступна версия 0.1.89 | Откройте Zuvelo Launcher и нажмите «Обновить»"});
    EXPECT_EQ(h.events_named("notice-added").size(), 1u);

    // Going back to 0.1.88 is announced although start-up had already found it. The watch compares
    // with the version it found last, not with every version seen, and the newest notice comes
    // first in the list.
    serve("0.1.88");
    h.window_visible = true;
    next_check();
    EXPECT_EQ(notice_titles(),
              (std::vector<std::string>{"Доступна версия 0.1.88", "Доступна версия 0.1.89"}));
    EXPECT_EQ(h.shown.size(), 1u) << "no desktop notification while the window is shown";
    const auto notice = h.app().states().get<NoticeState>()->list().front();
    EXPECT_EQ(notice.kind, NoticeKind::Update);
    EXPECT_EQ(notice.body, "Обновить можно в уведомлении внизу окна");
}

// The start-up check finds nothing, then a check outside the watch finds 0.1.88 without adding a
// notice. That find must not count as announced, so the watch's next check still reports it.
TEST_F(UpdateWatch, ButtonFindIsAnnouncedByTheWatch) {
    h.server.route("GET", "/updates/latest.json", fakes::Response::text(204, ""));
    start();
    serve("0.1.88");
    // As the button does, without moving the clock under the sleeping watch.
    auto found = boost::asio::co_spawn(h.runtime.executor(), check_for_update(h.app()),
                                       boost::asio::use_future)
                     .get();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "0.1.88");
    EXPECT_TRUE(notice_titles().empty());
    next_check();
    EXPECT_EQ(notice_titles(), std::vector<std::string>{"Доступна версия 0.1.88"});
}

}  // namespace
}  // namespace zl::app::testing
