/*
 * Reads and replaces whole files in the data folder so that a reader finds either the old content
 * or the new. A write goes to a neighbouring temporary file, is flushed, and takes the target's
 * place by a rename; one of a fixed set of mutexes keeps writers of the same path apart. Reading
 * tells a missing file from an unusable one, and an unusable one can be renamed aside under a free
 * name and described in a notice. System calls report failure through errno, which is turned into
 * an error before later cleanup can change it.
 */
#include "core/data_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>

#include "core/text.hpp"

namespace zl::core {

namespace {

namespace fs = std::filesystem;

std::string system_text(int error) {
    return std::generic_category().message(error);
}

AppError system_error(int error) {
    return make_app_error_kept(ErrorKind::Internal, system_text(error));
}

// Closes on every path out.
class FileDescriptor {
  public:
    // A negative descriptor from a failed open is accepted and never closed by the destructor.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same number twice, perhaps after it had been given to another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the error close gives (a delayed write failure).
    int close() {
        // The member is cleared first, so the destructor does not close the number again, even
        // when this close reports an error.
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// Returns 0 or the errno value of the failed write; some of the bytes may be written by then.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may take only part: if 6 of 10 bytes went out, the next turn offers the last 4.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// So the rename itself survives a crash; a failure here changes nothing for the
// caller, the file is already in place.
void sync_folder(const fs::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

// Renames without ever replacing an existing file. EEXIST when `to` exists.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean that the flag or the call is not supported; others are final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    // Other link errors, such as a file system without hard links, lead on to the plain rename.
    if (errno == EEXIST) return EEXIST;
    std::error_code ec;
    if (fs::exists(to, ec)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Every writer of one file goes through the same twin name: two of them at once would
// write into one twin and rename a mix of both. Writers of one path take turns.
std::mutex& writer_turn(const fs::path& target) {
    static std::array<std::mutex, 64> turns;
    // Equal paths get the same mutex, and normalising makes "a/./b" and "a/b" equal. Different
    // paths may share one and then merely wait for each other, so a thread must not take a second
    // turn while it holds one.
    return turns[std::hash<std::string>{}(target.lexically_normal().string()) % turns.size()];
}

}  // namespace

fs::path record_path(const Folders& folders, std::string_view record_name) {
    if (folders.data.empty()) return {};
    return folders.data / (std::string(record_name) + ".json");
}

StoredBytes read_stored_file(const fs::path& file) {
    StoredBytes stored;
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a missing file keeps the initial Missing state. A refused permission, for instance,
        // is Unusable, so load_stored_file tries to move that file aside instead of quietly using
        // defaults.
        if (errno == ENOENT) return stored;
        stored.state = StoredBytes::State::Unusable;
        stored.reason = system_text(errno);
        return stored;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            stored.state = StoredBytes::State::Unusable;
            stored.reason = system_text(errno);
            // Drops what earlier reads gave, so a partial text is not taken for the file.
            stored.text.clear();
            return stored;
        }
        if (got == 0) break;
        stored.text.append(buffer, static_cast<std::size_t>(got));
    }
    // Checked on the complete text, because a character of several bytes may be split between two
    // reads.
    if (!is_valid_utf8(stored.text)) {
        stored.state = StoredBytes::State::Unusable;
        stored.reason = "stream did not contain valid UTF-8";
        stored.text.clear();
        return stored;
    }
    stored.state = StoredBytes::State::Read;
    return stored;
}

std::optional<std::string> read_data_file(const Folders& folders, std::string_view record_name) {
    const fs::path path = record_path(folders, record_name);
    if (path.empty()) return std::nullopt;
    StoredBytes stored = read_stored_file(path);
    if (stored.state != StoredBytes::State::Read) return std::nullopt;
    return std::move(stored.text);
}

Result<void> write_data_file(const Folders& folders, std::string_view record_name,
                             std::string_view bytes) {
    // Asked first so that an unknown folder ends here with its own error; record_path would give
    // an empty path.
    auto folder = folders.data_folder();
    if (!folder.ok()) return std::move(folder).error();
    return replace_file_atomically(record_path(folders, record_name), bytes);
}

fs::path temp_twin(const fs::path& target) {
    fs::path twin = target;
    twin += ".tmp";
    return twin;
}

void remove_temp_twins(const fs::path& folder,
                       const std::function<bool(std::string_view)>& is_target) {
    constexpr std::string_view suffix = ".tmp";
    std::error_code ec;
    // A folder that cannot be opened sets the error and ends the loop before its first turn.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
        // The predicate sees the target's name: "settings.json" for "settings.json.tmp". A file
        // named just ".tmp" was skipped above.
        if (!is_target(std::string_view(name).substr(0, name.size() - suffix.size()))) continue;
        // A link or a folder of that name is nothing this program wrote.
        std::error_code kind_ec;
        // is_regular_file follows links, so a link to a regular file needs the second test.
        if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
        // A separate error code, since a failed removal stored in the loop's own would end the
        // scan.
        std::error_code removed;
        fs::remove(it->path(), removed);
    }
}

Result<void> replace_file_atomically(const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.parent_path();
    // A bare file name has an empty parent, and there is no folder to create for it.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return make_app_error_kept(ErrorKind::Internal, ec.message());
    }
    const fs::path twin = temp_twin(target);
    // Taken before the twin is opened, because opening truncates it and would empty what another
    // writer is still filling.
    std::lock_guard turn(writer_turn(target));
    {
        FileDescriptor fd(::open(twin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd.get() < 0) return system_error(errno);
        if (const int error = write_all(fd.get(), bytes); error != 0) return system_error(error);
        // The content must reach the disk before the rename; otherwise a crash could leave the new
        // name on an empty or partial file.
        if (::fsync(fd.get()) != 0) return system_error(errno);
        // Closed by hand because the destructor would drop the error, and the rename must not
        // follow a failed close.
        if (const int error = fd.close(); error != 0) return system_error(error);
    }
    if (::rename(twin.c_str(), target.c_str()) != 0) return system_error(errno);
    sync_folder(folder.empty() ? fs::path(".") : folder);
    return {};
}

Result<fs::path> move_aside_as_bad(const fs::path& file) {
    constexpr int max_copies = 1000;
    for (int copy = 1; copy <= max_copies; ++copy) {
        fs::path bad = file;
        // The first try is "settings.json.bad", the second "settings.json.bad.2", up to
        // ".bad.1000".
        bad += copy == 1 ? std::string(".bad") : ".bad." + std::to_string(copy);
        const int error = rename_no_replace(file, bad);
        if (error == 0) return bad;
        // Only a taken name is worth another try; a missing source or a refused permission would
        // fail for the next name as well.
        if (error != EEXIST) return system_error(error);
    }
    return system_error(EEXIST);
}

// Names files without their folders. An empty reason leaves out the brackets, and a file that
// could not be moved leaves out the sentence about its new name.
std::string bad_file_notice(const BadFile& bad) {
    std::string text = "Файл «" + bad.file.filename().string() + "» не удалось прочитать";
    if (!bad.reason.empty()) text += " (" + bad.reason + ")";
    if (bad.moved_to) {
        text += ". Он сохранён как «" + bad.moved_to->filename().string() + "»";
    }
    text += ", вместо него действуют значения по умолчанию";
    return text;
}

}  // namespace zl::core
