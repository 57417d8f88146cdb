// The settings commands end to end: the real program in browser mode, over 127.0.0.1 only.
#include <functional>

#include "autopilot/settings.hpp"
#include "desktop/bridge/tests/browser_fixture.hpp"
#include "desktop/settings/settings.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// Starts the program before each test body, so a body needs no setup of its own and can talk to it
// at once through call() or invoke().
class SettingsBrowser : public BrowserFixture {
  protected:
    void SetUp() override { start(); }

    // A command as the page sends it: the status and the parsed body.
    std::pair<unsigned, Json> call(const std::string& command, const std::string& args) {
        // The body is parsed whatever the status, so a refusal arrives as JSON too: an object with
        // "kind" and "message" from the command itself, or a bare string when the argument could
        // not be read.
        const Reply reply = invoke(command, args);
        return {reply.status, reply.json()};
    }
};

TEST_F(SettingsBrowser, SaveValidatesWritesStoresAndAnnouncesOneTree) {
    websocket::stream<tcp::socket> ws(io_);
    // The socket must be open before the save below, or the announcement would have no listener to
    // reach. 101 is the HTTP status of an accepted WebSocket upgrade.
    ASSERT_EQ(open_events(ws, "/events?token=" + token_, origin_), 101u);

    auto [get_status, current] = call("settings_get", "{}");
    ASSERT_EQ(get_status, 200u) << current.dump();
    EXPECT_EQ(current, Json(settings_json(autopilot::default_settings())));
    EXPECT_FALSE(std::filesystem::exists(data() / "settings.json")) << "nothing written at start";

    Json changed = current;
    // The outer spaces go and the inner one stays: "  4100 5555  " comes back as "4100 5555".
    changed["withdraw"]["wallet"] = "  4100 5555  ";
    changed["general"]["notifyDump"] = true;
    changed["orders"]["ticketHours"] = 48;
    auto [save_status, saved] = call("settings_save", Json{{"settings", changed}}.dump());
    ASSERT_EQ(save_status, 200u) << saved.dump();
    EXPECT_EQ(saved["withdraw"]["wallet"], "4100 5555") << "the normalised tree comes back";
    EXPECT_EQ(saved["general"]["notifyDump"], true);
    EXPECT_EQ(saved["orders"]["ticketHours"], 48);

    const Json event = next_event_named(ws, "settings-updated");
    EXPECT_EQ(event["event"], "settings-updated");
    // The event is compared with the reply and not with what was sent, so both must carry the
    // normalised tree.
    EXPECT_EQ(event["payload"], saved);
    auto reread = autopilot::parse_settings_json(testing::read_file(data() / "settings.json"));
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(Json(settings_json(reread.value())), saved);
    auto [again_status, again] = call("settings_get", "{}");
    EXPECT_EQ(again_status, 200u);
    EXPECT_EQ(again, saved);

    // A refused tree leaves everything as it was.
    Json refused = saved;
    // A switched-on withdrawal needs a wallet. The saved copy still holds "4100 5555", so it has
    // to be emptied here to bring about the refusal.
    refused["withdraw"]["enabled"] = true;
    refused["withdraw"]["wallet"] = "";
    auto [refused_status, refusal] = call("settings_save", Json{{"settings", refused}}.dump());
    EXPECT_EQ(refused_status, 400u);
    EXPECT_EQ(refusal["kind"], "invalid");
    EXPECT_EQ(call("settings_get", "{}").second, saved);
}

