#pragma once

#include <string_view>

#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class AppContext;

// `bot_open`: only Telegram's own links leave the program.
core::Result<void> bot_open(std::string_view url);

// `automation_journal`, `automation_status`, `cloud_overview`, `team_*`, `bot_*` and the forwarded
// remote commands; handlers reach the server through `app`.
void register_cloud_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
