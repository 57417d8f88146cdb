#pragma once
// Saving the sales export: a free name claimed in the folder, the bytes written unchanged.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace zl::app {

// A file created for the export and still open for writing.
class ClaimedExport {
  public:
    ClaimedExport(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    ClaimedExport(ClaimedExport&& other) noexcept;
    ClaimedExport& operator=(ClaimedExport&&) = delete;
    ~ClaimedExport();

    const std::filesystem::path& path() const { return path_; }
    // Writes every byte and closes the file; on a failure the file is removed.
    core::Result<void> write_all(std::string_view bytes);

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// The folder joined with the name, else with " (2)" to " (999)" added to the name: the
// first that nothing occupies, created on the spot (exclusively), so two exports at once
// never share a file. "internal" with the system's text when the folder refuses it.
core::Result<ClaimedExport> pick_export_path(const std::filesystem::path& folder,
                                             std::string_view name);

}  // namespace zl::app
