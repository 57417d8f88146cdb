#include "desktop/session/account_switch.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "autopilot/settings.hpp"
#include "core/data_files.hpp"
#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "core/secret_bytes.hpp"
#include "core/secret_store.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/settings/settings.hpp"

namespace zl::app {

namespace {

namespace fs = std::filesystem;
using autopilot::Settings;

constexpr std::string_view owner_file_name = "owner.json";

bool is_account_file(const std::string& name) {
    if (!name.ends_with(".json")) return false;
    return std::find(shared_data_files.begin(), shared_data_files.end(), name) ==
           shared_data_files.end();
}

// One file into `target`. A plain rename replaces a same-named file; a folder of that name
// is not the account's file, so it is left alone and the move fails.
bool move_one(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::rename(source, target, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) return false;
    // The accounts folder lives on another file system: copy, then drop the source.
    if (fs::is_directory(target, ec)) return false;
    ec.clear();
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    return fs::remove(source, ec) && !ec;
}

// The kept tree of an account; the defaults when it has none. One that cannot be read is
// moved aside so it is not overwritten later.
Settings read_kept_settings(const fs::path& file) {
    auto loaded =
        core::load_stored_file<Settings>(file, [](std::string_view text) -> core::Result<Settings> {
            auto parsed = autopilot::parse_settings_json(text);
            if (!parsed.ok()) {
                return core::make_app_error_kept(core::ErrorKind::Parse, parsed.error().message());
            }
            return std::move(parsed).value();
        });
    return loaded.value ? std::move(*loaded.value) : autopilot::default_settings();
}

// The tree in use when no settings state is at hand: the data folder's file as it stands.
Settings read_settings_in_place(const fs::path& file) {
    const core::StoredBytes stored = core::read_stored_file(file);
    if (stored.state == core::StoredBytes::State::Read) {
        if (auto parsed = autopilot::parse_settings_json(stored.text); parsed.ok()) {
            return std::move(parsed).value();
        }
    }
    return autopilot::default_settings();
}

// The previous account's files that would not move must not stay usable for the next
// account: set aside under a name that is not ".json", else deleted.
core::Result<void> clear_stuck_files(const std::vector<fs::path>& stuck) {
    for (const fs::path& file : stuck) {
        if (core::move_aside_as_bad(file).ok()) continue;
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) {
            return core::make_internal_error_from_string("Не удалось убрать файл «" +
                                                         file.filename().string() +
                                                         "» прежнего аккаунта: " + ec.message());
        }
    }
    return {};
}

core::Result<std::uint64_t> parse_owner(std::string_view text) {
    auto parsed = core::parse_json_strict(text);
    if (!parsed.ok()) {
        return core::make_app_error_kept(core::ErrorKind::Parse, parsed.error().message());
    }
    const nlohmann::json& root = parsed.value();
    if (root.is_object()) {
        if (auto id = root.find("id"); id != root.end() && id->is_number_unsigned()) {
            return id->get<std::uint64_t>();
        }
    }
    return core::make_app_error_kept(core::ErrorKind::Parse, "no unsigned `id`");
}

// "owner.json.bad", "owner.json.bad.2", ...: records set aside as unreadable.
bool is_bad_owner_file(const std::string& name) {
    const std::string bad = std::string(owner_file_name) + ".bad";
    return name == bad || name.starts_with(bad + ".");
}

std::vector<fs::path> bad_owner_files(const fs::path& data_folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(data_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_regular_file(kind_ec) && is_bad_owner_file(it->path().filename().string())) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Whose files the data folder holds.
struct FolderOwner {
    enum class Kind { None, Account, Unknown };
    Kind kind = Kind::None;
    std::uint64_t id = 0;
    std::string reason;  // why the record could not be used, when known
};

// A record that cannot be used leaves the owner unknown, and so does one set aside earlier
// (by another reader, or a switch that did not finish) that nothing has replaced yet: only
// a sign-in writes "owner.json", so its absence beside a set-aside record is no first
// sign-in.
FolderOwner read_folder_owner(const fs::path& data_folder) {
    auto loaded = core::load_stored_file<std::uint64_t>(data_folder / owner_file_name, parse_owner);
    if (loaded.value) return {FolderOwner::Kind::Account, *loaded.value, {}};
    if (loaded.bad) return {FolderOwner::Kind::Unknown, 0, std::move(loaded.bad->reason)};
    if (!bad_owner_files(data_folder).empty()) return {FolderOwner::Kind::Unknown, 0, {}};
    return {};
}

// "unknown", then "unknown-2", ...: a place under "accounts" that no account and no earlier
// set-aside holds.
std::string free_unknown_tag(const fs::path& accounts) {
    std::error_code ec;
    for (int copy = 1;; ++copy) {
        std::string tag = copy == 1 ? std::string("unknown") : "unknown-" + std::to_string(copy);
        if (!fs::exists(accounts / tag, ec) && !ec) return tag;
        if (ec) return tag;  // the switch then reports what stops it there
    }
}

void move_bad_owner_files(const fs::path& data_folder, const fs::path& to) {
    for (const fs::path& file : bad_owner_files(data_folder)) {
        if (!fs::exists(to / file.filename())) (void)move_one(file, to / file.filename());
    }
}

std::string unknown_owner_notice(const FolderOwner& owner, const std::string& tag) {
    std::string text = "Файл «owner.json» не удалось прочитать";
    if (!owner.reason.empty()) text += " (" + owner.reason + ")";
    text +=
        ", и неизвестно, чьи данные лежали в папке программы. Аккаунту, который входит сейчас, "
        "они не переданы: файлы и настройки отложены в папку «accounts/" +
        tag + "»";
    return text;
}

// The entries of the account tagged `left_tag` go to "<name>.<left_tag>"; those kept for
// `new_tag` come back.
core::Result<void> set_aside_entries(core::SecretStore& store, std::string_view left_tag,
                                     std::string_view new_tag) {
    const std::string left_suffix = "." + std::string(left_tag);
    const std::string new_suffix = "." + std::string(new_tag);
    for (std::string_view name : account_entry_names) {
        const std::string entry(name);
        // Moved byte for byte: an entry that does not read as text moves all the same.
        auto current = core::read_secret_bytes(store, entry);
        if (!current.ok()) return current.error();
        if (current.value()) {
            if (auto kept = core::write_secret_bytes(store, entry + left_suffix, *current.value());
                !kept.ok()) {
                return kept;
            }
            if (auto gone = core::write_secret_entry(store, entry, std::nullopt); !gone.ok()) {
                return gone;
            }
        }
        auto waiting = core::read_secret_bytes(store, entry + new_suffix);
        if (!waiting.ok()) return waiting.error();
        if (waiting.value()) {
            if (auto back = core::write_secret_bytes(store, entry, *waiting.value()); !back.ok()) {
                return back;
            }
            if (auto gone = core::write_secret_entry(store, entry + new_suffix, std::nullopt);
                !gone.ok()) {
                return gone;
            }
        }
    }
    return {};
}

// Told in the incoming account's own feed, which the restarted program shows: the feed in
// memory is the previous owner's, and its file went aside with the other files.
void tell_incoming_account(AppContext& app, const fs::path& data_folder, std::string text) {
    const fs::path path = data_folder / std::string(notices_file_name);
    NoticesFile file = load_notices_file(path);
    NoticeState feed(path, std::move(file.notices));
    const std::int64_t now = journal_now(app.clock());
    if (file.bad_file) {
        feed.push(NoticeKind::Problem, std::string(bad_file_notice_title),
                  std::move(*file.bad_file), std::nullopt, now);
    }
    feed.push(NoticeKind::Problem, std::string(bad_file_notice_title), std::move(text),
              std::nullopt, now);
}

}  // namespace

fs::path account_folder(const fs::path& data_folder, std::uint64_t id) {
    return data_folder / "accounts" / std::to_string(id);
}

std::vector<fs::path> move_account_files_reporting(const fs::path& from, const fs::path& to) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        // Only files move; a folder (or a link to one) such as "accounts" stays.
        if (it->is_directory(kind_ec)) continue;
        if (is_account_file(it->path().filename().string())) candidates.push_back(it->path());
    }
    if (candidates.empty()) return {};
    std::sort(candidates.begin(), candidates.end());

    std::error_code made;
    fs::create_directories(to, made);
    std::vector<fs::path> stuck;
    for (const fs::path& source : candidates) {
        if (!move_one(source, to / source.filename())) stuck.push_back(source);
    }
    return stuck;
}

