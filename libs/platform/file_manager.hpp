#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace zl::platform {

// How long the file manager has to take the request; it may still open its window later.
inline constexpr std::chrono::milliseconds file_manager_limit{5000};

// Shows a file selected in its folder in the desktop's file manager, through
// org.freedesktop.FileManager1.ShowItems on the session bus (never a shell). Blocks until
// the file manager answers; the error is the bus's text.
core::Result<void, std::string> show_in_file_manager(const std::filesystem::path& file);

}  // namespace zl::platform
