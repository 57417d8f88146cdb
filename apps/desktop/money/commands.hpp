/*
 * Describes the bridge commands for account currency, dashboard, finance and withdrawals as
 * compile-time constants. Each constant fixes a command's name, its answer type and the arguments
 * it accepts, and some also list states they need. A registration function passes such a constant
 * to the command table together with the handler, and the handler then reads its arguments by the
 * names given here.
 */
#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/money/currency_commands.hpp"
#include "desktop/money/dashboard_load.hpp"
#include "desktop/money/export_commands.hpp"
#include "desktop/money/finance_state.hpp"
#include "desktop/money/withdraw_commands.hpp"
#include "desktop/session/auth_state.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

// The handler reads "currency" and "confirmed" by these very names, so renaming an argument means
// changing both places.
inline constexpr auto account_currency =
    task<CurrencyAnswer>("account_currency", {text("currency"), boolean("confirmed")})
        .needs<AuthState>("auth")
        .writing();
// Its handler is a plain function and not a coroutine.
inline constexpr auto account_currency_cancel = light<void>("account_currency_cancel");
inline constexpr auto dashboard_load = task<DashboardView>("dashboard_load", {boolean("refresh")});
inline constexpr auto finance_cached =
    task<std::optional<market::FinanceView>>("finance_cached").needs<AuthState>("auth");
inline constexpr auto finance_export =
    task<SavedExport>("finance_export", {text("from"), text("to")})
        .needs<AuthState>("auth")
        .writing();
inline constexpr auto finance_load = task<market::FinanceView>("finance_load", {opt_i64("since")})
                                         .needs<AuthState>("auth")
                                         .needs<FinanceState>("finance");
inline constexpr auto withdraw_execute =
    task<WithdrawSent>("withdraw_execute", {json("request", "WithdrawRequest")});
inline constexpr auto withdraw_options = task<WithdrawOptions>("withdraw_options");
inline constexpr auto withdraw_prepare = task<WithdrawPrepared>("withdraw_prepare");

// A new command constant has to be added to this list as well to belong to the folder.
inline constexpr auto money_commands =
    folder(account_currency, account_currency_cancel, dashboard_load, finance_cached,
           finance_export, finance_load, withdraw_execute, withdraw_options, withdraw_prepare);

}  // namespace zl::app::decl
