#pragma once

#include "desktop/bridge/command_table.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto net_ping = task("net_ping");
inline constexpr auto updates_check = task("updates_check");
inline constexpr auto updates_install = task("updates_install").writing();
inline constexpr auto updates_startup = task("updates_startup");
inline constexpr auto updates_status = light("updates_status");

inline constexpr auto updates_commands =
    folder(net_ping, updates_check, updates_install, updates_startup, updates_status);

}  // namespace zl::app::decl
