/*
 * Keeps the transaction history of an account as compact JSON, reads it back, and derives from it
 * the sorted view for the interface. The codecs at the top handle the map of kinds, whose keys are
 * words in JSON and enumerators in memory. Writing goes member by member through the serialize
 * functions, while reading goes through the record descriptions, so the key names on both sides
 * must agree. The view merges the rows of all kinds and adds the time from which the history is
 * complete.
 */
#include "zuvelo/finance_cache.hpp"

#include <algorithm>
#include <limits>

#include "core/json_value.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"

namespace zl::core {

// Written by hand, but read by the inherited record codec: a new stored field has to be added here
// and in the record's field list. `seen` is left out because it can be rebuilt from the items.
void JsonCodec<market::KindCache>::write_text(JsonTextWriter& w, const market::KindCache& v) {
    w.begin_object();
    market::serialize_transactions(w, "items", v.items);
    w.key("cursor");
    JsonCodec<std::optional<std::uint64_t>>::write_text(w, v.cursor);
    w.key("exhausted");
    w.boolean(v.exhausted);
    w.key("started");
    w.boolean(v.started);
    if (!v.gaps.empty()) {
        w.key("gaps");
        JsonCodec<std::vector<market::KindGap>>::write_text(w, v.gaps);
    }
    w.end_object();
}

using KindsCodec = JsonCodec<std::map<market::TransactionKind, market::KindCache>>;

namespace {

// Kind names become kinds; any other name fails the read.
template <class Fail>
bool name_kinds(std::map<std::string, market::KindCache>& named, KindsCodec::Map& out,
                Fail&& fail) {
    // On failure `out` may already hold some entries, so callers must go by the returned result.
    // On success the entries have been moved out of `named`.
    out.clear();
    for (auto& [name, entry] : named) {
        const auto kind = json_enum_from_name<market::TransactionKind>(name);
        if (!kind) {
            return fail(json_unknown_variant_text(name, JsonEnum<market::TransactionKind>::names));
        }
        out.emplace(*kind, std::move(entry));
    }
    return true;
}

}  // namespace

// Reads the map with plain string keys first and converts the names afterwards. A fault inside an
// entry is therefore reported before an unknown kind name.
bool KindsCodec::read_text(JsonReader& r, Map& out) {
    std::map<std::string, market::KindCache> named;
    if (!JsonCodec<decltype(named)>::read_text(r, named)) return false;
    return name_kinds(named, out, [&](std::string reason) { return r.fail(std::move(reason)); });
}

bool KindsCodec::read_value(JsonValueReader& cx, const nlohmann::json& v, Map& out) {
    std::map<std::string, market::KindCache> named;
    if (!JsonCodec<decltype(named)>::read_value(cx, v, named)) return false;
    return name_kinds(named, out, [&](std::string reason) { return cx.fail(std::move(reason)); });
}

void KindsCodec::write_text(JsonTextWriter& w, const Map& v) {
    w.begin_object();
    for (const auto& [kind, entry] : v) {
        w.key(json_enum_name(kind));
        JsonCodec<market::KindCache>::write_text(w, entry);
    }
    w.end_object();
}

nlohmann::json KindsCodec::to_value(const Map& v) {
    // Starting as an object makes an empty map come out as {} and not as null.
    nlohmann::json out(nlohmann::json::value_t::object);
    for (const auto& [kind, entry] : v) {
        out[std::string(json_enum_name(kind))] = JsonCodec<market::KindCache>::to_value(entry);
    }
    return out;
}

}  // namespace zl::core

