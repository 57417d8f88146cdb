/*
 * Keeps the lots commands' shared state: the set of known sections, held in memory and mirrored to
 * one file, and the account's lots cache, read from a second file on each use. Each has its own
 * mutex, and the `_locked` helpers expect the caller to hold the matching one. The free functions
 * tie this state to the session: they derive the account key that the cache is checked against,
 * and reload the known sections after an account switch. File write failures are ignored
 * throughout.
 */
#include "desktop/lots/lots_state.hpp"

#include "core/data_files.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/session/account_switch.hpp"
#include "desktop/session/auth.hpp"

namespace zl::app {

// Reads no file: the caller supplies the known sections already loaded, and only the two paths are
// built here.
LotsState::LotsState(const std::filesystem::path& data_folder, std::set<std::uint64_t> known,
                     std::shared_ptr<market::CatalogCache> catalog)
    : known_path_(data_folder / std::string(market::known_sections_file_name)),
      cache_path_(data_folder / std::string(market::lots_cache_file_name)),
      catalog_(std::move(catalog)),
      known_(std::move(known)) {}

void LotsState::write_known_locked() const {
    (void)core::replace_file_atomically(known_path_, market::serialize_known_sections(known_));
}

// Goes to the known-sections file, not to the lots cache. Because the whole set is written, an id
// whose write failed goes out with the next id that is new.
void LotsState::persist_sections_cache(std::uint64_t node) {
    std::lock_guard lock(known_mutex_);
    if (node == 0) return;
    if (!known_.insert(node).second) return;
    write_known_locked();
}

void LotsState::remember_sections(const std::vector<std::uint64_t>& nodes) {
    std::lock_guard lock(known_mutex_);
    bool grew = false;
    for (const auto node : nodes) {
        // The insert stands left of `||` so that it runs even once `grew` is true; swapped, ids
        // after the first new one would be skipped. With {5} known and 5, 0, 7 given, 5 changes
        // nothing, 0 is passed over, and 7 causes the single write.
        if (node != 0) grew = known_.insert(node).second || grew;
    }
    if (grew) write_known_locked();
}

std::vector<std::uint64_t> LotsState::known_sections() const {
    std::lock_guard lock(known_mutex_);
    return {known_.begin(), known_.end()};
}

void LotsState::replace_known_sections(std::set<std::uint64_t> known) {
    std::lock_guard lock(known_mutex_);
    // Memory only: the set comes from the file just loaded, so writing it back is not needed.
    known_ = std::move(known);
}

std::optional<market::LotsCache> LotsState::read_lots_cache_locked(std::string_view key) const {
    const core::StoredBytes stored = core::read_stored_file(cache_path_);
    if (stored.state != core::StoredBytes::State::Read) return std::nullopt;
    auto cache = market::read_lots_cache_text(stored.text);
    // The file holds one account's cache at a time, so a different key is treated the same as
    // having no cache.
    if (!cache.ok() || cache.value().key != key) return std::nullopt;
    return std::move(cache).value();
}

std::optional<market::LotsCache> LotsState::read_lots_cache(std::string_view key) const {
    std::lock_guard lock(cache_mutex_);
    return read_lots_cache_locked(key);
}

void LotsState::write_lots_cache(const market::LotsCache& cache) const {
    std::lock_guard lock(cache_mutex_);
    (void)core::replace_file_atomically(cache_path_, market::serialize_lots_cache(cache));
}

void LotsState::update_lots_cache(std::string_view key,
                                  const std::function<void(market::LotsCache&)>& change) const {
    std::lock_guard lock(cache_mutex_);
    auto cache = read_lots_cache_locked(key);
    if (!cache) return;
    // Runs with cache_mutex_ held. The mutex is not recursive, so `change` must not call this
    // state's lots cache methods, and a slow callback holds up other users of the file.
    change(*cache);
    (void)core::replace_file_atomically(cache_path_, market::serialize_lots_cache(*cache));
}

market::CatalogCache& LotsState::catalog() const {
    // The returned reference is to the state's own catalogue when it was given one, so it must not
    // be used after the state is gone.
    return catalog_ ? *catalog_ : market::catalog_cache();
}

core::Result<std::set<std::uint64_t>> parse_known_sections_file(std::string_view text) {
    auto read = market::read_known_sections(text);
    if (!read.ok()) {
        return core::make_app_error_kept(core::ErrorKind::Parse, read.error().message());
    }
    return std::move(read).value();
}

Task<std::optional<std::string>> lots_cache_key(AppContext& app) {
    auto auth = app.states().get<AuthState>();
    auto store = auth ? auth->slots().store() : nullptr;
    if (!store) co_return std::nullopt;
    // The credential store may answer slowly (a D-Bus round trip).
    auto work = [store]() -> std::optional<std::string> {
        auto loaded = load_stored_session(*store);
        // A failed load and an absent session give the same answer, no key, and callers then leave
        // the cache alone.
        if (!loaded.ok() || !loaded.value()) return std::nullopt;
        return market::account_key(loaded.value()->golden_key);
    };
    // Without a runtime the lookup runs on the calling thread; otherwise it goes to run_blocking
    // and the coroutine is resumed with the result.
    if (!app.runtime()) co_return work();
    co_return co_await core::run_blocking(*app.runtime(), std::move(work));
}

core::AppError lots_batch_running_error() {
    return core::make_app_error_from_str(core::ErrorKind::Conflict,
                                         "Лоты уже меняются: дождитесь конца или остановите");
}

void reload_known_sections(AppContext& app) {
    auto state = app.states().get<LotsState>();
    if (!state) return;
    auto loaded = core::load_stored_file<std::set<std::uint64_t>>(state->known_path(),
                                                                  parse_known_sections_file);
    if (loaded.bad) report_bad_file(app, core::bad_file_notice(*loaded.bad));
    // The set is replaced even when nothing could be loaded. An empty set is the right fallback,
    // because keeping the old one would carry the previous account's sections into this account's
    // file at the next write.
    state->replace_known_sections(loaded.value ? std::move(*loaded.value)
                                               : std::set<std::uint64_t>{});
}

Task<core::Result<bool>> switch_account_with_lots(AppContext& app, core::SecretStore& store,
                                                  std::uint64_t new_id) {
    auto switched = co_await switch_account_files(app, store, new_id);
    // The reload has to follow the switch, since it reads whatever file is in the data folder at
    // that moment. After an error or a false result the known sections stay as they are, and the
    // result is passed on unchanged.
    if (switched.ok() && switched.value()) reload_known_sections(app);
    co_return switched;
}

}  // namespace zl::app
