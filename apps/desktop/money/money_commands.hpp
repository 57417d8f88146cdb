#pragma once

namespace zl::app {

class AppContext;
class CommandTable;

// finance_load and finance_cached.
void register_finance_commands(CommandTable& table, AppContext& app);
// Every command of the money folder.
void register_money_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
