#pragma once

#include "autopilot/settings_json.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/settings/settings.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto settings_get =
    light<autopilot::Settings>("settings_get").needs<SettingsState>();
inline constexpr auto settings_save =
    task<autopilot::Settings>("settings_save", {json("settings", "Settings")})
        .needs<SettingsState>();

inline constexpr auto settings_commands = folder(settings_get, settings_save);

}  // namespace zl::app::decl
