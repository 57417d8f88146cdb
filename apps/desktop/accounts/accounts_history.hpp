#pragma once

#include <string>
#include <vector>

#include "accounts/history.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::app {

struct AccountsState;

// Writes `history` over the state's "accounts.json"; called with the history lock held.
core::Result<void> save_accounts_file(const AccountsState& state,
                                      const accounts::ImportHistory& history);
// Adds a finished upload and the accounts it delivered, then writes the file. The
// history keeps the batch even when the write fails; the failure is handed back.
core::Result<void> record_import_batch(AccountsState& state, accounts::Batch batch,
                                       const std::vector<std::string>& fingerprints);

// `accounts_history`: {"batches": [...], "known": count}.
JsonValue accounts_history(AccountsState& state);
// `accounts_forget`: empties the history and writes the file; a failed write leaves the
// history as the file still has it and rejects with "internal".
CommandResult accounts_forget(AccountsState& state);

}  // namespace zl::app