void move_account_files(const fs::path& from, const fs::path& to) {
    (void)move_account_files_reporting(from, to);
}

core::Result<void> set_aside_account_entries(core::SecretStore& store, std::uint64_t left_id,
                                             std::uint64_t new_id) {
    return set_aside_entries(store, std::to_string(left_id), std::to_string(new_id));
}

std::optional<std::uint64_t> read_owner_file(const fs::path& data_folder) {
    return core::load_stored_file<std::uint64_t>(data_folder / owner_file_name, parse_owner).value;
}

core::Result<void> write_owner_file(const fs::path& data_folder, std::uint64_t id) {
    nlohmann::ordered_json owner;
    owner["id"] = id;
    // Replaced whole: a lost "owner.json" would make the next switch skip moving the
    // previous account's files.
    return core::replace_file_atomically(data_folder / owner_file_name,
                                         core::dump_json_compact(owner));
}

core::Result<bool> switch_account_files_blocking(const fs::path& data_folder,
                                                 core::SecretStore& store, std::uint64_t new_id,
                                                 std::optional<Settings> in_use,
                                                 std::string* notice) {
    const FolderOwner owner = read_folder_owner(data_folder);
    if (owner.kind == FolderOwner::Kind::None ||
        (owner.kind == FolderOwner::Kind::Account && owner.id == new_id)) {
        if (auto written = write_owner_file(data_folder, new_id); !written.ok()) {
            return written.error();
        }
        return false;
    }
    const bool unknown = owner.kind == FolderOwner::Kind::Unknown;
    const std::string left_tag =
        unknown ? free_unknown_tag(data_folder / "accounts") : std::to_string(owner.id);
    const fs::path left_folder = data_folder / "accounts" / left_tag;
    const fs::path new_folder = account_folder(data_folder, new_id);
    const fs::path settings_file = data_folder / std::string(settings_file_name);

    // settings.json never moves with the other files, so each account's tree is kept
    // beside its files explicitly. Kept first: a failure here changes nothing yet.
    Settings current = in_use ? std::move(*in_use) : read_settings_in_place(settings_file);
    Settings incoming = read_kept_settings(new_folder / std::string(settings_file_name));
    incoming.general = current.general;
    if (auto kept = save_settings_file(left_folder / std::string(settings_file_name), current);
        !kept.ok()) {
        return kept.error();
    }

    if (auto cleared = clear_stuck_files(move_account_files_reporting(data_folder, left_folder));
        !cleared.ok()) {
        return cleared.error();
    }
    // The damaged record goes with the files it was about.
    if (unknown) move_bad_owner_files(data_folder, left_folder);
    // A file of the incoming account that would not come back stays in its own folder.
    move_account_files(new_folder, data_folder);
    // Recorded right after the files changed hands: a retried sign-in must not take the
    // incoming account's files for the previous account's.
    if (auto written = write_owner_file(data_folder, new_id); !written.ok()) {
        return written.error();
    }
    if (auto saved = save_settings_file(settings_file, incoming); !saved.ok()) {
        return saved.error();
    }
    if (unknown && notice) *notice = unknown_owner_notice(owner, left_tag);
    if (auto swapped = set_aside_entries(store, left_tag, std::to_string(new_id)); !swapped.ok()) {
        return swapped.error();
    }
    return true;
}

Task<core::Result<bool>> switch_account_files(AppContext& app, core::SecretStore& store,
                                              std::uint64_t new_id) {
    auto data = app.folders().data_folder();
    if (!data.ok()) co_return data.error();
    std::optional<Settings> in_use;
    if (auto state = app.states().get<SettingsState>()) in_use = snapshot_settings(*state);
    const fs::path& data_folder = data.value();
    std::string notice;
    auto work = [&data_folder, &store, new_id, &in_use, &notice] {
        return switch_account_files_blocking(data_folder, store, new_id, std::move(in_use),
                                             &notice);
    };
    core::Result<bool> switched =
        app.runtime() ? co_await core::run_blocking(*app.runtime(), std::move(work)) : work();
    if (!notice.empty()) tell_incoming_account(app, data_folder, std::move(notice));
    co_return switched;
}

}  // namespace zl::app
