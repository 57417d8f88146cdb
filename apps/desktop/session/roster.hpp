#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_files.hpp"
#include "core/result.hpp"
#include "egress/service.hpp"
#include "zuvelo/page_main.hpp"

namespace zl::app {

// The roster of marketplace accounts that signed in on this computer, kept in
// "roster.json" in the data folder:
//     {"accounts": [{"id": u64, "username": text, "avatar": text or null}, ...]}
// Members other than these are ignored when read; a missing "avatar" reads as null.
// The file is replaced whole through its temporary twin, pretty-printed.

// Fixes the process-wide roster path (set-up does this once); none unsets it, and while
// it is unset the roster is neither read nor written.
// `report` hears of a file that could not be used, once it has been set aside.
void set_roster_path(std::optional<std::filesystem::path> path,
                     std::function<void(const core::BadFile&)> report = {});
std::optional<std::filesystem::path> roster_path();

// The roster; empty while the path is unset, the file is missing, or the file cannot be
// used. An unusable file is moved aside as "roster.json.bad" first, so the next save
// does not destroy it, and reported.
std::vector<egress::KnownAccount> load_roster();
// Replaces the whole file; does nothing while the path is unset. A write that fails
// leaves the earlier roster (the roster is only a convenience list).
void save_roster(const std::vector<egress::KnownAccount>& accounts);

// Adds the card's account at the end, or updates its name and avatar in place.
void remember_account(const market::ProfileCard& card);
// Drops the account from the roster; an unknown id changes nothing.
void forget_roster_account(std::uint64_t id);

// The file's text and its reader, for tests and tools.
std::string write_roster_json(const std::vector<egress::KnownAccount>& accounts);
core::Result<std::vector<egress::KnownAccount>> parse_roster_json(std::string_view text);

}  // namespace zl::app
