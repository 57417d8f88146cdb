#pragma once

// The money history as the program keeps it: the finance cache of one account, its
// compact JSON form ("finance-cache.json" and the interface share it), the tolerant
// reader of the stored form, and the view sent to the interface.

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json_record.hpp"
#include "zuvelo/finance.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/orders.hpp"

namespace zl::market {

inline constexpr std::array<TransactionKind, 4> transaction_kinds{
    TransactionKind::Order, TransactionKind::Payment, TransactionKind::Withdraw,
    TransactionKind::Other};

struct Balances {
    std::vector<Money> accounts;
    std::optional<Money> in_deals;

    friend bool operator==(const Balances&, const Balances&) = default;
};

// Rows that a catch-up could not reach within its page budget: reading on from `cursor`
// fills them in just before the item `before` (at the end when none).
struct KindGap {
    std::uint64_t cursor = 0;
    std::optional<std::uint64_t> before;

    friend bool operator==(const KindGap&, const KindGap&) = default;
};

// The paging state of one kind. `seen` holds exactly the ids of `items` and is never
// written; rebuild it after changing `items` by other means than the loader's.
struct KindCache {
    std::vector<Transaction> items;  // newest first
    std::optional<std::uint64_t> cursor;
    bool exhausted = false;
    bool started = false;
    std::vector<KindGap> gaps;  // newest first; written only when there are some
    std::unordered_set<std::uint64_t> seen;

    void rebuild_seen();
};

struct Cache {
    std::optional<std::uint64_t> owner;
    std::map<TransactionKind, KindCache> kinds;
    OrderStatuses orders;
    Balances balances;
    std::int64_t fetched_at = 0;
};

Cache empty_finance_cache(std::uint64_t owner);

// Compact writers: each writes one member of an object its caller has opened.
void serialize_transactions(core::JsonTextWriter& writer, std::string_view member,
                            const std::vector<Transaction>& rows);
void serialize_orders(core::JsonTextWriter& writer, const OrderStatuses& orders);
void serialize_balances(core::JsonTextWriter& writer, const Balances& balances);
// One Money object as a value.
void serialize_money(core::JsonTextWriter& writer, const Money& money);

// The text of "finance-cache.json": compact, no line break at the end.
std::string write_finance_cache(const Cache& cache);
// The whole file or nothing: the first fault anywhere fails the read. `seen` is rebuilt.
core::JsonResult<Cache> read_finance_cache(std::string_view text);

// "span.balances-value" of the balance page: the first three that read as money are
// the accounts; the fourth, after its first word, is what running deals hold. Works with
// or without the withdrawal box.
Balances parse_balances(std::string_view page);

// What every finance answer to the interface carries.
struct FinanceView {
    Balances balances;
    std::vector<Transaction> transactions;
    OrderStatuses orders;
    std::optional<std::int64_t> covered_since;
    std::int64_t fetched_at = 0;
    std::optional<std::uint64_t> took_ms;
};

// Newest first; within one second the higher id first.
bool compare_transactions(const Transaction& a, const Transaction& b);
// From when on every kind is held in full; none when every kind is read to its end.
std::optional<std::int64_t> covered_since(const Cache& cache);
FinanceView build_finance_view(const Cache& cache, std::optional<std::uint64_t> took_ms);
// {"balances","transactions","orders","coveredSince","fetchedAt","tookMs"}, compact, with
// the records written as the cache file writes them.
std::string finance_view_text(const FinanceView& view);

}  // namespace zl::market

