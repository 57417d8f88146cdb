/*
 * Describes the session commands as compile-time values: the name, result type, arguments with
 * their limits, and the state a command needs. Handlers are attached elsewhere by passing the
 * value to CommandTable::add, as register_open_pages_commands does with open_zuvelo.
 */
#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/auth_state.hpp"
#include "zuvelo/page_main.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

// The handler reads the argument by the same key, "path", so the two must change together.
inline constexpr auto open_zuvelo = task<void>("open_zuvelo", {opt_text("path")});
inline constexpr auto auth_cancel_browser = task<void>("auth_cancel_browser").needs<AuthState>();
// Takes the same `code` as join_peek, so keep the two limits of 256 equal.
inline constexpr auto auth_join =
    task<market::ProfileCard>("auth_join",
                              {text("code").at_most(256, "Код приглашения слишком длинный")})
        .needs<AuthState>();
inline constexpr auto auth_login_with_browser =
    task<market::ProfileCard>("auth_login_with_browser").needs<AuthState>();
inline constexpr auto auth_login_with_key =
    task<market::ProfileCard>("auth_login_with_key", {text("key")}).needs<AuthState>();
inline constexpr auto auth_logout = task<void>("auth_logout").needs<AuthState>();
inline constexpr auto auth_refresh = task<market::ProfileCard>("auth_refresh").needs<AuthState>();
// The optional result lets a restore succeed without a card.
inline constexpr auto auth_restore =
    task<std::optional<market::ProfileCard>>("auth_restore").needs<AuthState>();
inline constexpr auto ban_recheck = task<BanCheck>("ban_recheck").needs<AuthState>();
inline constexpr auto ban_report =
    task<void>("ban_report", {opt_text("note").at_most(2000, "Текст слишком длинный")}).writing();
inline constexpr auto join_peek =
    task<InvitePeek>("join_peek", {text("code").at_most(256, "Код приглашения слишком длинный")});

// A newly declared command has to be listed here as well to belong to the folder.
inline constexpr auto session_commands = folder(
    open_zuvelo, auth_cancel_browser, auth_join, auth_login_with_browser, auth_login_with_key,
    auth_logout, auth_refresh, auth_restore, ban_recheck, ban_report, join_peek);

}  // namespace zl::app::decl
