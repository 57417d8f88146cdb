/*
 * Declares the Telegram folder's commands as compile-time constants. Each gives a name, its
 * arguments and, where stated, the type of its answer; the handlers are added to the command table
 * under these same constants. The list at the end gathers them into one value.
 */
#pragma once

#include "desktop/bridge/command_table.hpp"
#include "egress/tg_check.hpp"
#include "egress/tg_proxy.hpp"
#include "ton/wallet_scan.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

// A gifts action that sends a gift or settles an order holds its place with its own arguments.
std::optional<std::string> gifts_once_key(const CommandContext& context);

// The arguments may be left out, and the function given here works out the call's key from its
// context.
inline constexpr auto gifts_call =
    task("gifts_call", {text("name"), opt_json("args")}).writing_by(&gifts_once_key);
inline constexpr auto gifts_open_apps = light<void>("gifts_open_apps");
// The limit is set on the argument as sent; the handler trims the text later, so outer spaces use
// up part of the 256.
inline constexpr auto telegram_api_key =
    task("telegram_api_key", {text("key").at_most(256, "Ключ слишком длинный")});
inline constexpr auto telegram_balance = task<ton::WalletView>("telegram_balance");
inline constexpr auto telegram_fragment_forget = task("telegram_fragment_forget");
inline constexpr auto telegram_fragment_login = task("telegram_fragment_login");
inline constexpr auto telegram_wallet_forget = task("telegram_wallet_forget");
inline constexpr auto telegram_wallet_save =
    task<ton::WalletView>("telegram_wallet_save", {text("mnemonic")});
inline constexpr auto tgproxy_check = task<egress::TgProxyCheck>("tgproxy_check", {text("proxy")});
inline constexpr auto tgproxy_clear = task<egress::TgProxyView>("tgproxy_clear");
inline constexpr auto tgproxy_from_zuvelo = task<egress::TgProxyView>("tgproxy_from_zuvelo");
inline constexpr auto tgproxy_save = task<egress::TgProxyView>("tgproxy_save", {text("proxy")});
inline constexpr auto tgproxy_status = light<egress::TgProxyView>("tgproxy_status");

// A command declared above but not listed here is not part of the folder.
inline constexpr auto telegram_commands = folder(
    gifts_call, gifts_open_apps, telegram_api_key, telegram_balance, telegram_fragment_forget,
    telegram_fragment_login, telegram_wallet_forget, telegram_wallet_save, tgproxy_check,
    tgproxy_clear, tgproxy_from_zuvelo, tgproxy_save, tgproxy_status);

}  // namespace zl::app::decl
