#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/settings/settings.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto settings_get = light("settings_get").needs<SettingsState>();
inline constexpr auto settings_save =
    task("settings_save", {json("settings", "Settings")}).needs<SettingsState>();

inline constexpr auto settings_commands = folder(settings_get, settings_save);

}  // namespace zl::app::decl
