#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::app {

// An update package is a gzip tarball of the program folder's contents.
bool is_gzip_package(std::string_view package);

// Unpacks the package into `target`, an existing empty folder. Refused, with an English
// description: absolute names, "..", links leading out of the folder (or through another
// link), device files and pipes, and more than `max_unpacked_bytes` of contents. Links are
// made last, so no entry is ever written through one.
core::Result<void, std::string> unpack_update_package(std::string_view package,
                                                      const std::filesystem::path& target,
                                                      std::size_t max_unpacked_bytes);

// Puts `staged` in the place of `install_dir`: the old folder is renamed to `aside`, then
// the new one in; when that fails the old folder is put back.
core::Result<void, std::string> switch_install_folder(const std::filesystem::path& install_dir,
                                                      const std::filesystem::path& staged,
                                                      const std::filesystem::path& aside);

}  // namespace zl::app
