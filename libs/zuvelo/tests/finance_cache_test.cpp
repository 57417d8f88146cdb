/*
 * Exercises the stored finance cache in both directions, the merged view built from it, and the
 * reading of balances from a page. Text is read into a cache of per-kind lists, orders and
 * balances, where one bad value refuses the whole text; the writer's output must survive that trip
 * unchanged. The view then merges the lists of all kinds and reports how far back the result is
 * complete. Each kind's ids in seen are derived from its items, so helpers and reader alike have
 * to rebuild them.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json_value.hpp"
#include "zuvelo/finance_cache.hpp"

namespace zl::market {
namespace {

// The largest timestamp serves as a bound that no row can reach, so no period counts as complete.
// An empty bound means the opposite: the whole history is held.
constexpr std::int64_t nothing_covered = std::numeric_limits<std::int64_t>::max();

// The base row that the cases below alter one detail at a time. It contains a single closing
// brace, so replacing "}" appends members at its end, and it leaves out the optional details and
// method.
const std::string row =
    R"({"id":5,"timestamp":100,"dateText":"d","title":"t","kind":"order","status":"waiting","amount":1.5,"currency":"₽"})";

// A stored cache whose "order" kind holds the given items.
std::string with_items(const std::string& items) {
    // Splices the text in unchecked, so malformed and positional rows reach the reader exactly as
    // written.
    return R"({"owner":7,"kinds":{"order":{"items":[)" + items + "]}}}";
}

// Changes the first occurrence only. The searched text must be present: otherwise find returns
// npos and replace throws std::out_of_range, ending the test instead of silently testing an
// unaltered row.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Details and method stay unset, so they are written as null. Tests that need other values
// overwrite the fields afterwards.
Transaction transaction(std::uint64_t id, std::int64_t timestamp,
                        TransactionKind kind = TransactionKind::Order) {
    Transaction t;
    t.id = id;
    t.timestamp = timestamp;
    t.date_text = "d";
    t.title = "t";
    t.kind = kind;
    t.status = TransactionStatus::Completed;
    t.amount = 10;
    t.currency = "₽";
    return t;
}

// Marks the kind as started, so that an empty list together with exhausted means a finished, empty
// history.
KindCache kind_with(std::vector<Transaction> items, bool exhausted) {
    KindCache kind;
    kind.items = std::move(items);
    kind.started = true;
    kind.exhausted = exhausted;
    // Has to follow the assignment of items, since the ids are collected from them.
    kind.rebuild_seen();
    return kind;
}

// Keyed rows may omit details and method, and unknown keys are skipped at any depth. A missing
// timestamp, a misspelled enum or a repeated known key refuses the entire file rather than
// dropping the row.
TEST(FinanceCacheFile, StoredFormsThatReadAndThatSpoilTheWholeFile) {
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // Method is an unsigned 32-bit number, so 4294967295 reads and 4294967296 does not. Ids must
    // be written as plain non-negative integers: 1.0 and 1e3 are refused although their values are
    // whole. Arrays are read by position, and there only trailing members may be missing: a row of
    // nine values lacks method and reads, while eight values lack details too and fail, and eleven
    // are too many.
    const Case cases[] = {
        {"a row without details and method", with_items(row), true},
        {"details and method null",
         with_items(replaced(row, "}", R"(,"details":null,"method":null})")), true},
        {"a row without timestamp", with_items(replaced(row, R"("timestamp":100,)", "")), false},
        {"a status with a capital letter", with_items(replaced(row, "waiting", "Waiting")), false},
        {"a kind that is none of the four", with_items(replaced(row, R"("order")", R"("orders")")),
         false},
        {"method 4294967295", with_items(replaced(row, "}", R"(,"method":4294967295})")), true},
        {"method 4294967296", with_items(replaced(row, "}", R"(,"method":4294967296})")), false},
        {"method -1", with_items(replaced(row, "}", R"(,"method":-1})")), false},
        {"method 1.5", with_items(replaced(row, "}", R"(,"method":1.5})")), false},
        {"id 0", with_items(replaced(row, R"("id":5)", R"("id":0)")), true},
        {"id -1", with_items(replaced(row, R"("id":5)", R"("id":-1)")), false},
        {"id 1.0", with_items(replaced(row, R"("id":5)", R"("id":1.0)")), false},
        {"id 1e3", with_items(replaced(row, R"("id":5)", R"("id":1e3)")), false},
        {"a key given twice in a row", with_items(replaced(row, "}", R"(,"title":"u"})")), false},
        {"an unknown key with a deep value",
         with_items(replaced(row, "}", R"(,"extra":[[{"a":[1,{"b":null}]}]]})")), true},
        {"a positional row without method",
         with_items(R"([5,100,"d","t","order","waiting",1.5,"₽",null])"), true},
        {"a positional row without details and method",
         with_items(R"([5,100,"d","t","order","waiting",1.5,"₽"])"), false},
        {"a positional row with a value too many",
         with_items(R"([5,100,"d","t","order","waiting",1.5,"₽",null,1,2])"), false},
        {"an order without amount", R"({"orders":{"A":{"status":"paid","role":"seller"}}})", true},
        {"an order without role", R"({"orders":{"A":{"status":"paid"}}})", false},
        {"a positional order of two values", R"({"orders":{"A":["paid","seller"]}})", false},
        {"balances without accounts", R"({"balances":{"inDeals":null}})", false},
        {"balances with no accounts", R"({"balances":{"accounts":[]}})", true},
        {"money without currency", R"({"balances":{"accounts":[{"amount":1}]}})", false},
        {"a kind given as {}", R"({"kinds":{"payment":{}}})", true},
        {"a kind given as a short array", R"({"kinds":{"payment":[[],5]}})", true},
        {"a kinds member that is no kind", R"({"kinds":{"bonus":{}}})", false},
        {"{}", "{}", true},
        {"owner null", R"({"owner":null})", true},
        {"owner -5", R"({"owner":-5})", false},
        {"owner 1.5", R"({"owner":1.5})", false},
        {"a cache key given twice", R"({"owner":1,"owner":2})", false},
        {"a positional cache", R"([7,{},{},{"accounts":[]},5])", true},
        {"a positional cache of six values", R"([7,{},{},{"accounts":[]},5,1])", false},
        {"truncated", R"({"owner":7,"kinds":{"order":{"items":[)", false},
        {"a stray character after the object", R"({"owner":7}x)", false},
        {"whitespace after the object", "{\"owner\":7}\n  ", true},
    };
    for (const auto& c : cases) {
        const auto read = read_finance_cache(c.text);
        // Expectations do not stop the loop, so one run reports every row that disagrees, with its
        // name and text.
        EXPECT_EQ(read.ok(), c.readable) << c.name << ": " << c.text;
    }
}

TEST(FinanceCacheFile, ReadValuesFollowTheDefaultsAndTheLastOfRepeatedMembers) {
    // The first "order" value is discarded later but must still parse, or the whole file would be
    // refused. Its status is written as an object with a null value, a second accepted spelling of
    // "waiting".
    auto read = read_finance_cache(
        R"({"owner":7,"kinds":{"order":{"items":[{"id":1,"timestamp":1,"dateText":"","title":"x","kind":"order","status":{"waiting":null},"amount":2,"currency":"$"}]},)"
        R"("payment":{},"order":{"items":[)" +
        row + "," + row +
        R"(],"cursor":9,"exhausted":false,"started":true}},)"
        R"("orders":{"A":{"status":"refunded","role":"buyer"},"A":{"status":"closed","role":"seller","amount":3}}})");
    // An assertion is used here because the lines below dereference the result.
    ASSERT_TRUE(read.ok()) << read.error().message();
    // "order" given twice keeps the second value, whose items share an id: both rows stay,
    // the id is held once.
    const KindCache& order = read->kinds.at(TransactionKind::Order);
    ASSERT_EQ(order.items.size(), 2u);
    EXPECT_EQ(order.items[0].status, TransactionStatus::Waiting);
    EXPECT_EQ(order.items[0].details, std::nullopt);
    EXPECT_EQ(order.items[0].method, std::nullopt);
    EXPECT_EQ(order.seen, (std::unordered_set<std::uint64_t>{5}));
    EXPECT_EQ(order.cursor, 9u);
    // An empty object is a valid kind: no items, no cursor and all flags false.
    const KindCache& payment = read->kinds.at(TransactionKind::Payment);
    EXPECT_TRUE(payment.items.empty());
    EXPECT_FALSE(payment.cursor || payment.exhausted || payment.started);
    // Repeated order keys follow the same rule as repeated kinds: the later "closed" entry with
    // amount 3 replaces "refunded".
    EXPECT_EQ(read->orders.at("A").status, OrderApiStatus::Closed);
    EXPECT_EQ(read->orders.at("A").amount, 3.0);
    // Balances and the fetch time are absent from the text and take their defaults, an empty list
    // and zero.
    EXPECT_TRUE(read->balances.accounts.empty());
    EXPECT_EQ(read->balances.in_deals, std::nullopt);
    EXPECT_EQ(read->fetched_at, 0);
}

TEST(FinanceCacheFile, WritesTheCompactFormAndReadsItBack) {
    // Even an empty cache writes every top-level key, with null for the missing deals balance.
    EXPECT_EQ(
        write_finance_cache(empty_finance_cache(3)),
        R"({"owner":3,"kinds":{},"orders":{},"balances":{"accounts":[],"inDeals":null},"fetchedAt":0})");

    Cache cache = empty_finance_cache(7);
    // The values are picked for their written form: a negative timestamp, and a whole amount that
    // must appear as 100.0 rather than 100.
    Transaction waiting = transaction(5, -100);
    waiting.amount = 100;
    waiting.status = TransactionStatus::Waiting;
    Transaction paid = transaction(6, 200, TransactionKind::Withdraw);
    // The quotes inside the details check that the writer escapes them and the reader restores
    // them.
    paid.details = "4276 \"x\"";
    paid.method = 21;
    paid.amount = -0.1;
    KindCache order = kind_with({waiting}, false);
    order.cursor = 12;
    cache.kinds[TransactionKind::Order] = order;
    KindCache withdraw = kind_with({paid}, true);
    // One gap has a row id as its lower edge and the other has none, which is written as null.
    // Kinds without gaps omit the "gaps" key altogether, as the order and other kinds show.
    withdraw.gaps = {{30, 6}, {40, std::nullopt}};
    cache.kinds[TransactionKind::Withdraw] = withdraw;
    // A kind that was never started is still written, with its flags false, so it stays distinct
    // from a kind that is absent.
    cache.kinds[TransactionKind::Other] = KindCache{};
    cache.orders["A"] = OrderInfo{OrderApiStatus::Paid, OrderRole::Seller, 12.5};
    cache.balances.accounts = {{100, "₽"}, {2.25, "$"}};
    cache.balances.in_deals = Money{7, "€"};
    cache.fetched_at = 99;

    const std::string text = write_finance_cache(cache);
    EXPECT_EQ(
        text,
        R"({"owner":7,"kinds":{"order":{"items":[{"id":5,"timestamp":-100,"dateText":"d","title":"t","kind":"order","status":"waiting","amount":100.0,"currency":"₽","details":null,"method":null}],"cursor":12,"exhausted":false,"started":true},)"
        R"("withdraw":{"items":[{"id":6,"timestamp":200,"dateText":"d","title":"t","kind":"withdraw","status":"completed","amount":-0.1,"currency":"₽","details":"4276 \"x\"","method":21}],"cursor":null,"exhausted":true,"started":true,"gaps":[{"cursor":30,"before":6},{"cursor":40,"before":null}]},)"
        R"("other":{"items":[],"cursor":null,"exhausted":false,"started":false}},)"
        R"("orders":{"A":{"status":"paid","role":"seller","amount":12.5}},)"
        R"("balances":{"accounts":[{"amount":100.0,"currency":"₽"},{"amount":2.25,"currency":"$"}],"inDeals":{"amount":7.0,"currency":"€"}},"fetchedAt":99})");

    auto back = read_finance_cache(text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    // Writing the cache that was read back must give identical text, which catches any field the
    // reader drops or alters.
    EXPECT_EQ(write_finance_cache(*back), text);
    EXPECT_EQ(back->kinds.at(TransactionKind::Withdraw).gaps, withdraw.gaps);
    // The ids are not part of the text, so finding 5 here shows that the reader rebuilt them from
    // the items.
    EXPECT_EQ(back->kinds.at(TransactionKind::Order).seen, (std::unordered_set<std::uint64_t>{5}));

    // The interface gets the same row text as the file holds.
    const auto view = core::record_to_ordered(build_finance_view(cache, 15));
    // The first transaction of the view is the newest, the withdrawal with timestamp 200, although
    // the order kind comes first in the file. Its compact text must occur inside the stored text
    // as is.
    EXPECT_NE(text.find(core::dump_json_compact(view["transactions"][0])), std::string::npos);
    // The answer and the "finance-partial" payload are the same text.
    EXPECT_EQ(core::dump_json_compact(view), finance_view_text(build_finance_view(cache, 15)));
    EXPECT_NE(finance_view_text(build_finance_view(cache, 15))
                  .find(R"("orders":{"A":{"status":"paid","role":"seller","amount":12.5}})"),
              std::string::npos);
}

// Each unfinished kind is complete only down to its oldest held row, so the merged list is
// complete from the latest of these bounds. Exhausted kinds without gaps impose no bound. A kind
// that is missing, or started without rows, makes the whole answer nothing_covered.
TEST(FinanceView, CoveredSinceIsTheLatestBoundOfTheFourKinds) {
    struct Case {
        const char* name;
        std::map<TransactionKind, KindCache> kinds;
        std::optional<std::int64_t> expected;
    };
    using K = TransactionKind;
    KindCache empty_started;
    empty_started.started = true;
    // Exhausted, but with a gap above row 3. Rows between 450 and 300 may be missing, so the bound
    // is 450, the oldest row before the gap, and not the absence of a bound.
    KindCache gapped =
        kind_with({transaction(9, 500), transaction(8, 450), transaction(3, 300)}, true);
    gapped.gaps = {{77, 3}};
    // In the first case Payment reaches back to 100 and Other to 200. Between those times Other
    // may still lack rows, so the answer is 200 and not 100.
    const Case cases[] = {
        {"two exhausted, the others from 100 and 200",
         {{K::Order, kind_with({transaction(1, 900)}, true)},
          {K::Payment, kind_with({transaction(2, 300), transaction(3, 100)}, false)},
          {K::Withdraw, kind_with({}, true)},
          {K::Other, kind_with({transaction(4, 200)}, false)}},
         200},
        {"every kind exhausted",
         {{K::Order, kind_with({}, true)},
          {K::Payment, kind_with({transaction(2, 300)}, true)},
          {K::Withdraw, kind_with({}, true)},
          {K::Other, kind_with({}, true)}},
         std::nullopt},
        {"one kind started without items",
         {{K::Order, kind_with({}, true)},
          {K::Payment, empty_started},
          {K::Withdraw, kind_with({}, true)},
          {K::Other, kind_with({transaction(4, 200)}, false)}},
         nothing_covered},
        {"a kind missing",
         {{K::Order, kind_with({}, true)},
          {K::Payment, kind_with({}, true)},
          {K::Withdraw, kind_with({}, true)}},
         nothing_covered},
        {"no kinds at all", {}, nothing_covered},
        {"rows below a catch-up gap are not claimed",
         {{K::Order, gapped},
          {K::Payment, kind_with({}, true)},
          {K::Withdraw, kind_with({}, true)},
          {K::Other, kind_with({}, true)}},
         450},
    };
    for (const auto& c : cases) {
        Cache cache = empty_finance_cache(1);
        cache.kinds = c.kinds;
        EXPECT_EQ(covered_since(cache), c.expected) << c.name;
    }
}

// Rows sort by descending time, then by descending id, so id 12 precedes id 11 at time 300. Id 10
// appears at 500 and again at 200, because ids are deduplicated within a kind and not across
// kinds.
TEST(FinanceView, OneListNewestFirstWithTheCacheAroundIt) {
    Cache cache = empty_finance_cache(1);
    cache.kinds[TransactionKind::Order] =
        kind_with({transaction(10, 500), transaction(11, 300)}, false);
    // The same id under two kinds is listed twice; within one second the higher id first.
    cache.kinds[TransactionKind::Payment] =
        kind_with({transaction(12, 300, TransactionKind::Payment),
                   transaction(10, 200, TransactionKind::Payment)},
                  true);
    cache.fetched_at = 77;
    const auto view = build_finance_view(cache, std::nullopt);
    std::vector<std::pair<std::uint64_t, std::int64_t>> order;
    // Comparing pairs of id and time also tells apart the two rows that share id 10.
    for (const auto& t : view.transactions) order.emplace_back(t.id, t.timestamp);
    EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::int64_t>>{
                         {10, 500}, {12, 300}, {11, 300}, {10, 200}}));
    // The cache's own lists keep their order.
    EXPECT_EQ(cache.kinds[TransactionKind::Payment].items[0].id, 12u);

    const auto json = core::record_to_ordered(view);
    // The keys are collected in iteration order, so the test fixes the order of the members and
    // not just their presence.
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"balances", "transactions", "orders", "coveredSince",
                                              "fetchedAt", "tookMs"}));
    EXPECT_EQ(core::dump_json_compact(json["balances"]), R"({"accounts":[],"inDeals":null})");
    // Two of the four kinds are missing from this cache, so no period is claimed even though rows
    // are listed.
    EXPECT_EQ(json["coveredSince"], nothing_covered);
    EXPECT_EQ(json["fetchedAt"], 77);
    // No duration was passed when the view was built, and it is written as null rather than left
    // out.
    EXPECT_TRUE(json["tookMs"].is_null());
    EXPECT_EQ(core::record_to_ordered(build_finance_view(cache, 1234))["tookMs"], 1234);

    // The bound for an uncovered cache appears as the full 64-bit integer, so the text must not
    // pass it through a floating-point number, which would round it.
    EXPECT_EQ(
        finance_view_text(build_finance_view(empty_finance_cache(1), std::nullopt)),
        R"({"balances":{"accounts":[],"inDeals":null},"transactions":[],"orders":{},"coveredSince":9223372036854775807,"fetchedAt":0,"tookMs":null})");
}

// The role of a value depends on its position alone: the first three are accounts, the fourth is
// the money in deals, and later ones are ignored.
TEST(BalanceValues, FirstThreeAreAccountsAndTheFourthAfterItsFirstWordIsInDeals) {
    // The withdrawal box adds an element with empty data after the balances. It is present in one
    // case and absent in the others, and the values are read from the spans either way.
    auto page = [](std::vector<std::string> values, bool withdraw_box) {
        std::string html = "<html><body><div class=\"balances\">";
        for (const auto& value : values)
            html += "<span class=\"balances-value\">" + value + "</span>";
        html += "</div>";
        if (withdraw_box) html += "<div class=\"withdraw-box\" data-data=\"{}\"></div>";
        return html + "</body></html>";
    };
    struct Case {
        const char* name;
        std::vector<std::string> values;
        bool withdraw_box;
        std::vector<Money> accounts;
        std::optional<Money> in_deals;
    };
    // Spaces group thousands and a comma marks decimals, so "1 234,56 ₽" reads as 1234.56. In the
    // fourth value the text up to the first space is dropped before the number is sought; "150₽"
    // has no space and is read whole. An unreadable value still uses up its position: after "нет"
    // the next two remain accounts and the fourth remains the deals value, which here holds no
    // number and stays empty.
    const Case cases[] = {
        {"two values", {"1 234,56 ₽", "3 $"}, true, {{1234.56, "₽"}, {3, "$"}}, std::nullopt},
        {"five values, without the withdrawal box",
         {"100 ₽", "2 $", "1 €", "В сделках 150 ₽", "99 ₽"},
         false,
         {{100, "₽"}, {2, "$"}, {1, "€"}},
         Money{150, "₽"}},
        {"a fourth without a space",
         {"100 ₽", "2 $", "1 €", "150₽"},
         false,
         {{100, "₽"}, {2, "$"}, {1, "€"}},
         Money{150, "₽"}},
        {"an unreadable account is skipped",
         {"нет", "2 $", "1 €", "В сделках —"},
         false,
         {{2, "$"}, {1, "€"}},
         std::nullopt},
        {"no values", {}, false, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Balances read = parse_balances(page(c.values, c.withdraw_box));
        EXPECT_EQ(read.accounts, c.accounts) << c.name;
        EXPECT_EQ(read.in_deals, c.in_deals) << c.name;
    }
}

}  // namespace
}  // namespace zl::market
