/*
 * Reads the history of one transaction kind, page by page, into the shared cache.
 * `load_kind_history` fetches the newest page first: a kind read for the first time is filled from
 * it, while a known kind catches up on new rows and then fills the gaps earlier runs left. Unless
 * a step fails, `read_older` then extends the history backwards. The cache is held only in short
 * blocks and let go before a page is awaited, because the loaders of the other kinds run at the
 * same time. The ids in `seen` keep a row from being added twice.
 */
#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <set>
#include <unordered_set>

#include "desktop/money/finance_load.hpp"

namespace zl::app {

namespace {

using market::KindCache;
using market::KindGap;
using market::Transaction;
using market::TransactionKind;
using market::TransactionPage;

// The result points into the cache, so it is fetched anew in each block that holds the cache and
// is not kept across an await.
KindCache& kind_of(market::Cache& cache, TransactionKind kind) {
    return cache.kinds[kind];
}

// What one loader keeps for its run: the older pages asked for and their cursors.
struct OlderReading {
    // Gap pages and older pages draw on this one count; the newest page and the catch-up pages are
    // not part of it.
    std::size_t pages = 0;
    std::set<std::uint64_t> used;

    bool budget_spent() const { return pages >= older_page_budget; }
};

// Gives the end of the list both for no id and for an id that is not held, so an insertion there
// appends.
std::size_t item_index(const KindCache& kind, std::optional<std::uint64_t> id) {
    if (!id) return kind.items.size();
    const auto at = std::find_if(kind.items.begin(), kind.items.end(),
                                 [&](const Transaction& row) { return row.id == *id; });
    return static_cast<std::size_t>(at - kind.items.begin());
}

// Rows found since the last run: pages newest first while every row is new, up to the
// catch-up budget. Cached copies are replaced as they are met; the new rows go in front
// only once the reading is over, so a failed page leaves none of them.
Task<core::Result<void>> catch_up(FinanceLoad& load, const std::optional<OrderIdSender>& ids,
                                  TransactionKind kind, TransactionPage page) {
    std::vector<Transaction> new_rows;
    std::unordered_set<std::uint64_t> new_ids;
    std::size_t taken = 0;
    std::optional<std::uint64_t> stopped_at;
    for (;;) {
        // The newest page, fetched by the caller, counts as the first one taken.
        ++taken;
        bool all_new = true;
        std::vector<Transaction> aside;
        {
            auto cache = load.cache();
            KindCache& entry = kind_of(*cache, kind);
            for (auto& row : page.rows) {
                // `seen` is only read here, not added to. Should a later page fail, these rows
                // still count as new in the next run.
                if (!entry.seen.contains(row.id)) {
                    aside.push_back(std::move(row));
                    continue;
                }
                all_new = false;
                const auto held =
                    std::find_if(entry.items.begin(), entry.items.end(),
                                 [&](const Transaction& t) { return t.id == row.id; });
                if (held != entry.items.end()) *held = std::move(row);
            }
        }
        for (auto& row : aside) {
            // Rows can shift between pages while they are read, so the same row may turn up twice;
            // the first copy is kept.
            if (new_ids.insert(row.id).second) new_rows.push_back(std::move(row));
        }
        // One known row is enough to stop, as the rows below it are taken to be held already or
        // covered by a recorded gap.
        if (!page.next || !all_new) break;
        if (taken >= catch_up_page_budget) {
            // More new rows than the budget reaches: where they go on is kept for the next
            // run, so they are not lost between the newest ones and the older ones.
            stopped_at = page.next;
            break;
        }
        auto next = co_await fetch_transactions_page(load, kind, page.next);
        if (!next) co_return std::move(next).error();
        page = std::move(*next);
    }
    forward_order_ids(ids, new_rows);
    std::size_t kept = 0;
    {
        auto cache = load.cache();
        KindCache& entry = kind_of(*cache, kind);
        std::vector<Transaction> front;
        for (auto& row : new_rows) {
            // Checked again because the cache was let go while pages were awaited.
            if (entry.seen.insert(row.id).second) front.push_back(std::move(row));
        }
        kept = front.size();
        if (stopped_at) {
            // Has to be read before the new rows go in front. With rows 50, 49 held, new rows 90
            // to 81 and a next cursor of 80, the gap is {80, 50} and the list becomes 90 to 81,
            // 50, 49.
            std::optional<std::uint64_t> before;
            if (!entry.items.empty()) before = entry.items.front().id;
            entry.gaps.insert(entry.gaps.begin(), KindGap{*stopped_at, before});
        }
        entry.items.insert(entry.items.begin(), std::make_move_iterator(front.begin()),
                           std::make_move_iterator(front.end()));
    }
    report_loaded_rows(load, kept);
    co_return core::Result<void>{};
}

// Reads on from where an earlier catch-up stopped until the rows meet those held below
// the gap; they go in just above them.
Task<core::Result<void>> fill_gap(FinanceLoad& load, const std::optional<OrderIdSender>& ids,
                                  TransactionKind kind, KindGap gap, OlderReading& older) {
    for (;;) {
        // Running out of budget is no error: the gap stays in the cache with its latest cursor,
        // and a later run goes on from there.
        if (older.budget_spent()) co_return core::Result<void>{};
        // A cursor already asked for in this run would bring the same page again, so the gap is
        // closed without a request.
        const bool repeated = !older.used.insert(gap.cursor).second;
        std::optional<TransactionPage> page;
        if (!repeated) {
            ++older.pages;
            auto read = co_await fetch_transactions_page(load, kind, gap.cursor);
            if (!read) co_return std::move(read).error();
            page = std::move(*read);
            forward_order_ids(ids, page->rows);
        }
        std::size_t added = 0;
        bool closed = repeated;
        {
            auto cache = load.cache();
            KindCache& entry = kind_of(*cache, kind);
            // Looked up before `gap.cursor` moves on below, while the local copy still matches the
            // stored gap.
            const auto held = std::find(entry.gaps.begin(), entry.gaps.end(), gap);
            if (page) {
                std::vector<Transaction> fresh;
                bool met = false;
                for (auto& row : page->rows) {
                    if (entry.seen.insert(row.id).second) {
                        fresh.push_back(std::move(row));
                    } else {
                        met = true;
                    }
                }
                added = fresh.size();
                // Each page goes directly above `before`, so pages stay in reading order: with
                // `before` 50, rows 80 to 71 go in above it, and the next page, 70 to 61, lands
                // between 71 and 50.
                const auto at = static_cast<std::ptrdiff_t>(item_index(entry, gap.before));
                entry.items.insert(entry.items.begin() + at, std::make_move_iterator(fresh.begin()),
                                   std::make_move_iterator(fresh.end()));
                // The gap is closed when a row is already known, when the history ends, or when
                // the cursor does not move.
                closed = met || !page->next || *page->next == gap.cursor;
                if (!closed) gap.cursor = *page->next;
            }
            if (held != entry.gaps.end()) {
                if (closed) {
                    entry.gaps.erase(held);
                } else {
                    held->cursor = gap.cursor;
                }
            }
        }
        if (page) report_loaded_rows(load, added);
        if (closed) co_return core::Result<void>{};
    }
}

// Older pages from the kind's cursor, until the history reaches back to `since`, ends, or
// the run's budget is spent (then the cursor stays for a later run).
Task<core::Result<void>> read_older(FinanceLoad& load, const std::optional<OrderIdSender>& ids,
                                    TransactionKind kind, std::optional<std::int64_t> since,
                                    OlderReading& older) {
    for (;;) {
        std::optional<std::uint64_t> cursor;
        {
            auto cache = load.cache();
            KindCache& entry = kind_of(*cache, kind);
            if (entry.exhausted) co_return core::Result<void>{};
            if (!entry.items.empty() && since) {
                // The oldest row is searched for by time, so the result does not depend on the
                // order of the list.
                const auto oldest =
                    std::min_element(entry.items.begin(), entry.items.end(),
                                     [](const Transaction& a, const Transaction& b) {
                                         return a.timestamp < b.timestamp;
                                     });
                // A row exactly at `since` does not stop the reading, as more rows of that second
                // may follow: with `since` 1000, an oldest row at 1000 reads on and one at 999
                // stops.
                if (oldest->timestamp < *since) co_return core::Result<void>{};
            }
            cursor = entry.cursor;
            if (!cursor || older.used.contains(*cursor)) {
                // Stored in the cache, so later runs return at the check above without asking for
                // a page.
                entry.exhausted = true;
                co_return core::Result<void>{};
            }
        }
        // Tested before the request and with `entry.cursor` untouched, which is what lets a later
        // run resume here.
        if (older.budget_spent()) co_return core::Result<void>{};
        older.used.insert(*cursor);
        ++older.pages;
        auto page = co_await fetch_transactions_page(load, kind, cursor);
        if (!page) co_return std::move(page).error();
        forward_order_ids(ids, page->rows);
        std::size_t added = 0;
        bool advanced = false;
        {
            auto cache = load.cache();
            KindCache& entry = kind_of(*cache, kind);
            added = insert_new_transactions(entry, page->rows);
            advanced = page->next && *page->next != *cursor;
            // A cursor that repeats itself is dropped like a missing one; otherwise the loop would
            // ask for the same page again.
            entry.cursor = advanced ? page->next : std::nullopt;
            // A page without a single new row also ends the history, even if it names a next
            // cursor.
            if (!advanced || added == 0) entry.exhausted = true;
        }
        report_loaded_rows(load, added);
        if (!advanced || added == 0) co_return core::Result<void>{};
    }
}

}  // namespace

std::optional<std::string> order_id_of(std::string_view title) {
    // A `#` that begins no id does not end the search; the next one in the title is tried.
    for (auto at = title.find('#'); at != std::string_view::npos; at = title.find('#', at + 1)) {
        if (auto id = market::find_hash_id(title.substr(at))) return id;
    }
    return std::nullopt;
}

void forward_order_ids(const std::optional<OrderIdSender>& ids,
                       const std::vector<Transaction>& rows) {
    if (!ids) return;
    std::vector<std::string> found;
    for (const auto& row : rows) {
        if (auto id = order_id_of(row.title)) found.push_back(std::move(*id));
    }
    if (!found.empty()) ids->send(std::move(found));
}

std::size_t insert_new_transactions(KindCache& kind, const std::vector<Transaction>& rows) {
    std::size_t added = 0;
    for (const auto& row : rows) {
        // The insertion is test and mark in one, so duplicates within `rows` are skipped as well.
        if (!kind.seen.insert(row.id).second) continue;
        kind.items.push_back(row);
        ++added;
    }
    return added;
}

Task<core::Result<void>> load_kind_history(std::optional<std::int64_t> since, FinanceLoad& load,
                                           std::optional<OrderIdSender> ids, TransactionKind kind) {
    // Fetched before the cache is touched, so a failure here leaves the kind as it was, including
    // `started`.
    auto newest = co_await fetch_transactions_page(load, kind, std::nullopt);
    if (!newest) co_return std::move(newest).error();
    bool started = false;
    std::vector<KindGap> earlier_gaps;
    {
        auto cache = load.cache();
        const KindCache& entry = kind_of(*cache, kind);
        started = entry.started;
        // Copied before `catch_up` runs, so a gap that this run leaves is not filled until the
        // next one.
        earlier_gaps = entry.gaps;
    }
    OlderReading older;
    if (!started) {
        forward_order_ids(ids, newest->rows);
        std::size_t added = 0;
        {
            auto cache = load.cache();
            KindCache& entry = kind_of(*cache, kind);
            entry.started = true;
            // Set from the newest page only on the first run. `catch_up` and `fill_gap` leave this
            // cursor alone, so it keeps marking the old end where `read_older` goes on.
            entry.cursor = newest->next;
            entry.exhausted = !newest->next;
            added = insert_new_transactions(entry, newest->rows);
        }
        report_loaded_rows(load, added);
    } else {
        auto caught = co_await catch_up(load, ids, kind, std::move(*newest));
        if (!caught) co_return caught;
        for (const auto& gap : earlier_gaps) {
            auto filled = co_await fill_gap(load, ids, kind, gap, older);
            if (!filled) co_return filled;
        }
    }
    co_return co_await read_older(load, ids, kind, since, older);
}

}  // namespace zl::app
