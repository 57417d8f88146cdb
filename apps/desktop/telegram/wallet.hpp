#pragma once

// The TON wallet commands: connect a wallet by its phrase (the scan finds which of the
// phrase's wallets holds the money), disconnect it, and show its TON and USDT balances,
// moving to another wallet of the same phrase when the money lies there.

#include <string>

#include "autopilot/telegram_settings.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "ton/wallet_scan.hpp"

namespace zl::app {

class AppContext;

inline constexpr std::string_view wallet_missing_text = "Кошелёк не подключён";
inline constexpr std::string_view wallet_forgotten_text = "TON-кошелёк отключён";

// The telegram section's version and scheme set to these: validated, written to
// "settings.json", installed and announced with "settings-updated".
Task<core::Result<void>> save_wallet_choice(AppContext& app, autopilot::WalletVersion version,
                                            autopilot::WalletScheme scheme);

// Owner only: the phrase's wallets looked up, the one in use stored with the phrase.
Task<core::Result<ton::WalletView>> telegram_wallet_save(AppContext& app, std::string typed);
// Owner only: the phrase dropped, the Telegram delivery switched off; the server's status.
Task<CommandResult> telegram_wallet_forget(AppContext& app);
// Anyone signed in: the connected wallet with its TON and USDT balances.
Task<core::Result<ton::WalletView>> telegram_balance(AppContext& app);

// `telegram_wallet_save`, `telegram_wallet_forget`, `telegram_balance`.
void register_wallet_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
