#pragma once

#include <string>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

class AppContext;

// Owner only: stores the trimmed key of the TON HTTP API (a blank one removes it), loads the
// order book and hands the secrets to the server; the answer is the server's Telegram status.
Task<CommandResult> telegram_api_key(AppContext& app, std::string key);

// `telegram_api_key`.
void register_api_key_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
