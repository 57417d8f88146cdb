/*
 * Describes the shell's commands as compile-time constants holding name, result type and
 * arguments, which the registration code pairs with handlers through `table.add`.
 */
#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/shell/deeplink.hpp"
#include "desktop/shell/shell.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto app_ready = light<void>("app_ready");
inline constexpr auto invite_from_clipboard =
    light<std::optional<std::string>>("invite_from_clipboard");
// The declared need matches the handler, which takes the code out of `DeepLinkState`.
inline constexpr auto invite_take =
    light<std::optional<std::string>>("invite_take").needs<DeepLinkState>();
inline constexpr auto tray_hide = light<void>("tray_hide");
inline constexpr auto tray_open = light<void>("tray_open", {opt_text("page")});
inline constexpr auto tray_quit = light<void>("tray_quit");
// A task, because its handler is a coroutine that awaits several sources.
inline constexpr auto tray_snapshot = task<TraySnapshot>("tray_snapshot");

// Groups every descriptor above; a new command has to be listed here as well.
inline constexpr auto shell_commands = folder(app_ready, invite_from_clipboard, invite_take,
                                              tray_hide, tray_open, tray_quit, tray_snapshot);

}  // namespace zl::app::decl