namespace zl::market {

namespace {

const html::StaticSelector kBalanceValue{"span.balances-value"};

// The largest value serves twice: any real timestamp replaces it when taking the minimum, and it
// outweighs every other bound when covered_since takes the maximum.
constexpr std::int64_t nothing_covered = std::numeric_limits<std::int64_t>::max();

// The smallest timestamp among the first `count` items; nothing_covered for none.
std::int64_t oldest_of(const std::vector<Transaction>& items, std::size_t count) {
    std::int64_t oldest = nothing_covered;
    // Scans the rows instead of taking the last one, so the result doesn't depend on their order.
    for (std::size_t i = 0; i < count && i < items.size(); ++i) {
        oldest = std::min(oldest, items[i].timestamp);
    }
    return oldest;
}

// Where the newest gap sits in the items: the rows above it are complete.
std::size_t complete_prefix(const KindCache& kind) {
    // Gaps are kept newest first, so the front one limits the complete part. With items 9, 7, 4
    // and a gap before 4 the result is 2. A gap without `before` lies after the last item, so all
    // items count.
    if (kind.gaps.empty()) return kind.items.size();
    const auto& before = kind.gaps.front().before;
    if (!before) return kind.items.size();
    const auto at = std::find_if(kind.items.begin(), kind.items.end(),
                                 [&](const Transaction& row) { return row.id == *before; });
    return static_cast<std::size_t>(at - kind.items.begin());
}

}  // namespace

// Must run after `items` is filled from stored text, since the ids aren't stored.
void KindCache::rebuild_seen() {
    seen.clear();
    seen.reserve(items.size());
    for (const auto& row : items) seen.insert(row.id);
}

// With no kinds entered yet, covered_since reports nothing_covered for this cache.
Cache empty_finance_cache(std::uint64_t owner) {
    Cache cache;
    cache.owner = owner;
    return cache;
}

void serialize_transactions(core::JsonTextWriter& writer, std::string_view member,
                            const std::vector<Transaction>& rows) {
    writer.key(member);
    core::write_record(writer, rows);
}

void serialize_orders(core::JsonTextWriter& writer, const OrderStatuses& orders) {
    writer.key("orders");
    core::write_record(writer, orders);
}

void serialize_balances(core::JsonTextWriter& writer, const Balances& balances) {
    writer.key("balances");
    writer.begin_object();
    writer.key("accounts");
    writer.begin_array();
    for (const auto& money : balances.accounts) serialize_money(writer, money);
    writer.end_array();
    writer.key("inDeals");
    // The key is written even without a value, as null.
    if (balances.in_deals) {
        serialize_money(writer, *balances.in_deals);
    } else {
        writer.null();
    }
    writer.end_object();
}

void serialize_money(core::JsonTextWriter& writer, const Money& money) {
    core::write_record(writer, money);
}

std::string write_finance_cache(const Cache& cache) {
    std::string out;
    core::JsonTextWriter writer(out, core::JsonStyle::Compact);
    writer.begin_object();
    writer.key("owner");
    core::write_record(writer, cache.owner);
    writer.key("kinds");
    core::write_record(writer, cache.kinds);
    serialize_orders(writer, cache.orders);
    serialize_balances(writer, cache.balances);
    writer.key("fetchedAt");
    writer.number(cache.fetched_at);
    writer.end_object();
    return out;
}

core::JsonResult<Cache> read_finance_cache(std::string_view text) {
    auto read = core::read_record_text<Cache>(text);
    if (!read) return read;
    // The stored form has no `seen`, so it is rebuilt for each kind before the cache is handed
    // out.
    for (auto& [kind, entry] : read->kinds) entry.rebuild_seen();
    return read;
}

Balances parse_balances(std::string_view page) {
    const auto doc = html::Document::parse(page);
    // Every text is kept, readable as money or not, because the position decides what a value
    // means.
    std::vector<std::string> texts;
    for (const auto value : html::select(doc, kBalanceValue)) {
        texts.push_back(html::element_text(value));
    }
    Balances out;
    // Only the first three positions are tried. If the second can't be read, two accounts remain,
    // and the fourth is not moved up to replace it.
    for (std::size_t i = 0; i < texts.size() && i < 3; ++i) {
        if (auto money = parse_money(texts[i])) out.accounts.push_back(std::move(*money));
    }
    if (texts.size() >= 4) {
        std::string_view deals = texts[3];
        // Drops everything through the first space: "Held 20 EUR" leaves "20 EUR" for parse_money.
        // A text without a space is parsed whole.
        if (const auto space = deals.find(' '); space != std::string_view::npos) {
            deals.remove_prefix(space + 1);
        }
        out.in_deals = parse_money(deals);
    }
    return out;
}

// Gives a strict order, as sorting requires: two rows equal in both time and id compare false
// either way. Time 100 with id 5 comes before time 100 with id 3, and both before time 90 with id
// 9.
bool compare_transactions(const Transaction& a, const Transaction& b) {
    if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
    return a.id > b.id;
}

// Takes the latest of the kinds' own bounds, because the merged history is only as complete as its
// least covered kind. If orders reach back to 100, payments to 250, and the other two are
// exhausted without gaps, the result is 250.
std::optional<std::int64_t> covered_since(const Cache& cache) {
    std::optional<std::int64_t> since;
    // Goes over the fixed list and not the cache's map, so a kind with no entry counts as not
    // covered instead of being overlooked.
    for (const auto kind : transaction_kinds) {
        const auto found = cache.kinds.find(kind);
        std::int64_t bound = nothing_covered;
        if (found != cache.kinds.end()) {
            const KindCache& entry = found->second;
            // Rows below a gap are not a complete history, however far the kind was read.
            if (entry.exhausted && entry.gaps.empty()) continue;
            // A started kind with no rows above its newest gap, or no rows at all, still yields
            // nothing_covered.
            if (entry.started) bound = oldest_of(entry.items, complete_prefix(entry));
        }
        since = std::max(since.value_or(bound), bound);
    }
    return since;
}

FinanceView build_finance_view(const Cache& cache, std::optional<std::uint64_t> took_ms) {
    FinanceView view;
    // Sorted by reference, then copied once in order: moving whole rows around costs more.
    std::vector<const Transaction*> order;
    for (const auto& [kind, entry] : cache.kinds) {
        for (const auto& row : entry.items) order.push_back(&row);
    }
    // Rows that compare equal keep their order of collection: by kind, then by place in the items.
    // The pointers refer into `cache`, which must stay unchanged until the rows are copied below.
    std::stable_sort(order.begin(), order.end(), [](const Transaction* a, const Transaction* b) {
        return compare_transactions(*a, *b);
    });
    view.transactions.reserve(order.size());
    for (const Transaction* row : order) view.transactions.push_back(*row);
    view.balances = cache.balances;
    view.orders = cache.orders;
    view.covered_since = covered_since(cache);
    view.fetched_at = cache.fetched_at;
    view.took_ms = took_ms;
    return view;
}

std::string finance_view_text(const FinanceView& view) {
    std::string out;
    // About 250 bytes a row, so the text grows once or twice instead of twenty times.
    out.reserve(256 + view.transactions.size() * 256 + view.orders.size() * 64);
    core::JsonTextWriter writer(out, core::JsonStyle::Compact);
    core::write_record(writer, view);
    return out;
}

}  // namespace zl::market
