#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::platform {

// The per-user XDG folders the desktop entries live under. Empty when unknown.
struct XdgDirs {
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config
    std::filesystem::path data_home;    // $XDG_DATA_HOME, else ~/.local/share

    static XdgDirs from_process();
};

// One argument of an Exec key, always in double quotes, with the quoting, string and
// field-code escapes of the Desktop Entry format applied, so a path can never turn into
// a second argument or a field code.
std::string desktop_exec_arg(std::string_view arg);

// The program's name in file names: "zuvelo-launcher.desktop" in both folders.
inline constexpr std::string_view desktop_file_name = "zuvelo-launcher.desktop";
inline constexpr std::string_view autostart_argument = "--autostart";

// ---- Autostart: an XDG autostart entry that runs the program with "--autostart". ----

std::filesystem::path autostart_entry_path(const XdgDirs& dirs);
core::Result<void> enable_autostart(const XdgDirs& dirs, std::string_view app_name,
                                    const std::filesystem::path& executable);
core::Result<void> disable_autostart(const XdgDirs& dirs);
bool is_autostart_enabled(const XdgDirs& dirs);

// The repair of an existing entry: nothing when its Exec value already names the
// executable (compared in lower case) or when the entry has no Exec value; otherwise the
// entry's text with only the Exec line rewritten to the quoted executable and
// "--autostart".
std::optional<std::string> repair_autostart_text(std::string_view entry,
                                                 std::string_view executable);
// Applies the repair to the entry on disk. Never creates an entry; every failure leaves
// the entry as it was, silently.
void repair_autostart(const XdgDirs& dirs, const std::filesystem::path& executable);

// ---- URL scheme: an x-scheme-handler desktop entry, made the default handler. ----

// Writes "<data>/applications/zuvelo-launcher.desktop" (Exec the quoted executable and
// "%u") and makes it the default for "x-scheme-handler/<scheme>" in
// "<config>/mimeapps.list", keeping every other line of that file. A mimeapps.list that
// cannot be read is left alone.
core::Result<void> register_url_scheme(const XdgDirs& dirs, std::string_view scheme,
                                       std::string_view app_name,
                                       const std::filesystem::path& executable);

// The running program's full path (/proc/self/exe); empty when unknown.
std::filesystem::path current_executable();

}  // namespace zl::platform
