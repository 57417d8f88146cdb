/*
 * Starts the app over different settings files and checks what it then holds in memory, leaves on
 * disk and reports as notices. Files a test needs are written before setup_app, because that call
 * reads them; the tests then fetch the SettingsState from the app's registry. A file that reads
 * and validates stays untouched, and its normalised tree is held. One that does not moves to
 * "settings.json.bad", and the defaults are held in its place.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "autopilot/settings.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/settings/tests/settings_fixture.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/tests/app_harness.hpp"

namespace zl::app {
namespace {

using autopilot::Settings;

struct LoadCase {
    const char* name;
    std::optional<std::string> file;  // none: no file
    // When true, the file must be gone from its place, found under ".bad", and reported by one
    // notice.
    bool set_aside;
    std::optional<std::string> wallet;  // held in memory; none: the defaults
};

TEST(SettingsLoad, StartUpCases) {
    // The array form names sections by place: withdraw is second. "" is an existing empty file and
    // is set aside, while a missing file gives the defaults with no notice. The last case is
    // well-formed JSON but switches withdrawal on without a wallet.
    const LoadCase cases[] = {
        {"no file", std::nullopt, false, std::nullopt},
        {"valid, held normalised", R"({"withdraw":{"wallet":"  W-1  "}})", false, "W-1"},
        {"valid by position", R"([{}, {"wallet":"W-2"}])", false, "W-2"},
        {"not JSON", R"({"withdraw":)", true, std::nullopt},
        {"empty", "", true, std::nullopt},
        {"not UTF-8", "{\"withdraw\":{\"wallet\":\"\xff\"}}", true, std::nullopt},
        {"a section of the wrong kind", R"({"general":{"autostart":null}})", true, std::nullopt},
        {"refused by the validator", R"({"withdraw":{"enabled":true}})", true, std::nullopt},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::AppHarness h;
        const auto file = h.data_file("settings.json");
        // Tests the optional, not the text, so the "empty" case does write a file of 0 bytes.
        if (c.file) testing::write_file(file, *c.file);
        ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());

        auto state = h.app.states().get<SettingsState>();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->path(), file);
        Settings expected = autopilot::default_settings();
        if (c.wallet) expected.withdraw.wallet = *c.wallet;
        EXPECT_TRUE(autopilot::settings_equal(snapshot_settings(*state), expected));

        // += adds to the whole name of a temporary path, giving "settings.json.bad"; `file` itself
        // is unchanged.
        const auto bad = std::filesystem::path(file) += ".bad";
        const auto notices = h.app.states().get<NoticeState>()->list();
        if (c.set_aside) {
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_EQ(testing::read_file(bad), *c.file) << "kept byte for byte";
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].kind, NoticeKind::Problem);
            EXPECT_EQ(notices[0].title, bad_file_notice_title);
            EXPECT_NE(notices[0].body.find("«settings.json.bad»"), std::string::npos)
                << notices[0].body;
        } else {
            EXPECT_FALSE(std::filesystem::exists(bad));
            EXPECT_TRUE(notices.empty());
            EXPECT_EQ(std::filesystem::exists(file), c.file.has_value()) << "nothing written";
            if (c.file) {
                EXPECT_EQ(testing::read_file(file), *c.file) << "the file keeps its form";
            }
        }
    }
}

// The set-aside file survives the next save, which writes a new "settings.json".
TEST(SettingsLoad, SaveAfterAResetKeepsTheSetAsideFile) {
    testing::AppHarness h;
    const auto file = h.data_file("settings.json");
    testing::write_file(file, "{broken");
    ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());
    auto state = h.app.states().get<SettingsState>();

    Settings changed = autopilot::default_settings();
    changed.orders.ticket_hours = 48;
    boost::asio::io_context io;
    const CommandResult saved = testing::run_to_end<CommandResult>(
        io, settings_save(*state, h.app.events(), std::move(changed)));
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(testing::read_file(std::filesystem::path(file) += ".bad"), "{broken");
    auto reread = autopilot::parse_settings_json(testing::read_file(file));
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread.value().orders.ticket_hours, 48u);
    // The interface heard of it.
    EXPECT_EQ(h.main_window->names().back(), "settings-updated");
}

// Notifications read the general switches afresh each time.
TEST(SettingsLoad, GeneralSwitchesGateNotificationsFromTheCurrentTree) {
    testing::AppHarness h;
    // Sets one switch; the other two asserted below show the defaults, orders on and dump off.
    testing::write_file(h.data_file("settings.json"), R"({"general":{"notifyWithdraw":false}})");
    ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());
    auto state = h.app.states().get<SettingsState>();
    // One reference is used before and after the replacement, so the function has to look up the
    // tree at each call.
    const auto& flag = h.app.seams().general_flag;
    ASSERT_TRUE(flag);
    EXPECT_FALSE(flag("notifyWithdraw"));
    EXPECT_TRUE(flag("notifyOrders"));
    EXPECT_FALSE(flag("notifyDump"));
    EXPECT_FALSE(flag("NotifyOrders")) << "keys match byte for byte";

    Settings next = snapshot_settings(*state);
    next.general.notify_withdraw = true;
    next.general.notify_orders = false;
    replace_settings(*state, std::move(next));
    EXPECT_TRUE(flag("notifyWithdraw"));
    EXPECT_FALSE(flag("notifyOrders"));

    std::vector<std::string> shown;
    h.app.seams().show_notification = [&](std::string_view title, std::string_view) {
        shown.emplace_back(title);
    };
    // Orders was on and withdraw off at start, and now it is the other way round. Switches
    // remembered from start-up would have shown "Новый заказ" instead.
    add_notice(h.app, JournalArea::Orders, "Новый заказ", "");
    add_notice(h.app, JournalArea::Withdraw, "Вывод отправлен", "");
    EXPECT_EQ(shown, std::vector<std::string>{"Вывод отправлен"});
}

}  // namespace
}  // namespace zl::app
