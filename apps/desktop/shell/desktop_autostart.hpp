#pragma once

#include <filesystem>
#include <memory>

#include "desktop/settings/autostart.hpp"
#include "platform/desktop_entry.hpp"

namespace zl::app {

// The XDG autostart entry "zuvelo-launcher.desktop" that runs `executable` with
// "--autostart" when the seller's desktop session starts.
std::shared_ptr<Autostart> make_desktop_autostart(
    platform::XdgDirs dirs = platform::XdgDirs::from_process(),
    std::filesystem::path executable = platform::current_executable());

}  // namespace zl::app
