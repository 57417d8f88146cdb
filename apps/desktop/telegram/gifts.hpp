#pragma once

#include <array>
#include <string>
#include <string_view>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

class AppContext;

// The server's gifts actions that gifts_call passes on, compared byte for byte.
inline constexpr std::array<std::string_view, 15> gifts_actions = {
    "gifts.status",       "gifts.login_start", "gifts.login_code", "gifts.login_password",
    "gifts.login_cancel", "gifts.forget",      "gifts.catalog",    "gifts.balance",
    "gifts.sticker",      "gifts.inventory",   "gifts.nft_value",  "gifts.check",
    "gifts.test",         "gifts.retry",       "gifts.resolve",
};
// Telegram's page where a user registers API applications.
inline constexpr std::string_view telegram_apps_url = "https://my.telegram.org/apps";

bool is_gifts_action(std::string_view name);

// One listed gifts action with its arguments (none or null: {}) as a remote command;
// any other name is "invalid" and nothing is sent.
Task<CommandResult> gifts_call(AppContext& app, std::string name, JsonValue args);

// `gifts_call` and `gifts_open_apps`.
void register_gifts_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
