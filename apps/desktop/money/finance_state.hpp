#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/async_mutex.hpp"
#include "zuvelo/finance_cache.hpp"

namespace zl::app {

class AppContext;

inline constexpr std::string_view finance_cache_file = "finance-cache.json";

// The money history of the signed-in account: a load lock that serialises the loads and
// the cache slot, filled from "finance-cache.json" on first use. Lock order: the load
// lock, then the slot; the slot is held only for work that does not wait.
class FinanceState {
  public:
    static constexpr std::string_view state_name = "FinanceState";

    core::AsyncMutex& load_lock() { return load_lock_; }

    // The slot, locked, with the cache of one account in it.
    class Lease {
      public:
        market::Cache& operator*() const { return *cache_; }
        market::Cache* operator->() const { return cache_; }
        void release() { lock_.unlock(); }

      private:
        friend class FinanceState;
        Lease(std::unique_lock<std::mutex> lock, market::Cache* cache)
            : lock_(std::move(lock)), cache_(cache) {}
        std::unique_lock<std::mutex> lock_;
        market::Cache* cache_;
    };

    // The cache of `owner`: the file is read once per run; a cache of another account (or
    // of none) is replaced in memory by an empty one for `owner`.
    Lease cache_for_owner(AppContext& app, std::uint64_t owner);

  private:
    // Reads the file at most once; an unusable file is set aside and the seller told.
    void load_once(AppContext& app);

    core::AsyncMutex load_lock_;
    std::once_flag loaded_;
    std::optional<market::Cache> from_file_;
    std::mutex slot_mutex_;
    std::optional<market::Cache> slot_;
};

// "finance-cache.json" in the data folder; empty when the folder is unknown.
std::filesystem::path finance_cache_path(const AppContext& app);
// The file's cache, or none for a missing or unusable file (which is then set aside).
std::optional<market::Cache> load_finance_cache(AppContext& app);
// The text to save, built while the slot is held so it is one consistent state.
std::string finance_cache_text(const market::Cache& cache);
// Replaces the file through its ".json.tmp" twin; failures are not reported.
void save_finance_cache_text(const AppContext& app, std::string_view text);

}  // namespace zl::app
