#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

class AppContext;

// The credential entry of the top-up login and what it holds: {"username","password"}.
inline constexpr std::string_view topup_secrets_entry = "topup-secrets";
std::string topup_secrets_text(std::string_view username, std::string_view password);

// `topup_connect`: owner check, both fields given, the balance at the supplier, the stored
// entry, its upload; answers the balance.
Task<core::Result<double>> topup_connect(AppContext& app, std::string username,
                                         std::string password);
// `topup_forget`: owner check, the entry deleted, its absence uploaded, then the server's
// "topup.status".
Task<CommandResult> topup_forget(AppContext& app);
// `topup_open`: the supplier's site in the default browser.
core::Result<void> topup_open(AppContext& app);

void register_topup_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
