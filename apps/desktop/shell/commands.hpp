#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/shell/deeplink.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto app_ready = light("app_ready");
inline constexpr auto invite_from_clipboard = light("invite_from_clipboard");
inline constexpr auto invite_take = light("invite_take").needs<DeepLinkState>();
inline constexpr auto tray_hide = light("tray_hide");
inline constexpr auto tray_open = light("tray_open", {opt_text("page")});
inline constexpr auto tray_quit = light("tray_quit");
inline constexpr auto tray_snapshot = task("tray_snapshot");

inline constexpr auto shell_commands = folder(app_ready, invite_from_clipboard, invite_take,
                                              tray_hide, tray_open, tray_quit, tray_snapshot);

}  // namespace zl::app::decl
