#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace zl::app {

// Makes the folder a sales export is saved into when the seller has neither a Downloads
// nor a Documents folder: the Downloads folder the desktop names. Tests hold one of their
// own; the program's is made on first use.
struct ExportFolderMaker {
    static constexpr std::string_view state_name = "ExportFolderMaker";
    std::function<std::optional<std::filesystem::path>()> make;
};

}  // namespace zl::app
