#pragma once

#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class AppContext;

// The account-list import: accounts_plan.
void register_accounts_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
