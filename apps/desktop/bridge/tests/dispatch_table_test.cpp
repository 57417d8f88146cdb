/*
 * Checks the table of bridge commands. command_specs() supplies the rows, find_command_spec looks
 * one up by name, and CommandTable takes handlers only under names it accepts. The first three
 * tests read the rows as plain data; the last fills a fresh CommandTable, where order matters
 * because a name must still be free when it is added.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>

#include "desktop/bridge/command_table.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app {
namespace {

// A command that becomes light, or stops being light, has to be added or taken out here by hand,
// or the first test fails.
const std::set<std::string> kLightCommands = {
    "account_currency_cancel",
    "accounts_cancel",
    "accounts_forget",
    "accounts_history",
    "app_ready",
    "automation_journal",
    "automation_status",
    "autoreply_preview",
    "bot_open",
    "egress_forget",
    "egress_release",
    "egress_status",
    "egress_use_account",
    "fox_open",
    "gifts_open_apps",
    "invite_from_clipboard",
    "invite_take",
    "lots_cancel",
    "lots_remember",
    "notices_clear",
    "notices_list",
    "notices_read",
    "proxy_buy",
    "settings_get",
    "sheet_open",
    "skins_open",
    "smm_open",
    "tgproxy_status",
    "topup_open",
    "translator_status",
    "tray_hide",
    "tray_open",
    "tray_quit",
    "updates_status",
};

// Which commands there are is the interface's to agree on (CommandTypes, in start-up's
// tests); which of them run at once is fixed here.
TEST(CommandTableTest, FindsEveryCommandAndRunsTheLightOnesAtOnce) {
    std::set<std::string> light;
    for (const auto& spec : command_specs()) {
        if (spec.light()) light.emplace(spec.name);
        // Compares addresses, so the lookup must return the row itself and not a copy. Of two rows
        // with the same name, at least one would fail here.
        EXPECT_EQ(find_command_spec(spec.name), &spec) << spec.name;
    }
    EXPECT_EQ(kLightCommands.size(), light_command_count);
    EXPECT_EQ(light, kLightCommands);
}

TEST(CommandTableTest, LookupIsExact) {
    // Near misses: other case, a dash, a space on either side, one letter short, one letter long.
    // The last is a framework function, which has no row.
    for (const char* name : {"Lots_raise", "lots-raise", "lots_raise ", " lots_raise", "lots_rais",
                             "lots_raisee", "", "plugin:app|version"}) {
        EXPECT_EQ(find_command_spec(name), nullptr) << name;
    }
    // Without this, a table lacking lots_raise altogether would pass the loop above.
    ASSERT_NE(find_command_spec("lots_raise"), nullptr);
}

TEST(CommandTableTest, RowsCarryArgumentsAndStatesInOrder) {
    const CommandSpec* spec = find_command_spec("accounts_create");
    ASSERT_NE(spec, nullptr);
    // Sizes are asserted fatally because the lines after them index into the list.
    ASSERT_EQ(spec->args().size(), 1u);
    EXPECT_EQ(spec->args()[0].key, "request");
    EXPECT_EQ(spec->args()[0].type, ArgType::Json);
    ASSERT_EQ(spec->states().size(), 2u);
    EXPECT_EQ(spec->states()[0].state, "AccountsState");
    EXPECT_EQ(spec->states()[1].param, "lotsState");

    spec = find_command_spec("autoreply_preview");
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(spec->args().size(), 4u);
    EXPECT_EQ(spec->args()[3].key, "away");
    EXPECT_TRUE(spec->light());

    spec = find_command_spec("lots_upload_image");
    ASSERT_NE(spec, nullptr);
    EXPECT_TRUE(spec->raw_body);
    EXPECT_TRUE(spec->args().empty());
}

TEST(CommandTableTest, RegistrationFollowsTheTable) {
    CommandTable table{command_specs()};
    auto light = [](CommandContext&) -> CommandResult { return core::AppError{}; };
    EXPECT_THROW(table.add_light("no_such_command", light), std::logic_error);
    // net_ping is a task, so it cannot be registered as a light command.
    EXPECT_THROW(table.add_light("net_ping", light), std::logic_error);
    // Having a row is not enough: a command counts as registered only once a handler is added.
    EXPECT_FALSE(table.registered("app_ready"));
    table.add_light("app_ready", light);
    EXPECT_TRUE(table.registered("app_ready"));
    EXPECT_THROW(table.add_light("app_ready", light), std::logic_error);
    // The same function is refused without its "plugin:" prefix and taken with it.
    EXPECT_THROW(table.add_framework("app|version", light), std::logic_error);
    table.add_framework("plugin:app|version", light);
    EXPECT_TRUE(table.registered("plugin:app|version"));
}

}  // namespace
}  // namespace zl::app
