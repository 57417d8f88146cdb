#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/async_mutex.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "steam/mafile.hpp"

namespace zl::app {

class AppContext;

inline constexpr std::string_view trade_secrets_entry = "trade-secrets";
inline constexpr std::string_view trade_session_record = "trade-session";
inline constexpr std::string_view trade_account_record = "trade-account";
inline constexpr std::string_view steam_password_text = "Укажите пароль от Steam";
inline constexpr std::string_view no_steam_login_text =
    "В maFile нет логина Steam, впишите его в поле «Логин»";

// The argument "connection" of trade_connect: a maFile, or the two secrets typed by hand.
struct TradeConnection {
    std::optional<std::string> mafile;
    std::string login;
    std::string password;
    std::string shared_secret;
    std::string identity_secret;
};
// The record from its JSON object; the reason of a refusal names keys and types only, never
// a value (the value may be the password).
core::Result<TradeConnection, std::string> read_trade_connection(const JsonValue& value);

// The Steam Guard data the connection gives: the maFile's or the typed secrets', with the
// typed login reconciled with the file's account name.
core::Result<steam::SteamGuard> connection_guard(const TradeConnection& connection);

// Stores the trade account's text in "trade-secrets"; an empty password is refused and
// stores nothing.
Task<core::Result<void>> write_trade_secrets(AppContext& app,
                                             std::optional<steam::SteamGuard> guard,
                                             std::string password);
// Deletes "trade-secrets", then empties the records "trade-session" and "trade-account"
// where they hold text. Only a credential-store failure is reported, and it stops the rest.
Task<core::Result<void>> forget_trade_account(AppContext& app);
// Puts back what "trade-secrets" held before (or forgets the account when it held nothing)
// and uploads that. Failures are dropped: the caller reports its own.
Task<void> save_trade_secrets(AppContext& app, std::optional<std::string> previous);

// Held by trade_connect and trade_forget from the first read of the entry to their last
// upload, so a rollback never puts back an account read before another command's change.
// Made on first use; lives until exit.
class TradeAccountLock {
  public:
    static constexpr std::string_view state_name = "TradeAccountLock";
    core::AsyncMutex mutex;
};
core::AsyncMutex& trade_account_lock(AppContext& app);

// Owner only: checks and stores the account, uploads it and has the server try it; a failed
// upload or check puts the earlier account back.
Task<CommandResult> trade_connect(AppContext& app, TradeConnection connection);
// Owner only: forgets the account here and on the server, then answers the server's status.
Task<CommandResult> trade_forget(AppContext& app);

}  // namespace zl::app
