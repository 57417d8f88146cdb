#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

class MarketClient;

using PageText = std::shared_ptr<const std::string>;

// Recently read pages of one client, each fresh for the time its storer named. One fetch
// per key at a time; an invalidation keeps a fetch already under way from storing.
class PageCache {
  public:
    using Duration = core::Clock::Duration;
    using Instant = core::Clock::SteadyTime;
    using Fetch = std::function<core::Task<core::Result<std::string, MarketError>>()>;

    static constexpr std::size_t max_entries = 48;
    static constexpr std::size_t max_invalidations = 32;
    static constexpr std::size_t fetch_lock_sweep = 256;

    explicit PageCache(const core::Clock& clock) : clock_(clock) {}
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    const core::Clock& clock() const { return clock_; }

    // The fresh body of the key; a stale entry is dropped.
    PageText cached_page(std::string_view key);
    // Stores the body unless an invalidation matching the key came at or after
    // `fetch_start`, or `max_age` is zero. True when stored.
    bool store_page(const std::string& key, Duration max_age, Instant fetch_start, PageText body);
    // The key's fetch lock, made on first use.
    std::shared_ptr<core::AsyncMutex> page_fetch_lock(const std::string& key);
    // Drops every entry whose key begins with the prefix and remembers the prefix.
    void invalidate_pages(std::string_view prefix);

    // The fresh body, or the result of `fetch` run under the key's lock and stored.
    core::Task<core::Result<PageText, MarketError>> get_or_fetch(std::string key, Duration max_age,
                                                                 Fetch fetch);

    std::size_t entry_count() const;
    std::size_t fetch_lock_count() const;

  private:
    struct Entry {
        PageText body;
        Instant stored_at;
        Duration max_age;
    };

    bool fresh(const Entry& entry, Instant now) const {
        return now - entry.stored_at < entry.max_age;
    }

    const core::Clock& clock_;
    mutable std::mutex invalidations_mutex_;
    std::deque<std::pair<std::string, Instant>> invalidations_;  // oldest first
    mutable std::mutex entries_mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
    mutable std::mutex fetch_locks_mutex_;
    std::map<std::string, std::shared_ptr<core::AsyncMutex>, std::less<>> fetch_locks_;
};

// The page from the client's cache when fresh, else read with get_page and stored.
core::Task<core::Result<PageText, MarketError>> get_page_cached(MarketClient client,
                                                                std::string path,
                                                                PageCache::Duration max_age);

void invalidate_pages(const MarketClient& client, std::string_view prefix);

}  // namespace zl::market
