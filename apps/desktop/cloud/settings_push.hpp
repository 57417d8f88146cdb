#pragma once

#include "autopilot/settings.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

// The local settings' copy on the server.

// The settings as uploaded: autostart forced off (it is this computer's business).
autopilot::Settings settings_for_upload(const autopilot::Settings& settings);
// Uploads the current settings when they differ from the last upload. Never fails; a
// failure is left for the next round.
Task<void> push_cloud_settings(AppContext& app);
// Pushes after each change of the settings; runs until the runtime stops.
Task<void> push_on_settings_change(AppContext& app);

}  // namespace zl::app
