#pragma once

#include <filesystem>
#include <optional>

#include "platform/known_folders.hpp"

namespace zl::platform {

// The folder known_folder_path names (as "user-dirs.dirs" names it, else under its usual
// name in the home folder), made with its parents when it is missing; nothing without a
// home folder or when it cannot be made.
std::optional<std::filesystem::path> make_known_folder(KnownFolder folder,
                                                       const UserDirsPlace& place);
std::optional<std::filesystem::path> make_known_folder(KnownFolder folder);

}  // namespace zl::platform
