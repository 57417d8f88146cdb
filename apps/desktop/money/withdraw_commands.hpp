#pragma once
// The seller's manual withdrawal: the options, the preparation with the fee preview, and
// the sending, only ever to the payout details saved in the settings.

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/money/withdraw_request.hpp"

namespace zl::app {

class AppContext;

Task<CommandResult> withdraw_options(AppContext& app);
Task<CommandResult> withdraw_prepare(AppContext& app);
Task<CommandResult> withdraw_execute(AppContext& app, WithdrawRequest request);

// `withdraw_options`, `withdraw_prepare` and `withdraw_execute`.
void register_withdraw_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
