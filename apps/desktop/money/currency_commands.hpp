#pragma once
// The change of the account currency on the marketplace, with the settings' money amounts
// carried over at the rate the marketplace's own showcase shows.

#include <string>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

class AppContext;

// `account_currency`: {"state":"confirm", title, text} while the marketplace wants the
// seller's confirmation; {"state":"done", profile, converted, note} once switched.
Task<CommandResult> account_currency(AppContext& app, std::string currency, bool confirmed);
// `account_currency_cancel`: forgets a switch waiting for confirmation.
void account_currency_cancel(AppContext& app);

// `account_currency` and `account_currency_cancel`.
void register_currency_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
