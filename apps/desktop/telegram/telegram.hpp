#pragma once

namespace zl::app {

class AppContext;
class CommandTable;

// Every command of the Telegram plugin.
void register_telegram_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
