#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "accounts/history.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::core {
class SecretStore;
}

namespace zl::app {

class AppContext;
struct AccountsState;

// The history in "accounts.json" at `path`: empty when the file is missing; a file that
// cannot be read is set aside with a notice, never overwritten by the next upload.
accounts::ImportHistory load_accounts_file(AppContext& app, const std::filesystem::path& path);

// Writes `history` over the state's "accounts.json"; called with the history lock held.
core::Result<void> save_accounts_file(const AccountsState& state,
                                      const accounts::ImportHistory& history);
// Adds a finished upload and the accounts it delivered, then writes the file. The
// history keeps the batch even when the write fails; the failure is handed back.
core::Result<void> record_import_batch(AccountsState& state, accounts::Batch batch,
                                       const std::vector<std::string>& fingerprints);

// One upload's batch as it grows, lot by lot.
struct UploadRecord {
    accounts::Batch batch;
    bool started = false;
    bool placed = false;  // the batch is the front one of its history
    std::uint64_t generation = 0;
};
// Puts the upload's batch as it now stands (the first time in front, later over its
// earlier state) with the fingerprints of the lot just delivered, and writes the file at
// once: a run that dies leaves what it delivered recorded. An upload whose account was
// switched away records into that account's file.
core::Result<void> record_upload_lot(AccountsState& state, UploadRecord& record,
                                     const std::vector<std::string>& fingerprints);

// The accounts of a lot whose save is at the marketplace, and what each was known as before
// (nothing: new). They are known from before the save goes out, so that a run that dies, or
// an answer that never comes, never leaves accounts the marketplace may hold looking new.
struct PendingLot {
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> earlier;
    std::uint64_t generation = 0;
};
// Marks the lot's accounts known at `at` and writes the file at once.
PendingLot record_pending_lot(AccountsState& state, UploadRecord& record,
                              const std::vector<std::string>& fingerprints, std::int64_t at);
// The marketplace refused the save: the accounts are known again as they were before it.
void drop_pending_lot(AccountsState& state, UploadRecord& record, const PendingLot& pending);

// The files of the signed-in account change hands in `switch_files`; the history goes with
// them. While they move nothing writes "accounts.json"; after a switch the previous
// account's history (with anything recorded meanwhile) is written into its folder and the
// incoming account's file is read.
using SwitchFiles = std::function<Task<core::Result<bool>>(
    AppContext& app, core::SecretStore& store, std::uint64_t new_id)>;
Task<core::Result<bool>> switch_account_with_history(AppContext& app, core::SecretStore& store,
                                                     std::uint64_t new_id,
                                                     SwitchFiles switch_files);

// What `accounts_history` and `accounts_forget` answer: the batches and how many accounts
// the history knows.
struct HistoryAnswer {
    std::vector<accounts::Batch> batches;
    std::uint64_t known = 0;
};

// `accounts_history`.
HistoryAnswer accounts_history(AccountsState& state);
// `accounts_forget`: empties the history and writes the file; a failed write leaves the
// history as the file still has it and rejects with "internal".
core::Result<HistoryAnswer> accounts_forget(AccountsState& state);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::HistoryAnswer> {
    using R = zl::app::HistoryAnswer;
    static constexpr std::string_view expecting = "struct HistoryAnswer";
    static constexpr auto fields = std::tuple{
        field("batches", &R::batches),
        field("known", &R::known),
    };
    static R defaults() { return {}; }
};
