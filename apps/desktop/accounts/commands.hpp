/*
 * Declares the account-upload commands as compile-time values, each tying a command name to its
 * answer type, its JSON arguments if it takes them, and the states its handler needs. Planning and
 * creating are tasks that take a request; cancelling, reading and forgetting the history are light
 * commands without arguments. The folder value at the end gathers them for registration.
 */
#pragma once

#include "desktop/accounts/accounts_history.hpp"
#include "desktop/accounts/accounts_plan.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/accounts/accounts_upload.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/lots/lots_state.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto accounts_cancel = light<void>("accounts_cancel").needs<AccountsState>();
// Needs two states, so the second is requested under its own name, lotsState.
inline constexpr auto accounts_create =
    task<AccountsCreateAnswer>("accounts_create", {json("request", "CreateRequest")})
        .needs<AccountsState>()
        .needs<LotsState>("lotsState");
inline constexpr auto accounts_forget =
    light<HistoryAnswer>("accounts_forget").needs<AccountsState>();
inline constexpr auto accounts_history =
    light<HistoryAnswer>("accounts_history").needs<AccountsState>();
inline constexpr auto accounts_plan =
    task<PlanAnswer>("accounts_plan", {json("request", "PlanRequest")}).needs<AccountsState>();

// A command joins the folder only by being listed here; declaring it above is not enough.
inline constexpr auto accounts_commands =
    folder(accounts_cancel, accounts_create, accounts_forget, accounts_history, accounts_plan);

}  // namespace zl::app::decl