// The argument is a parsed JSON value: a key given twice keeps its later value, whether
// it names a map entry, a field, a whole section or the argument itself; what the later
// value holds is then read and validated as if it had come alone.
TEST_F(SettingsBrowser, AKeyGivenTwiceKeepsItsLaterValue) {
    // The arguments are raw text because a Json object cannot hold the same key twice.
    struct Case {
        const char* what;
        std::string args;
        std::function<void(const Json&)> check;  // on the saved tree
    } cases[] = {
        {"a places entry", R"({"settings":{"rent":{"creator":{"places":{"5":1,"5":2}}}}})",
         [](const Json& saved) {
             EXPECT_EQ(saved["rent"]["creator"]["places"], Json::parse(R"({"5":2})"));
         }},
        {"a field", R"({"settings":{"orders":{"ticketHours":24,"ticketHours":48}}})",
         [](const Json& saved) { EXPECT_EQ(saved["orders"]["ticketHours"], 48); }},
        {"a whole section",
         R"({"settings":{"orders":{"ticketHours":24,"ticketText":"раз"},"orders":{"ticketHours":36}}})",
         [](const Json& saved) {
             // The sections are not merged: the second one gives 36, and since it has no
             // ticketText the default stands there instead of "раз".
             EXPECT_EQ(saved["orders"]["ticketHours"], 36);
             EXPECT_EQ(saved["orders"]["ticketText"],
                       Json(settings_json(autopilot::default_settings()))["orders"]["ticketText"])
                 << "nothing of the earlier section is kept";
         }},
        {"the argument",
         R"({"settings":{"orders":{"ticketHours":30}},"settings":{"raise":{"enabled":true}}})",
         [](const Json& saved) {
             EXPECT_EQ(saved["raise"]["enabled"], true);
             EXPECT_EQ(saved["orders"]["ticketHours"],
                       Json(settings_json(autopilot::default_settings()))["orders"]["ticketHours"]);
         }},
    };
    // The cases share one running program, and each sends a partial tree. Sections left out read
    // as defaults, not as what the previous case stored, so the order of the cases does not
    // matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [status, saved] = call("settings_save", c.args);
        ASSERT_EQ(status, 200u) << saved.dump();
        c.check(saved);
        EXPECT_EQ(call("settings_get", "{}").second, saved);
        auto reread = autopilot::parse_settings_json(testing::read_file(data() / "settings.json"));
        ASSERT_TRUE(reread.ok());
        EXPECT_EQ(Json(settings_json(reread.value())), saved);
    }

    // The later value is the one read: a bad one is still refused, whatever came first.
    const std::string refused[] = {
        R"({"settings":{"orders":{"ticketHours":24,"ticketHours":-1}}})",
        R"({"settings":{"rent":{"creator":{"places":{"5":1,"5":"2"}}}}})",
        R"({"settings":{"orders":{}},"settings":null})",
    };
    const Json before = call("settings_get", "{}").second;
    for (const std::string& args : refused) {
        SCOPED_TRACE(args);
        // The later values are what fails here: -1 for an hour count, text where a number belongs,
        // null for the whole tree. The reply is a bare string, since reading the argument stops
        // before the command runs.
        const Reply reply = invoke("settings_save", args);
        EXPECT_EQ(reply.status, 400u);
        ASSERT_TRUE(reply.json().is_string()) << reply.body;
        EXPECT_TRUE(reply.json().get<std::string>().starts_with(
            "invalid args `settings` for command `settings_save`: "))
            << reply.body;
    }
    EXPECT_EQ(call("settings_get", "{}").second, before);
}

TEST_F(SettingsBrowser, RefusalsQuoteAnOutsizedValueByItsFirst64Characters) {
    const std::string huge(1024 * 1024, 'x');
    // 64 letters and an ellipsis stand for 1,048,576 characters, so the refusal stays short
    // however large the value was.
    const std::string cut = std::string(64, 'x') + "…";
    const Json tree = Json(settings_json(autopilot::default_settings()));
    // An undercut lot switched on without its price bounds.
    auto with_lot = [&](const std::string& title) {
        Json changed = tree;
        // The lot can be read without its price bounds; it is the validator that refuses it and
        // quotes its title.
        changed["dump"]["lots"] =
            Json::array({Json{{"lotId", 1}, {"title", title}, {"enabled", true}}});
        return Json{{"settings", changed}}.dump();
    };
    // "Аккаунт Steam" has 13 characters and is quoted whole. The first two cases reach the
    // validator, while the third stops at reading, because the general section cannot be made from
    // a text.
    struct Case {
        const char* what;
        std::string args;
        std::string expected;  // the refusal's message, or the bridge's text
    } cases[] = {
        {"short title as written", with_lot("Аккаунт Steam"),
         "У лота «Аккаунт Steam» задайте минимальную и максимальную цену"},
        {"outsized title", with_lot(huge),
         "У лота «" + cut + "» задайте минимальную и максимальную цену"},
        {"outsized value of the wrong type", Json{{"settings", Json{{"general", huge}}}}.dump(),
         "invalid args `settings` for command `settings_save`: invalid type: string \"" + cut +
             "\", expected struct General"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = invoke("settings_save", c.args);
        EXPECT_EQ(reply.status, 400u);
        const Json refusal = reply.json();
        // Takes the text from either form of refusal. An object without a message yields an empty
        // string, which matches no case.
        EXPECT_EQ(refusal.is_string() ? refusal.get<std::string>()
                                      : refusal.value("message", std::string()),
                  c.expected);
    }
}

}  // namespace
}  // namespace zl::app
