#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zl::platform {

// The seller's own folders a file can be saved into.
enum class KnownFolder { Downloads, Documents };

// Where the XDG user directories come from. Empty when unknown.
struct UserDirsPlace {
    std::filesystem::path home;         // $HOME, else the account's home folder
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config

    static UserDirsPlace from_process();
};

// The folder a "user-dirs.dirs" text names under `key` ("XDG_DOWNLOAD_DIR"): a value in
// double quotes that is "$HOME" or begins with "$HOME/" or "/", backslash escapes read,
// the last such line winning. Nothing when no line names one.
std::optional<std::filesystem::path> read_user_dir(std::string_view text, std::string_view key,
                                                   const std::filesystem::path& home);

// The folder as "user-dirs.dirs" names it, else under its usual name in the home folder
// ("Downloads", "Documents"); nothing unless an existing folder is there.
std::optional<std::filesystem::path> known_folder_path(KnownFolder folder,
                                                       const UserDirsPlace& place);
std::optional<std::filesystem::path> known_folder_path(KnownFolder folder);

}  // namespace zl::platform
