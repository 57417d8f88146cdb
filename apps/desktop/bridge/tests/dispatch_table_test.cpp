#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>

#include "desktop/bridge/command_table.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app {
namespace {

// Written out independently of the table itself, so a name dropped, added or misspelt
// there shows up here.
const std::set<std::string> kAllCommands = {
    "app_ready",
    "automation_journal",
    "automation_status",
    "invite_from_clipboard",
    "invite_take",
    "net_ping",
    "notices_clear",
    "notices_list",
    "notices_read",
    "open_zuvelo",
    "tray_hide",
    "tray_open",
    "tray_quit",
    "tray_snapshot",
    "updates_check",
    "updates_install",
    "updates_startup",
    "updates_status",
    "settings_get",
    "settings_save",
    "egress_check",
    "egress_forget",
    "egress_recheck",
    "egress_release",
    "egress_save",
    "egress_status",
    "egress_use_account",
    "proxy_buy",
    "auth_cancel_browser",
    "auth_join",
    "auth_login_with_browser",
    "auth_login_with_key",
    "auth_logout",
    "auth_refresh",
    "auth_restore",
    "ban_recheck",
    "ban_report",
    "join_peek",
    "bot_link",
    "bot_links",
    "bot_open",
    "bot_unlink",
    "cloud_overview",
    "team_cancel",
    "team_invite",
    "team_list",
    "team_remove",
    "team_rename",
    "zuvelo_catalog",
    "lots_borrow",
    "lots_bulk",
    "lots_cached",
    "lots_calc",
    "lots_cancel",
    "lots_create",
    "lots_delete",
    "lots_editor",
    "lots_held",
    "lots_hide_all",
    "lots_list",
    "lots_methods",
    "lots_mine",
    "lots_raise",
    "lots_remember",
    "lots_save",
    "lots_section",
    "lots_upload_image",
    "lots_visibility",
    "purchases_list",
    "resale_mark",
    "resale_source",
    "account_currency",
    "account_currency_cancel",
    "dashboard_load",
    "finance_cached",
    "finance_export",
    "finance_load",
    "ledger_get",
    "ledger_save",
    "sheet_connect",
    "sheet_forget",
    "sheet_get",
    "sheet_open",
    "sheet_sync",
    "withdraw_execute",
    "withdraw_options",
    "withdraw_prepare",
    "checker_buy",
    "checker_clear",
    "checker_preview",
    "checker_section",
    "checker_status",
    "dump_check",
    "lots_market",
    "rent_market",
    "smm_market",
    "autoreply_preview",
    "promo_peek",
    "translate_text",
    "translator_status",
    "books_view",
    "rent_balance",
    "rent_code",
    "rent_describe",
    "rent_extend",
    "rent_extend_price",
    "rent_key_forget",
    "rent_key_save",
    "rent_price",
    "rent_products",
    "rent_resend",
    "rent_retry",
    "rent_session",
    "rent_session_status",
    "rent_status",
    "rent_terminate",
    "gifts_call",
    "gifts_open_apps",
    "telegram_api_key",
    "telegram_balance",
    "telegram_fragment_forget",
    "telegram_fragment_login",
    "telegram_prices",
    "telegram_quote",
    "telegram_resolve",
    "telegram_retry",
    "telegram_status",
    "telegram_test",
    "telegram_wallet_forget",
    "telegram_wallet_save",
    "tgproxy_check",
    "tgproxy_clear",
    "tgproxy_from_zuvelo",
    "tgproxy_save",
    "tgproxy_status",
    "smm_attach",
    "smm_balance",
    "smm_key_forget",
    "smm_key_save",
    "smm_open",
    "smm_refund",
    "smm_resolve",
    "smm_retry",
    "smm_services",
    "smm_status",
    "smm_stop",
    "skins_inventory",
    "skins_key",
    "skins_key_forget",
    "skins_key_save",
    "skins_open",
    "skins_quote",
    "skins_search",
    "trade_cancel",
    "trade_check",
    "trade_connect",
    "trade_forget",
    "trade_image",
    "trade_inventory",
    "trade_resolve",
    "trade_retry",
    "trade_status",
    "fox_balance",
    "fox_catalog",
    "fox_check",
    "fox_connect",
    "fox_forget",
    "fox_open",
    "fox_refund",
    "fox_resend",
    "fox_retry",
    "fox_status",
    "fox_test",
    "topup_balance",
    "topup_catalog",
    "topup_connect",
    "topup_forget",
    "topup_open",
    "topup_refund",
    "topup_resend",
    "topup_resolve",
    "topup_retry",
    "topup_status",
    "topup_test",
    "accounts_cancel",
    "accounts_create",
    "accounts_forget",
    "accounts_history",
    "accounts_plan",
};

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

TEST(CommandTableTest, HoldsExactlyTheInterfaceCommands) {
    std::set<std::string> names;
    std::set<std::string> light;
    for (const auto& spec : command_specs()) {
        names.emplace(spec.name);
        if (spec.light()) light.emplace(spec.name);
        EXPECT_EQ(find_command_spec(spec.name), &spec) << spec.name;
    }
    EXPECT_EQ(command_specs().size(), 189u);
    EXPECT_EQ(names, kAllCommands);
    EXPECT_EQ(kLightCommands.size(), 34u);
    EXPECT_EQ(light, kLightCommands);
}

TEST(CommandTableTest, LookupIsExact) {
    for (const char* name : {"Lots_raise", "lots-raise", "lots_raise ", " lots_raise", "lots_rais",
                             "lots_raisee", "", "plugin:app|version"}) {
        EXPECT_EQ(find_command_spec(name), nullptr) << name;
    }
    ASSERT_NE(find_command_spec("lots_raise"), nullptr);
}

TEST(CommandTableTest, RowsCarryArgumentsAndStatesInOrder) {
    const CommandSpec* spec = find_command_spec("accounts_create");
    ASSERT_NE(spec, nullptr);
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
    EXPECT_FALSE(table.registered("app_ready"));
    table.add_light("app_ready", light);
    EXPECT_TRUE(table.registered("app_ready"));
    EXPECT_THROW(table.add_light("app_ready", light), std::logic_error);
    EXPECT_THROW(table.add_framework("app|version", light), std::logic_error);
    table.add_framework("plugin:app|version", light);
    EXPECT_TRUE(table.registered("plugin:app|version"));
}

}  // namespace
}  // namespace zl::app
