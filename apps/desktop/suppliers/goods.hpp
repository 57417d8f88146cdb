#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

class AppContext;

// The credential entry of the goods supplier's key and what it holds: {"key"}.
inline constexpr std::string_view fox_secrets_entry = "fox-secrets";
std::string fox_secrets_text(std::string_view key);

// `fox_connect`: owner check, a key given, the balance at the supplier, the stored entry,
// its upload; answers the balance in rubles.
Task<core::Result<double>> fox_connect(AppContext& app, std::string key);
// `fox_forget`: owner check, the entry deleted, its absence uploaded, then the server's
// "fox.status".
Task<CommandResult> fox_forget(AppContext& app);
// `fox_open`: the supplier's bot page, where keys are handed out, in the default browser.
core::Result<void> fox_open(AppContext& app);

void register_goods_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
