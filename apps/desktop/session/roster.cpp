/*
 * Keeps the list of known accounts in one JSON file, whose path is set at run time by
 * set_roster_path. The public functions that touch the file take one mutex and hand over to
 * load_locked and save_locked, which take no lock themselves. Until a path is set, loading gives
 * an empty list and saving does nothing.
 */
#include "desktop/session/roster.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/data_files.hpp"
#include "core/json_value.hpp"

namespace zl::app {

namespace {

namespace fs = std::filesystem;

// One lock for the path and the file, so an add-or-update never loses another's change.
std::mutex& roster_mutex() {
    // Not recursive: code that already holds it must use the *_locked functions, because
    // load_roster or save_roster would lock it again and hang.
    static std::mutex mutex;
    return mutex;
}

std::optional<fs::path>& roster_slot() {
    static std::optional<fs::path> path;
    return path;
}

std::function<void(const core::BadFile&)>& report_slot() {
    static std::function<void(const core::BadFile&)> report;
    return report;
}

core::AppError roster_error(std::string text) {
    return core::make_app_error_kept(core::ErrorKind::Parse, std::move(text));
}

// Call with roster_mutex() held. An empty result can mean no path, no stored value or an empty
// list.
std::vector<egress::KnownAccount> load_locked() {
    const auto& path = roster_slot();
    if (!path) return {};
    auto loaded =
        core::load_stored_file<std::vector<egress::KnownAccount>>(*path, parse_roster_json);
    // Runs under the lock, so the report callback must not call back into the roster functions.
    if (loaded.bad && report_slot()) report_slot()(*loaded.bad);
    return loaded.value ? std::move(*loaded.value) : std::vector<egress::KnownAccount>{};
}

void save_locked(const std::vector<egress::KnownAccount>& accounts) {
    const auto& path = roster_slot();
    if (!path) return;
    (void)core::replace_file_atomically(*path, write_roster_json(accounts));
}

}  // namespace

void set_roster_path(std::optional<std::filesystem::path> path,
                     std::function<void(const core::BadFile&)> report) {
    // Path and callback change under one lock, so a load never pairs the new path with the old
    // callback.
    std::lock_guard lock(roster_mutex());
    roster_slot() = std::move(path);
    report_slot() = std::move(report);
}

std::optional<std::filesystem::path> roster_path() {
    std::lock_guard lock(roster_mutex());
    return roster_slot();
}

std::vector<egress::KnownAccount> load_roster() {
    std::lock_guard lock(roster_mutex());
    return load_locked();
}

// Replaces the whole list. Loading and then saving takes the lock twice, and a change made in
// between is overwritten; use remember_account or forget_roster_account for one account.
void save_roster(const std::vector<egress::KnownAccount>& accounts) {
    std::lock_guard lock(roster_mutex());
    save_locked(accounts);
}

void remember_account(const market::ProfileCard& card) {
    std::lock_guard lock(roster_mutex());
    if (!roster_slot()) return;
    auto accounts = load_locked();
    // Matched by id, so a renamed account is updated in its place and a new one goes to the end.
    auto found = std::find_if(accounts.begin(), accounts.end(),
                              [&](const egress::KnownAccount& a) { return a.id == card.id; });
    if (found == accounts.end()) {
        accounts.push_back({card.id, card.username, card.avatarUrl});
    } else {
        found->username = card.username;
        found->avatar = card.avatarUrl;
    }
    save_locked(accounts);
}

void forget_roster_account(std::uint64_t id) {
    std::lock_guard lock(roster_mutex());
    if (!roster_slot()) return;
    auto accounts = load_locked();
    const auto removed =
        std::erase_if(accounts, [id](const egress::KnownAccount& a) { return a.id == id; });
    // An unknown id leaves the file untouched.
    if (removed > 0) save_locked(accounts);
}

std::string write_roster_json(const std::vector<egress::KnownAccount>& accounts) {
    // ordered_json keeps keys in insertion order, so entries are written as id, username, avatar.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& account : accounts) {
        nlohmann::ordered_json entry;
        entry["id"] = account.id;
        entry["username"] = account.username;
        // No avatar is written as null, which parse_roster_json reads back as no avatar.
        entry["avatar"] = account.avatar ? nlohmann::ordered_json(*account.avatar) : nullptr;
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json root;
    root["accounts"] = std::move(list);
    return core::dump_json_pretty(root);
}

// One malformed entry refuses the whole text instead of being skipped. Unknown keys are ignored,
// and repeated ids are kept as they are.
core::Result<std::vector<egress::KnownAccount>> parse_roster_json(std::string_view text) {
    auto parsed = core::parse_json_strict(text);
    if (!parsed.ok()) return roster_error(parsed.error().message());
    const nlohmann::json& root = parsed.value();
    if (!root.is_object()) return roster_error("the roster is not an object");
    const auto list = root.find("accounts");
    if (list == root.end()) return roster_error("missing field `accounts`");
    if (!list->is_array()) return roster_error("`accounts` is not a list");
    std::vector<egress::KnownAccount> accounts;
    for (const auto& entry : *list) {
        if (!entry.is_object()) return roster_error("an account is not an object");
        const auto id = entry.find("id");
        const auto username = entry.find("username");
        const auto avatar = entry.find("avatar");
        // 7 passes, while -7, 7.5 and "7" are refused.
        if (id == entry.end() || !id->is_number_unsigned()) {
            return roster_error("an account has no unsigned `id`");
        }
        if (username == entry.end() || !username->is_string()) {
            return roster_error("an account has no text `username`");
        }
        egress::KnownAccount account;
        account.id = id->get<std::uint64_t>();
        account.username = username->get<std::string>();
        // A missing `avatar` and a null one mean the same; other non-text values are an error.
        if (avatar != entry.end() && !avatar->is_null()) {
            if (!avatar->is_string()) return roster_error("`avatar` is neither text nor null");
            account.avatar = avatar->get<std::string>();
        }
        accounts.push_back(std::move(account));
    }
    return accounts;
}

}  // namespace zl::app
