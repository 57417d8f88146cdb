#include "desktop/accounts/accounts_history.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <mutex>
#include <utility>

#include "core/data_files.hpp"
#include "core/json_value.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/session/account_switch.hpp"

namespace zl::app {

namespace {

core::Result<accounts::ImportHistory> parse_accounts_file(std::string_view text) {
    auto read = accounts::read_import_history(text);
    if (!read.ok()) {
        return core::make_app_error_kept(core::ErrorKind::Parse, read.error().message());
    }
    return std::move(read).value();
}

void put_batch(accounts::ImportHistory& history, UploadRecord& record,
               const std::vector<std::string>& fingerprints) {
    if (record.placed) {
        accounts::update_front_batch(history, record.batch, fingerprints);
        return;
    }
    accounts::record_batch(history, record.batch, fingerprints);
    record.placed = true;
}

}  // namespace

accounts::ImportHistory load_accounts_file(AppContext& app, const std::filesystem::path& path) {
    auto loaded = core::load_stored_file<accounts::ImportHistory>(path, parse_accounts_file);
    if (loaded.bad) report_bad_file(app, core::bad_file_notice(*loaded.bad));
    return loaded.value ? std::move(*loaded.value) : accounts::ImportHistory{};
}

core::Result<void> save_accounts_file(const AccountsState& state,
                                      const accounts::ImportHistory& history) {
    return core::replace_file_atomically(state.path, accounts::write_import_history(history));
}

core::Result<void> record_import_batch(AccountsState& state, accounts::Batch batch,
                                       const std::vector<std::string>& fingerprints) {
    std::lock_guard lock(state.mutex);
    accounts::record_batch(state.history, std::move(batch), fingerprints);
    return save_accounts_file(state, state.history);
}

namespace {

// Applies `change` to the history the upload records into, then writes it: the signed-in
// account's, or the file of the account that left while the upload ran. Called with the
// lock held.
core::Result<void> change_upload_history(
    AccountsState& state, UploadRecord& record,
    const std::function<void(accounts::ImportHistory&)>& change) {
    if (!record.started) {
        record.started = true;
        record.generation = state.generation;
    }
    if (record.generation != state.generation) {
        if (auto left = state.left_files.find(record.generation); left != state.left_files.end()) {
            // The account left while its lot was under way: its own file takes the lot.
            auto kept =
                core::load_stored_file<accounts::ImportHistory>(left->second, parse_accounts_file);
            accounts::ImportHistory history =
                kept.value ? std::move(*kept.value) : accounts::ImportHistory{};
            change(history);
            return core::replace_file_atomically(left->second,
                                                 accounts::write_import_history(history));
        }
        // Forgotten while the run went on: the batch starts again in the emptied history.
        record.generation = state.generation;
        record.placed = false;
    }
    change(state.history);
    if (state.moving) {
        state.held_write = true;  // the end of the move writes it
        return {};
    }
    return save_accounts_file(state, state.history);
}

}  // namespace

core::Result<void> record_upload_lot(AccountsState& state, UploadRecord& record,
                                     const std::vector<std::string>& fingerprints) {
    std::lock_guard lock(state.mutex);
    return change_upload_history(state, record, [&](accounts::ImportHistory& history) {
        put_batch(history, record, fingerprints);
    });
}

PendingLot record_pending_lot(AccountsState& state, UploadRecord& record,
                              const std::vector<std::string>& fingerprints, std::int64_t at) {
    std::lock_guard lock(state.mutex);
    PendingLot pending;
    // The failure of this write is the next one's to mend, as with every write of the file.
    (void)change_upload_history(state, record, [&](accounts::ImportHistory& history) {
        for (const auto& fingerprint : fingerprints) {
            const auto known = history.known.find(fingerprint);
            pending.earlier.emplace_back(fingerprint, known == history.known.end()
                                                          ? std::nullopt
                                                          : std::optional(known->second));
        }
        accounts::stamp_known(history, at, fingerprints);
    });
    pending.generation = record.generation;
    return pending;
}

void drop_pending_lot(AccountsState& state, UploadRecord& record, const PendingLot& pending) {
    std::lock_guard lock(state.mutex);
    (void)change_upload_history(state, record, [&](accounts::ImportHistory& history) {
        // Forgotten since: the accounts went with the rest.
        if (record.generation != pending.generation) return;
        for (const auto& [fingerprint, earlier] : pending.earlier) {
            if (earlier) {
                history.known[fingerprint] = *earlier;
            } else {
                history.known.erase(fingerprint);
            }
        }
    });
}

Task<core::Result<bool>> switch_account_with_history(AppContext& app, core::SecretStore& store,
                                                     std::uint64_t new_id,
                                                     SwitchFiles switch_files) {
    auto state = app.states().get<AccountsState>();
    std::optional<std::uint64_t> leaving;
    if (auto data = app.folders().data_folder(); data.ok()) leaving = read_owner_file(data.value());
    if (state) {
        std::lock_guard lock(state->mutex);
        state->moving = true;
    }
    auto switched = co_await switch_files(app, store, new_id);
    if (!state) co_return switched;
    const bool moved = switched.ok() && switched.value() && leaving;
    std::optional<std::filesystem::path> left_file;
    if (moved) {
        if (auto data = app.folders().data_folder(); data.ok()) {
            left_file = account_folder(data.value(), *leaving) / state->path.filename();
        }
    }
    // Read before the lock: a file set aside tells the seller through the notices.
    std::optional<accounts::ImportHistory> incoming;
    if (left_file) incoming = load_accounts_file(app, state->path);
    std::lock_guard lock(state->mutex);
    state->moving = false;
    const bool held = std::exchange(state->held_write, false);
    if (!left_file) {
        // Nothing changed hands: what was recorded meanwhile goes to the file now.
        if (held) (void)save_accounts_file(*state, state->history);
        co_return switched;
    }
    // The file went away with its account; what was recorded meanwhile follows it there.
    if (held) {
        (void)core::replace_file_atomically(*left_file,
                                            accounts::write_import_history(state->history));
    }
    state->left_files[state->generation] = *left_file;
    ++state->generation;
    state->history = std::move(*incoming);
    co_return switched;
}

HistoryAnswer accounts_history(AccountsState& state) {
    std::lock_guard lock(state.mutex);
    return {state.history.batches, state.history.known.size()};
}

core::Result<HistoryAnswer> accounts_forget(AccountsState& state) {
    std::lock_guard lock(state.mutex);
    if (state.moving) {
        state.history = {};
        ++state.generation;
        state.held_write = true;
        return HistoryAnswer{};
    }
    auto saved = save_accounts_file(state, accounts::ImportHistory{});
    // The known accounts stay while the file still holds them: forgetting only in memory
    // would bring them back at the next start.
    if (!saved.ok()) return std::move(saved).error();
    state.history = {};
    ++state.generation;
    return HistoryAnswer{};
}

}  // namespace zl::app
