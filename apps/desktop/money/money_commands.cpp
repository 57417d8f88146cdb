/*
 * Registers the finance, withdraw and dashboard commands in one table, giving each group the same
 * app context.
 */
#include "desktop/money/money_commands.hpp"

#include "desktop/money/dashboard_load.hpp"
#include "desktop/money/withdraw_commands.hpp"

namespace zl::app {

void register_money_commands(CommandTable& table, AppContext& app) {
    register_finance_commands(table, app);
    register_withdraw_commands(table, app);
    register_dashboard_commands(table, app);
}

}  // namespace zl::app
