#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace zl::core {

// The folder name under the per-user data and state homes.
inline constexpr const char* app_identifier = "app.zuvelolauncher.desktop";

// What folder resolution reads from the process, gathered once so tests can pass
// their own values. Empty variables count as unset.
struct FolderEnvironment {
    std::optional<std::string> zuvelo_data_dir;   // ZUVELO_DATA_DIR
    std::optional<std::string> zuvelo_local_dir;  // ZUVELO_LOCAL_DIR
    std::optional<std::string> xdg_data_home;     // XDG_DATA_HOME
    std::optional<std::string> xdg_state_home;    // XDG_STATE_HOME
    std::optional<std::string> home;              // HOME, else the account's home folder

    static FolderEnvironment from_process();
};

// The program's two folders. Neither is created here: writers create the folder
// they write into. An empty path means it could not be determined.
struct Folders {
    // Every JSON file of the program.
    std::filesystem::path data;
    // Browser profiles, the translator's daily counter, the web view's data.
    std::filesystem::path local;

    // The data folder, or "internal" with the text "unknown path".
    Result<std::filesystem::path> data_folder() const;
    Result<std::filesystem::path> local_folder() const;

    // ZUVELO_DATA_DIR / ZUVELO_LOCAL_DIR when set, else
    // $XDG_DATA_HOME/app.zuvelolauncher.desktop (fallback ~/.local/share) and
    // $XDG_STATE_HOME/app.zuvelolauncher.desktop (fallback ~/.local/state).
    static Folders resolve(const FolderEnvironment& environment);
    static Folders from_process() { return resolve(FolderEnvironment::from_process()); }
    // Both folders under one root ("<root>/data", "<root>/local"), for tests.
    static Folders under(const std::filesystem::path& root);
};

}  // namespace zl::core
