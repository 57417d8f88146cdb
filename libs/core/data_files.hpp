#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/folders.hpp"
#include "core/result.hpp"

namespace zl::core {

// "<data folder>/<record_name>.json"; empty when the data folder is unknown.
std::filesystem::path record_path(const Folders& folders, std::string_view record_name);

// The record file as UTF-8 text. None when the data folder is unknown or the file
// is missing, unreadable or not UTF-8; an existing empty file gives an empty text.
std::optional<std::string> read_data_file(const Folders& folders, std::string_view record_name);

// Replaces the record file whole (through replace_file_atomically). Errors are
// "internal" with the failure's own text, unchanged ("unknown path" when the data
// folder is unknown).
Result<void> write_data_file(const Folders& folders, std::string_view record_name,
                             std::string_view bytes);

// The temporary twin a file is written to before it replaces the target: the same
// name with ".tmp" appended, so "settings.json" has the twin "settings.json.tmp".
std::filesystem::path temp_twin(const std::filesystem::path& target);

// Removes from `folder` the temporary twins that writes left behind when the process ended
// between writing and renaming: regular files named "<target>.tmp" for a target name that
// `is_target` accepts. Only for start-up, before anything writes there.
void remove_temp_twins(const std::filesystem::path& folder,
                       const std::function<bool(std::string_view)>& is_target);

// Replaces `target` whole: creates its folder with all missing parents, writes the
// bytes to the temporary twin, flushes them to disk and renames the twin over the
// target. A failure leaves the old target as it was (a failed rename also leaves
// the twin, which the next write overwrites). Writers of one path in this process
// take turns, since they share the twin. Errors are "internal" with the system's
// text, unchanged.
Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// A stored file that existed but could not be used.
struct BadFile {
    std::filesystem::path file;
    // Where it was moved; none when even that failed.
    std::optional<std::filesystem::path> moved_to;
    // Why it could not be used (the system's or the parser's text).
    std::string reason;
};

// Moves a stored file that cannot be used out of the way, so defaults can take its
// place without destroying it: to "<name>.bad" beside it, or "<name>.bad.2", ... when
// that is taken; an existing file is never replaced. Returns the new path.
Result<std::filesystem::path> move_aside_as_bad(const std::filesystem::path& file);

// The seller's notice about a stored file that was set aside.
std::string bad_file_notice(const BadFile& bad);

// The bytes of a stored file, told apart: missing, read, or present but unusable
// (with the reason; text that is not UTF-8 counts as unusable).
struct StoredBytes {
    enum class State { Missing, Read, Unusable };
    State state = State::Missing;
    std::string text;
    std::string reason;
};
StoredBytes read_stored_file(const std::filesystem::path& file);

// What a loader got from a stored file: a value, or none and the defaults apply.
// `bad` is set when the file existed but could not be used; it has been moved aside
// and the caller should tell the seller (bad_file_notice).
template <class T>
struct Loaded {
    std::optional<T> value;
    std::optional<BadFile> bad;
};

// Reads a stored file and parses it with `parse` (std::string_view -> Result<T>).
// A missing file gives neither a value nor a problem.
template <class T, class Parse>
Loaded<T> load_stored_file(const std::filesystem::path& file, Parse&& parse) {
    StoredBytes stored = read_stored_file(file);
    Loaded<T> loaded;
    if (stored.state == StoredBytes::State::Missing) return loaded;
    std::string reason = std::move(stored.reason);
    if (stored.state == StoredBytes::State::Read) {
        Result<T> parsed = std::forward<Parse>(parse)(std::string_view(stored.text));
        if (parsed.ok()) {
            loaded.value.emplace(std::move(parsed).value());
            return loaded;
        }
        reason = parsed.error().message;
    }
    BadFile bad{file, std::nullopt, std::move(reason)};
    if (auto moved = move_aside_as_bad(file); moved.ok()) bad.moved_to = std::move(moved).value();
    loaded.bad = std::move(bad);
    return loaded;
}

}  // namespace zl::core
