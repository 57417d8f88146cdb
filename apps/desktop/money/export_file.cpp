/*
 * Claims a file name by creating the file exclusively, then writes the export through that same
 * descriptor. `pick_export_path` hands out a `ClaimedExport` that owns the descriptor. `write_all`
 * uses it up, and the destructor closes it when that never happened.
 */
#include "desktop/money/export_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/app_error.hpp"
#include "desktop/money/export_rules.hpp"

namespace zl::app {

namespace {

core::AppError system_error(int code) {
    return core::make_app_error(core::ErrorKind::Internal,
                                std::error_code(code, std::generic_category()).message());
}

}  // namespace

// The source is left with -1, so its destructor does not close the descriptor a second time.
ClaimedExport::ClaimedExport(ClaimedExport&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

ClaimedExport::~ClaimedExport() {
    if (fd_ >= 0) ::close(fd_);
}

core::Result<void> ClaimedExport::write_all(std::string_view bytes) {
    int failure = 0;
    // `write` may take only part of the bytes; the rest goes in the next round, and an interrupted
    // call is repeated.
    while (!bytes.empty() && failure == 0) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno != EINTR) failure = errno;
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // EINVAL means the file cannot be synced at all, which does not make the written bytes wrong.
    if (failure == 0 && ::fsync(fd_) != 0 && errno != EINVAL) failure = errno;
    if (::close(std::exchange(fd_, -1)) != 0 && failure == 0 && errno != EINTR) failure = errno;
    if (failure == 0) return {};
    // A cut file would pass for the export; nothing is better than that.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    return system_error(failure);
}

core::Result<ClaimedExport> pick_export_path(const std::filesystem::path& folder,
                                             std::string_view name) {
    for (unsigned n = 1; n <= last_export_number; ++n) {
        std::filesystem::path candidate =
            folder / (n == 1 ? std::string(name) : numbered_export_name(name, n));
        // O_EXCL joins the existence check and the creation in one step; only EEXIST moves on to
        // the next number.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return ClaimedExport(std::move(candidate), fd);
        if (errno != EEXIST) return system_error(errno);
    }
    return core::make_app_error_from_str(core::ErrorKind::Internal,
                                         "В папке нет свободного имени для файла выгрузки");
}

}  // namespace zl::app
