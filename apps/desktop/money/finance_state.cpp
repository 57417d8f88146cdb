/*
 * Moves the money history between its file and memory. The file is parsed once into from_file_,
 * moved into slot_ on first use, and then handed out under the slot's mutex through a Lease.
 * Without a data folder the path is empty, so loading gives none and saving does nothing.
 */
#include "desktop/money/finance_state.hpp"

#include "core/data_files.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"

namespace zl::app {

std::filesystem::path finance_cache_path(const AppContext& app) {
    if (app.folders().data.empty()) return {};
    return app.folders().data / std::string(finance_cache_file);
}

std::optional<market::Cache> load_finance_cache(AppContext& app) {
    const auto path = finance_cache_path(app);
    if (path.empty()) return std::nullopt;
    auto loaded = core::load_stored_file<market::Cache>(
        path, [](std::string_view text) -> core::Result<market::Cache> {
            auto read = market::read_finance_cache(text);
            if (!read) return core::make_internal_error_from_string(read.error().message());
            return std::move(read).value();
        });
    if (loaded.bad) report_bad_file(app, core::bad_file_notice(*loaded.bad));
    return std::move(loaded.value);
}

std::string finance_cache_text(const market::Cache& cache) {
    return market::write_finance_cache(cache);
}

void save_finance_cache_text(const AppContext& app, std::string_view text) {
    const auto path = finance_cache_path(app);
    if (path.empty()) return;
    // A failed write leaves the previous file whole; the history stays in memory.
    (void)core::replace_file_atomically(path, text);
}

void FinanceState::load_once(AppContext& app) {
    // Callers arriving together wait here until the one read is done.
    std::call_once(loaded_, [&] { from_file_ = load_finance_cache(app); });
}

// The mutex is not recursive, so asking again while holding a Lease on the same thread would
// deadlock.
FinanceState::Lease FinanceState::cache_for_owner(AppContext& app, std::uint64_t owner) {
    // The file is read outside the slot, so a notice about a bad file takes no lock under it.
    load_once(app);
    std::unique_lock lock(slot_mutex_);
    if (!slot_) {
        slot_ = from_file_ ? std::move(*from_file_) : market::Cache{};
        from_file_.reset();
    }
    // Replaces the contents in place; the file keeps the other account's history until something
    // is saved.
    if (!slot_->owner || *slot_->owner != owner) *slot_ = market::empty_finance_cache(owner);
    return Lease(std::move(lock), &*slot_);
}

}  // namespace zl::app
