#pragma once

#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class AppContext;

// The account-list import: accounts_plan, accounts_history, accounts_forget,
// accounts_create and accounts_cancel.
void register_accounts_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
