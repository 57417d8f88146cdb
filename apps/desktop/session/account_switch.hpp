#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::core {
class SecretStore;
}

namespace zl::app {

class AppContext;

// The data folder's files that stay whatever account is signed in.
inline constexpr std::array<std::string_view, 5> shared_data_files = {
    "owner.json", "settings.json", "roster.json", "catalog.json", ".window-state.json"};

// The features' credential entries that each marketplace account keeps for itself, in the
// order they are swapped. The last is the kept copy of Telegram secrets that could not be
// read: it belongs to the account whose phrase it may hold.
inline constexpr std::array<std::string_view, 9> account_entry_names = {
    "telegram-secrets", "rent-secrets", "trade-secrets", "smm-secrets",         "topup-secrets",
    "fox-secrets",      "gift-secrets", "tg-proxy",      "telegram-secrets.bad"};

// "<data folder>/accounts/<id>": where an account's files wait while another is signed in.
std::filesystem::path account_folder(const std::filesystem::path& data_folder, std::uint64_t id);

// Moves every file (not folder) of `from` whose name ends in ".json", except the shared
// ones above, into `to` (created with its parents), replacing a file of the same name
// there. Returns the files that could not be moved; they are still in `from`.
std::vector<std::filesystem::path> move_account_files_reporting(const std::filesystem::path& from,
                                                                const std::filesystem::path& to);
// The same, with what could not be moved left where it was.
void move_account_files(const std::filesystem::path& from, const std::filesystem::path& to);

// For each of account_entry_names in order: a text in the entry goes to "<name>.<left_id>"
// and the entry is deleted; then a text in "<name>.<new_id>" goes back into the entry and
// that copy is deleted. Stops at the first store failure ("storage").
core::Result<void> set_aside_account_entries(core::SecretStore& store, std::uint64_t left_id,
                                             std::uint64_t new_id);

// "owner.json" in the data folder: {"id": u64}, the account whose files the data folder
// holds; replaced whole. None when the file is missing or unusable (an unusable one is
// moved aside as "owner.json.bad" so it is never silently overwritten).
std::optional<std::uint64_t> read_owner_file(const std::filesystem::path& data_folder);
core::Result<void> write_owner_file(const std::filesystem::path& data_folder, std::uint64_t id);

// The account change after a sign-in completed for `new_id`. With no "owner.json" (first
// sign-in) or the same account recorded, only "owner.json" is written and the result is
// false. For another account: its settings tree in use is kept as
// "accounts/<old>/settings.json"; the per-account files move to "accounts/<old>/" and come
// back from "accounts/<new>/"; "settings.json" is rewritten from the incoming account's
// kept tree (or the defaults) with the "general" section of the tree in use;
// "owner.json" records the new account; the credential entries are swapped. The result
// is then true and the caller restarts the program. A file of the previous account that
// cannot be moved is set aside as "<name>.bad" (else deleted) so it never stays for the
// incoming account; when neither works the switch fails before anything comes back.
Task<core::Result<bool>> switch_account_files(AppContext& app, core::SecretStore& store,
                                              std::uint64_t new_id);
// An "owner.json" that cannot be read (or one set aside that nothing has replaced) leaves
// the owner unknown: the folder's files, settings and entries are set aside as for a
// previous account, under "accounts/unknown" (or "unknown-2", ...), the incoming account
// starts from what it kept itself, and the seller is told once.
// The same work, blocking, on an explicit data folder; the tree in use is `in_use` when
// given, else read from the data folder's "settings.json". `notice`, when given, receives
// the seller's text about files set aside for an unknown owner.
core::Result<bool> switch_account_files_blocking(const std::filesystem::path& data_folder,
                                                 core::SecretStore& store, std::uint64_t new_id,
                                                 std::optional<autopilot::Settings> in_use,
                                                 std::string* notice = nullptr);

}  // namespace zl::app
