#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "accounts/history.hpp"

namespace zl::app {

// The account import: the upload history of "accounts.json" behind its lock, and the
// flags of a running upload.
struct AccountsState {
    static constexpr std::string_view state_name = "AccountsState";
    std::filesystem::path path;
    std::mutex mutex;
    accounts::ImportHistory history;
    // Set by accounts_cancel; the upload stops before its next lot.
    std::atomic<bool> stop{false};
    // An upload is under way; a second one is refused.
    std::atomic<bool> running{false};
    // Under the lock. Bumped whenever the history in memory stops being the one an upload
    // started with (forgotten, or another account's read in after a switch).
    std::uint64_t generation = 0;
    // Under the lock. The files of the signed-in account are being moved: records stay in
    // memory until the move is over.
    bool moving = false;
    bool held_write = false;  // something was recorded while they moved
    // Under the lock. Where the history of each generation that left with its account now
    // lives, for an upload of that account still finishing its lot.
    std::map<std::uint64_t, std::filesystem::path> left_files;
};

}  // namespace zl::app
