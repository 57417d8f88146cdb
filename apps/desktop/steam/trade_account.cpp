/*
 * Connects and forgets the Steam trade account whose password and guard secrets are kept in one
 * entry of the credential store. A connection arrives as JSON, becomes a TradeConnection, then a
 * SteamGuard, and is written as one text, uploaded and tried by the server. If the upload or the
 * trial fails, the text read before the write is put back and uploaded again. Both commands ask
 * for the account owner first and hold the same lock until they end, so their changes to the entry
 * do not mix.
 */
#include "desktop/steam/trade_account.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "core/data_files.hpp"
#include "core/secret_mask.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/secret_upload.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/session/auth.hpp"

namespace zl::app {

namespace {

using core::ErrorKind;

std::string wrong_type(std::string_view key, const JsonValue& value) {
    return "invalid type for field `" + std::string(key) +
           "`: " + std::string(json_kind_word(value)) + ", expected a string";
}

// ASCII letters without regard to case, every other byte as it is.
bool same_login(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

core::Result<std::string> checked_login(std::string_view text) {
    auto login = steam::check_steam_login(text);
    if (!login) return steam::describe_steam_error(std::move(login).error());
    return std::move(*login);
}

core::Result<std::string> checked_secret(std::string_view text, std::string_view field) {
    auto secret = steam::check_guard_secret(text, field);
    if (!secret) return steam::describe_steam_error(std::move(secret).error());
    return std::move(*secret);
}

// A record that holds text is emptied in place; a missing or unreadable one is left alone.
void empty_trade_record(const core::Folders& folders, std::string_view record) {
    const auto text = core::read_data_file(folders, record);
    // The result is dropped, so a record that cannot be written does not turn a finished removal
    // into a failure.
    if (text && !text->empty()) (void)core::write_data_file(folders, record, "");
}

}  // namespace

core::Result<TradeConnection, std::string> read_trade_connection(const JsonValue& value) {
    if (!value.is_object()) {
        return "invalid type: " + std::string(json_kind_word(value)) +
               ", expected struct Connection";
    }
    TradeConnection connection;
    bool has_password = false;
    // The first member of a wrong type ends the reading, before a missing password is noticed.
    // Only mafile may be null, which counts as absent; a null in any other known field is refused.
    for (const auto& [key, member] : value.items()) {
        if (key == "mafile") {
            if (member.is_null()) continue;
            if (!member.is_string()) return wrong_type(key, member);
            connection.mafile = member.get<std::string>();
            continue;
        }
        std::string* target = key == "login"            ? &connection.login
                              : key == "password"       ? &connection.password
                              : key == "sharedSecret"   ? &connection.shared_secret
                              : key == "identitySecret" ? &connection.identity_secret
                                                        : nullptr;
        // Unknown keys are passed over, whatever their type.
        if (!target) continue;
        if (!member.is_string()) return wrong_type(key, member);
        *target = member.get<std::string>();
        has_password = has_password || key == "password";
    }
    // Asks only whether the key was there. An empty password passes here and is refused in
    // write_trade_secrets, before anything is stored.
    if (!has_password) return std::string("missing field `password`");
    return connection;
}

core::Result<steam::SteamGuard> connection_guard(const TradeConnection& connection) {
    steam::SteamGuard guard;
    // A maFile of nothing but blanks counts as none, and the typed secrets are used. The view
    // points into connection, which outlives it here.
    const std::string_view mafile =
        connection.mafile ? core::trim(*connection.mafile) : std::string_view();
    if (!mafile.empty()) {
        auto parsed = steam::parse_mafile(mafile);
        if (!parsed) return steam::describe_steam_error(std::move(parsed).error());
        guard = std::move(*parsed);
    } else {
        auto login = checked_login(connection.login);
        if (!login) return std::move(login).error();
        auto shared = checked_secret(connection.shared_secret, "shared_secret");
        if (!shared) return std::move(shared).error();
        auto identity = checked_secret(connection.identity_secret, "identity_secret");
        if (!identity) return std::move(identity).error();
        guard.account_name = std::move(*login);
        guard.shared_secret = std::move(*shared);
        guard.identity_secret = std::move(*identity);
    }
    // Beside a maFile the typed login may be left blank. After typed secrets this checks the same
    // login once more and changes nothing.
    if (!core::trim(connection.login).empty()) {
        auto login = checked_login(connection.login);
        if (!login) return std::move(login).error();
        // A maFile for Trader goes with a typed trader, and the typed spelling is then kept; with
        // another name it is refused. A file without a name takes the typed login.
        if (!guard.account_name.empty() && !same_login(*login, guard.account_name)) {
            return core::make_app_error(
                ErrorKind::Invalid,
                "maFile от аккаунта «" + guard.account_name + "», а логин указан «" + *login + "»");
        }
        guard.account_name = std::move(*login);
    }
    // Reached when the maFile names no account and no login was typed.
    if (guard.account_name.empty()) {
        return core::make_app_error(ErrorKind::Invalid, std::string(no_steam_login_text));
    }
    return guard;
}

Task<core::Result<void>> write_trade_secrets(AppContext& app,
                                             std::optional<steam::SteamGuard> guard,
                                             std::string password) {
    if (password.empty()) {
        co_return core::make_app_error(ErrorKind::Invalid, std::string(steam_password_text));
    }
    std::optional<std::string> text = steam::trade_secrets_text(guard, password);
    co_return co_await write_secret_text(app, std::string(trade_secrets_entry), std::move(text));
}

Task<core::Result<void>> forget_trade_account(AppContext& app) {
    // An absent text removes the entry. This comes first, so when the store refuses, the records
    // still match the account that stayed.
    auto removed = co_await write_secret_text(app, std::string(trade_secrets_entry), std::nullopt);
    if (!removed) co_return removed.error();
    for (const std::string_view record : {trade_session_record, trade_account_record}) {
        empty_trade_record(app.folders(), record);
    }
    co_return core::Result<void>{};
}

Task<void> save_trade_secrets(AppContext& app, std::optional<std::string> previous) {
    core::Result<void> restored;
    if (previous) {
        restored = co_await write_secret_text(app, std::string(trade_secrets_entry), previous);
    } else {
        restored = co_await forget_trade_account(app);
    }
    // If the earlier text could not be put back, the entry may still hold the account that was
    // just refused, and uploading would send that to the server.
    if (!restored) co_return;
    (void)co_await upload_feature_secrets(app, trade_secrets_entry);
}

core::AsyncMutex& trade_account_lock(AppContext& app) {
    auto held = app.states().get_or_manage<TradeAccountLock>(
        [] { return std::make_shared<TradeAccountLock>(); });
    return held->mutex;  // the registry keeps it until exit
}

Task<CommandResult> trade_connect(AppContext& app, TradeConnection connection) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    // The input is judged before the lock is taken, so a bad form neither waits for another
    // command nor touches the store.
    auto guard = connection_guard(connection);
    if (!guard) co_return guard.error();
    auto held = co_await trade_account_lock(app).lock();
    auto previous = co_await read_secret_text(app, std::string(trade_secrets_entry));
    // Without the earlier text there would be nothing to roll back to, so nothing is written.
    if (!previous) co_return previous.error();
    // The server's refusal may quote Steam's words or what it was sent.
    const auto masked = [password = connection.password, shared = guard->shared_secret,
                         identity = guard->identity_secret](core::AppError error) {
        error.message = core::mask_secrets(error.message, {password, shared, identity});
        return error;
    };
    auto stored =
        co_await write_trade_secrets(app, std::move(*guard), std::move(connection.password));
    if (!stored) co_return stored.error();

    auto uploaded = co_await upload_feature_secrets(app, trade_secrets_entry);
    if (!uploaded) {
        co_await save_trade_secrets(app, std::move(*previous));
        co_return masked(uploaded.error());
    }
    JsonValue args = {{"login", true}};
    auto checked = co_await cloud_command(app, "trade.check", std::move(args));
    // By now the server already holds the new account, so restoring also has to upload the earlier
    // one, which save_trade_secrets does.
    if (!checked) {
        co_await save_trade_secrets(app, std::move(*previous));
        co_return masked(checked.error());
    }
    co_return std::move(*checked);
}

// Unlike trade_connect, a failure here puts nothing back: when the upload fails, the account is
// already gone from the local store and the upload's error is the answer.
Task<CommandResult> trade_forget(AppContext& app) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    auto held = co_await trade_account_lock(app).lock();
    auto forgotten = co_await forget_trade_account(app);
    if (!forgotten) co_return forgotten.error();
    auto uploaded = co_await upload_feature_secrets(app, trade_secrets_entry);
    if (!uploaded) co_return uploaded.error();
    co_return co_await cloud_command(app, "trade.status", JsonValue::object());
}

}  // namespace zl::app
