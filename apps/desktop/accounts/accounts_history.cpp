#include "desktop/accounts/accounts_history.hpp"

#include <mutex>
#include <utility>

#include "core/data_files.hpp"
#include "core/json_value.hpp"
#include "desktop/app/app_context.hpp"

namespace zl::app {

namespace {

JsonValue history_answer(const std::vector<accounts::Batch>& batches, std::size_t known) {
    std::string text = R"({"batches":)" + core::write_record_compact(batches) + R"(,"known":)" +
                       std::to_string(known) + "}";
    return core::parse_json_strict_ordered(text).value();
}

}  // namespace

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

JsonValue accounts_history(AccountsState& state) {
    std::vector<accounts::Batch> batches;
    std::size_t known = 0;
    {
        std::lock_guard lock(state.mutex);
        batches = state.history.batches;
        known = state.history.known.size();
    }
    return history_answer(batches, known);
}

CommandResult accounts_forget(AccountsState& state) {
    std::lock_guard lock(state.mutex);
    auto saved = save_accounts_file(state, accounts::ImportHistory{});
    // The known accounts stay while the file still holds them: forgetting only in memory
    // would bring them back at the next start.
    if (!saved.ok()) return std::move(saved).error();
    state.history = {};
    return history_answer({}, 0);
}

}  // namespace zl::app
