/*
 * Keeps page texts in memory and makes callers that want the same page take turns, so that one
 * fetch can serve them all. get_page_cached ties a client's cache to get_page; get_or_fetch looks
 * for a fresh entry, waits for the key's lock, looks again, then fetches and stores. The entries,
 * the invalidations and the fetch locks each have their own mutex, and no method holds two of
 * these at once or keeps one across a co_await.
 */
#include "zuvelo/page_cache.hpp"

#include <algorithm>

#include "zuvelo/client.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market {

PageText PageCache::cached_page(std::string_view key) {
    std::lock_guard lock(entries_mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    if (fresh(found->second, clock_.steady_now())) return found->second.body;
    entries_.erase(found);
    return nullptr;
}

bool PageCache::store_page(const std::string& key, Duration max_age, Instant fetch_start,
                           PageText body) {
    {
        std::lock_guard lock(invalidations_mutex_);
        for (const auto& [prefix, at] : invalidations_) {
            // An invalidation at the very instant the fetch began also counts, because the text
            // may predate it.
            if (key.starts_with(prefix) && at >= fetch_start) return false;
        }
    }
    if (max_age <= Duration::zero() || !body) return false;

    std::lock_guard lock(entries_mutex_);
    const Instant now = clock_.steady_now();
    entries_.insert_or_assign(key, Entry{std::move(body), now, max_age});
    // Stale entries go first; if all 49 are fresh, the loop below removes the one stored earliest.
    if (entries_.size() > max_entries) {
        std::erase_if(entries_, [&](const auto& item) { return !fresh(item.second, now); });
    }
    while (entries_.size() > max_entries) {
        const auto oldest = std::min_element(
            entries_.begin(), entries_.end(),
            [](const auto& a, const auto& b) { return a.second.stored_at < b.second.stored_at; });
        entries_.erase(oldest);
    }
    return true;
}

std::shared_ptr<core::AsyncMutex> PageCache::page_fetch_lock(const std::string& key) {
    std::lock_guard lock(fetch_locks_mutex_);
    if (fetch_locks_.size() > fetch_lock_sweep) {
        // A lock held or awaited has a copy outside the map.
        std::erase_if(fetch_locks_, [](const auto& item) { return item.second.use_count() == 1; });
    }
    auto& slot = fetch_locks_[key];
    if (!slot) slot = std::make_shared<core::AsyncMutex>();
    // The copy is made while the mutex is held, so the use count is already above one when another
    // call sweeps.
    return slot;
}

void PageCache::invalidate_pages(std::string_view prefix) {
    {
        std::lock_guard lock(entries_mutex_);
        std::erase_if(entries_, [&](const auto& item) { return item.first.starts_with(prefix); });
    }
    std::lock_guard lock(invalidations_mutex_);
    invalidations_.emplace_back(std::string(prefix), clock_.steady_now());
    while (invalidations_.size() > max_invalidations) invalidations_.pop_front();
}

core::Task<core::Result<PageText, MarketError>> PageCache::get_or_fetch(std::string key,
                                                                        Duration max_age,
                                                                        Fetch fetch) {
    if (auto body = cached_page(key)) co_return body;
    auto fetch_lock = page_fetch_lock(key);
    auto guard = co_await fetch_lock->lock();
    // The caller ahead in the queue may have stored the page during the wait, and without this
    // second look each waiter would fetch it again. If that fetch failed, nothing was stored and
    // the next waiter tries for itself.
    if (auto body = cached_page(key)) co_return body;
    // Taken before the fetch, so that store_page can notice an invalidation made while it ran.
    const Instant fetch_start = clock_.steady_now();
    auto pending = fetch();
    auto fetched = co_await std::move(pending);
    if (!fetched) co_return std::move(fetched).error();
    auto body = std::make_shared<const std::string>(std::move(fetched).value());
    // The result is ignored, since a body that isn't stored is still returned to this caller.
    store_page(key, max_age, fetch_start, body);
    co_return PageText(std::move(body));
}

std::size_t PageCache::entry_count() const {
    std::lock_guard lock(entries_mutex_);
    return entries_.size();
}

std::size_t PageCache::fetch_lock_count() const {
    std::lock_guard lock(fetch_locks_mutex_);
    return fetch_locks_.size();
}

core::Task<core::Result<PageText, MarketError>> get_page_cached(MarketClient client,
                                                                std::string path,
                                                                PageCache::Duration max_age) {
    // The path doubles as the cache key, so the prefixes given to invalidate_pages are matched
    // against paths.
    PageCache::Fetch fetch = [client, path]() { return get_page(client, path); };
    auto task = client.pages().get_or_fetch(path, max_age, std::move(fetch));
    co_return co_await std::move(task);
}

void invalidate_pages(const MarketClient& client, std::string_view prefix) {
    client.pages().invalidate_pages(prefix);
}

}  // namespace zl::market
