#pragma once

#include "desktop/bridge/command_table.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto fox_connect = task<double>("fox_connect", {text("key")});
inline constexpr auto fox_forget = task("fox_forget");
inline constexpr auto fox_open = light<void>("fox_open");
inline constexpr auto topup_connect =
    task<double>("topup_connect", {text("username").at_most(128, "Логин слишком длинный"),
                                   text("password").at_most(256, "Пароль слишком длинный")});
inline constexpr auto topup_forget = task("topup_forget");
inline constexpr auto topup_open = light<void>("topup_open");

inline constexpr auto suppliers_commands =
    folder(fox_connect, fox_forget, fox_open, topup_connect, topup_forget, topup_open);

}  // namespace zl::app::decl
