#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/updates/updates.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto net_ping = task<std::uint32_t>("net_ping");
inline constexpr auto updates_check = task<UpdateStatus>("updates_check");
inline constexpr auto updates_install = task<void>("updates_install").writing();
inline constexpr auto updates_startup = task<std::optional<AvailableUpdate>>("updates_startup");
inline constexpr auto updates_status = light<UpdateStatus>("updates_status");

inline constexpr auto updates_commands =
    folder(net_ping, updates_check, updates_install, updates_startup, updates_status);

}  // namespace zl::app::decl
