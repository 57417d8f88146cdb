/*
 * Declares the proxy commands as compile-time constants, each giving its result type, name and
 * arguments, and gathers them in one list. Those made with `task` have coroutine handlers that may
 * wait, those made with `light` have plain functions that return directly.
 */
#pragma once

#include "desktop/bridge/command_table.hpp"
#include "egress/service.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto egress_check =
    task<egress::ProxyCheckReport>("egress_check", {text("proxy")});
inline constexpr auto egress_forget = light<egress::EgressView>("egress_forget", {u64("id")});
inline constexpr auto egress_recheck = task<egress::EgressView>("egress_recheck");
inline constexpr auto egress_release = light<egress::EgressView>("egress_release");
inline constexpr auto egress_save = task<egress::EgressView>("egress_save", {text("proxy")});
inline constexpr auto egress_status = light<egress::EgressView>("egress_status");
inline constexpr auto egress_use_account =
    light<egress::EgressView>("egress_use_account", {u64("id")});
// Returns no view because it opens a page and leaves the proxies as they are.
inline constexpr auto proxy_buy = light<void>("proxy_buy");

// Declaring a constant above does not list it; it has to be named here too.
inline constexpr auto egress_commands =
    folder(egress_check, egress_forget, egress_recheck, egress_release, egress_save, egress_status,
           egress_use_account, proxy_buy);

}  // namespace zl::app::decl
