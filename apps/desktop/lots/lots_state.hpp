#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/lots_records.hpp"

namespace zl::core {
class SecretStore;
}

namespace zl::app {

class AppContext;

// The managed state of the lots commands: the two lots files of the data folder, the
// sections the seller is known to have, and the flags shared by the lots commands.
class LotsState {
  public:
    static constexpr std::string_view state_name = "LotsState";

    // `catalog` is the process's catalogue unless a test gives its own.
    LotsState(const std::filesystem::path& data_folder, std::set<std::uint64_t> known = {},
              std::shared_ptr<market::CatalogCache> catalog = nullptr);
    LotsState(const LotsState&) = delete;
    LotsState& operator=(const LotsState&) = delete;

    const std::filesystem::path& known_path() const { return known_path_; }
    const std::filesystem::path& cache_path() const { return cache_path_; }

    // Adds the section (0 is no section) and rewrites "lots.json" when the set grew.
    // File errors are dropped; the id stays in memory and reaches the file next time.
    void persist_sections_cache(std::uint64_t node);
    // The same for several sections at once, with at most one write.
    void remember_sections(const std::vector<std::uint64_t>& nodes);
    // Ascending.
    std::vector<std::uint64_t> known_sections() const;
    // The set of the account whose files the data folder now holds.
    void replace_known_sections(std::set<std::uint64_t> known);

    // The cache of the account `key`; nothing when the file is missing, broken or another
    // account's. The file is never changed by reading.
    std::optional<market::LotsCache> read_lots_cache(std::string_view key) const;
    // Replaces "lots-cache.json" whole; failures are dropped.
    void write_lots_cache(const market::LotsCache& cache) const;
    // Reads the cache of `key`, changes it and writes it back as one step under the
    // cache-file lock, so two changes never lose each other's work. Nothing happens
    // without a cache of that account; write failures are dropped.
    void update_lots_cache(std::string_view key,
                           const std::function<void(market::LotsCache&)>& change) const;

    market::CatalogCache& catalog() const;

    // Set by lots_cancel; cleared and read between items by the batch commands.
    std::atomic<bool> stop{false};
    // A batch command (lots_create, lots_bulk) is under way; they share the stop flag, so a
    // second one is refused rather than clearing the first one's stop.
    std::atomic<bool> batch_running{false};
    // Set once the marketplace asked a listing to wait; every later listing of this run
    // paces its section reads slowly.
    std::atomic<bool> slowed{false};

  private:
    // Under known_mutex_.
    void write_known_locked() const;
    // Under cache_mutex_.
    std::optional<market::LotsCache> read_lots_cache_locked(std::string_view key) const;

    std::filesystem::path known_path_;
    std::filesystem::path cache_path_;
    std::shared_ptr<market::CatalogCache> catalog_;
    mutable std::mutex known_mutex_;
    std::set<std::uint64_t> known_;
    mutable std::mutex cache_mutex_;
};

// "lots.json" read at start-up or after an account switch: the ids, or the reason the
// file cannot be used.
core::Result<std::set<std::uint64_t>> parse_known_sections_file(std::string_view text);

// The refusal of a lots_create or lots_bulk while another of them runs.
core::AppError lots_batch_running_error();

// The account key of the stored session, computed anew; nothing without one or when the
// credential store cannot be read.
Task<std::optional<std::string>> lots_cache_key(AppContext& app);

// Loads the data folder's "lots.json" into the state again (after another account's files
// came back); an unusable file is set aside and reported like at start-up.
void reload_known_sections(AppContext& app);

// The account change of a sign-in, followed by the reload of the known sections when
// another account's files came back.
Task<core::Result<bool>> switch_account_with_lots(AppContext& app, core::SecretStore& store,
                                                  std::uint64_t new_id);

}  // namespace zl::app
