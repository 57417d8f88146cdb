/*
 * Works out where the program keeps its per-user data and local state. The environment is read
 * once into a plain structure, and resolution then works on that structure alone, so the same
 * input gives the same folders. A folder that cannot be determined stays an empty path, which
 * becomes an error when a caller asks for it through the checked accessors. Nothing here looks at
 * the disk to see whether a folder exists.
 */
#include "core/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zl::core {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> account_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no size, so a fixed size takes over.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing account entry is reported as return value 0 with a null result, so both have to be
    // checked. The strings of the entry lie in the local buffer, which is why the folder is copied
    // out before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

bool usable(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// The XDG rule: a relative base directory is invalid and ignored.
bool usable_absolute(const std::optional<std::string>& value) {
    return usable(value) && std::filesystem::path(*value).is_absolute();
}

std::filesystem::path resolve_one(const std::optional<std::string>& override_dir,
                                  const std::optional<std::string>& xdg_home,
                                  const std::optional<std::string>& home, const char* fallback) {
    // The override is taken as it stands: no application folder is added, and a relative path is
    // accepted, unlike in the two cases below.
    if (usable(override_dir)) return std::filesystem::path(*override_dir);
    if (usable_absolute(xdg_home)) return std::filesystem::path(*xdg_home) / app_identifier;
    if (usable_absolute(home)) return std::filesystem::path(*home) / fallback / app_identifier;
    return {};
}

Result<std::filesystem::path> known(const std::filesystem::path& folder) {
    if (folder.empty()) return make_app_error_kept(ErrorKind::Internal, "unknown path");
    return folder;
}

}  // namespace

FolderEnvironment FolderEnvironment::from_process() {
    FolderEnvironment environment;
    environment.zuvelo_data_dir = non_empty_env("ZUVELO_DATA_DIR");
    environment.zuvelo_local_dir = non_empty_env("ZUVELO_LOCAL_DIR");
    environment.xdg_data_home = non_empty_env("XDG_DATA_HOME");
    environment.xdg_state_home = non_empty_env("XDG_STATE_HOME");
    environment.home = non_empty_env("HOME");
    // The account database is asked when HOME is unset or empty; a relative HOME still counts as
    // set here and is turned down later by resolve_one.
    if (!environment.home) environment.home = account_home();
    return environment;
}

Result<std::filesystem::path> Folders::data_folder() const {
    return known(data);
}

Result<std::filesystem::path> Folders::local_folder() const {
    return known(local);
}

Folders Folders::resolve(const FolderEnvironment& environment) {
    Folders folders;
    folders.data = resolve_one(environment.zuvelo_data_dir, environment.xdg_data_home,
                               environment.home, ".local/share");
    folders.local = resolve_one(environment.zuvelo_local_dir, environment.xdg_state_home,
                                environment.home, ".local/state");
    return folders;
}

Folders Folders::under(const std::filesystem::path& root) {
    return Folders{root / "data", root / "local"};
}

}  // namespace zl::core