namespace zl::core {

template <>
struct JsonEnum<market::TransactionKind> {
    static constexpr std::array<std::string_view, 4> names{"order", "payment", "withdraw", "other"};
};
template <>
struct JsonEnum<market::TransactionStatus> {
    static constexpr std::array<std::string_view, 4> names{"completed", "waiting", "cancelled",
                                                           "unknown"};
};
template <>
struct JsonEnum<market::OrderApiStatus> {
    static constexpr std::array<std::string_view, 6> names{
        "unpaid", "paid", "closed", "refunded", "partially_refunded", "unknown"};
};
template <>
struct JsonEnum<market::OrderRole> {
    static constexpr std::array<std::string_view, 3> names{"seller", "buyer", "unknown"};
};

template <>
struct JsonRecord<market::Money> {
    static constexpr std::string_view expecting = "struct Money";
    static constexpr auto fields = std::tuple{
        required_field("amount", &market::Money::amount),
        required_field("currency", &market::Money::currency),
    };
    static market::Money defaults() { return {}; }
};

template <>
struct JsonRecord<market::Transaction> {
    static constexpr std::string_view expecting = "struct Transaction";
    static constexpr auto fields = std::tuple{
        required_field("id", &market::Transaction::id),
        required_field("timestamp", &market::Transaction::timestamp),
        required_field("dateText", &market::Transaction::date_text),
        required_field("title", &market::Transaction::title),
        required_field("kind", &market::Transaction::kind),
        required_field("status", &market::Transaction::status),
        required_field("amount", &market::Transaction::amount),
        required_field("currency", &market::Transaction::currency),
        field("details", &market::Transaction::details),
        field("method", &market::Transaction::method),
    };
    static market::Transaction defaults() { return {}; }
};

template <>
struct JsonRecord<market::OrderInfo> {
    static constexpr std::string_view expecting = "struct OrderInfo";
    static constexpr auto fields = std::tuple{
        required_field("status", &market::OrderInfo::status),
        required_field("role", &market::OrderInfo::role),
        field("amount", &market::OrderInfo::amount),
    };
    static market::OrderInfo defaults() { return {}; }
};

template <>
struct JsonRecord<market::Balances> {
    static constexpr std::string_view expecting = "struct Balances";
    static constexpr auto fields = std::tuple{
        required_field("accounts", &market::Balances::accounts),
        field("inDeals", &market::Balances::in_deals),
    };
    static market::Balances defaults() { return {}; }
};

template <>
struct JsonRecord<market::KindGap> {
    static constexpr std::string_view expecting = "struct KindGap";
    static constexpr auto fields = std::tuple{
        required_field("cursor", &market::KindGap::cursor),
        field("before", &market::KindGap::before),
    };
    static market::KindGap defaults() { return {}; }
};

template <>
struct JsonRecord<market::KindCache> {
    static constexpr std::string_view expecting = "struct KindCache";
    static constexpr auto fields = std::tuple{
        field("items", &market::KindCache::items),
        field("cursor", &market::KindCache::cursor),
        field("exhausted", &market::KindCache::exhausted),
        field("started", &market::KindCache::started),
        field("gaps", &market::KindCache::gaps),
    };
    static market::KindCache defaults() { return {}; }
};

namespace json_detail {

// A record whose positional form must give at least `Min` values even where the object
// form has defaults for the missing keys.
template <class T, std::size_t Min>
struct PositionalAtLeast : JsonRecordCodec<T> {
    using Base = JsonRecordCodec<T>;

    static bool read_text(JsonReader& r, T& out) {
        if (r.peek() != '[') return Base::read_text(r, out);
        if (!r.enter()) return false;
        out = JsonRecord<T>::defaults();
        bool first = true;
        for (std::size_t i = 0; i < Base::count; ++i) {
            bool has = false;
            if (!r.next_element(first, has)) return false;
            if (!has) {
                if (i >= Min) break;
                if (!r.end_array()) return false;
                return r.fail(json_invalid_length_text(
                    i, positional_length_expected(JsonRecord<T>::expecting, Base::count)));
            }
            if (!Base::read_field_text(i, r, out)) return false;
        }
        r.leave();
        return r.end_array();
    }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, T& out) {
        if (v.is_array() && v.size() < Min) {
            return cx.fail(json_invalid_length_text(
                v.size(), positional_length_expected(JsonRecord<T>::expecting, Base::count)));
        }
        return Base::read_value(cx, v, out);
    }
};

}  // namespace json_detail

// Positional forms: a Transaction may leave out only `method`; OrderInfo and Balances
// leave out nothing.
template <>
struct JsonCodec<market::Transaction> : json_detail::PositionalAtLeast<market::Transaction, 9> {};
template <>
struct JsonCodec<market::OrderInfo> : json_detail::PositionalAtLeast<market::OrderInfo, 3> {};
template <>
struct JsonCodec<market::Balances> : json_detail::PositionalAtLeast<market::Balances, 2> {};

// `gaps` is written only when there are some, so a plain state keeps its four keys.
template <>
struct JsonCodec<market::KindCache> : JsonRecordCodec<market::KindCache> {
    static void write_text(JsonTextWriter& w, const market::KindCache& v);
};

// The `kinds` map: keys are kind names, anything else fails; written in kind order.
template <>
struct JsonCodec<std::map<market::TransactionKind, market::KindCache>> {
    using Map = std::map<market::TransactionKind, market::KindCache>;
    static bool read_text(JsonReader& r, Map& out);
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, Map& out);
    static void write_text(JsonTextWriter& w, const Map& v);
    static nlohmann::json to_value(const Map& v);
};

// The answer of the finance commands and the "finance-partial" payload; absent values are null.
template <>
struct JsonRecord<market::FinanceView> {
    static constexpr std::string_view expecting = "struct FinanceView";
    static constexpr auto fields = std::tuple{
        required_field("balances", &market::FinanceView::balances),
        required_field("transactions", &market::FinanceView::transactions),
        required_field("orders", &market::FinanceView::orders),
        field("coveredSince", &market::FinanceView::covered_since),
        required_field("fetchedAt", &market::FinanceView::fetched_at),
        field("tookMs", &market::FinanceView::took_ms),
    };
    static market::FinanceView defaults() { return {}; }
};

template <>
struct JsonRecord<market::Cache> {
    static constexpr std::string_view expecting = "struct Cache";
    static constexpr auto fields = std::tuple{
        field("owner", &market::Cache::owner),          field("kinds", &market::Cache::kinds),
        field("orders", &market::Cache::orders),        field("balances", &market::Cache::balances),
        field("fetchedAt", &market::Cache::fetched_at),
    };
    static market::Cache defaults() { return {}; }
};

}  // namespace zl::core
