/*
 * Pins the JSON that lots, sections and the lots cache are read from and written to, along with
 * the short keys and marks derived from them. The readers take a record as an object or as an
 * array of its fields in order, and one bad record fails the whole list. The writers use a fixed
 * key order and write absent fields as null, so the expected texts are compared whole. Results are
 * asserted to be good before their values are used. The later tests cover the account key and the
 * section mark, a digest that tells whether a section's rows have changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuvelo/lots_records.hpp"

namespace zl::market {
namespace {

// The writer fills a string supplied by the caller; this wrapper gives it a fresh one so that the
// text can be used inside an expectation.
std::string lots_text(const std::vector<LotItem>& lots) {
    std::string out;
    serialize_lot_items(out, lots);
    return out;
}

// The first lot comes with its keys in another order and without server, side and amount; the
// second has an explicit null and an unknown key, which is dropped. The price is a floating-point
// number, so 150 is written back as 150.0.
TEST(LotRecords, LotItemsKeepTheirKeyOrderAndWriteAbsentFieldsAsNull) {
    const auto read = deserialize_lot_items(
        R"([{"active":true,"auto":false,"currency":"₽","price":150,"title":"Аккаунт","nodeId":7,"id":1},
            {"id":2,"nodeId":7,"title":"x","server":"EU","side":null,"price":99.5,"currency":"$","amount":3,"auto":true,"active":false,"extra":[1,{"a":2}]}])");
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_EQ(read.value().size(), 2u);
    EXPECT_FALSE(read.value()[0].server);
    EXPECT_FALSE(read.value()[0].amount);
    EXPECT_EQ(lots_text(read.value()),
              R"([{"id":1,"nodeId":7,"title":"Аккаунт","server":null,"side":null,"price":150.0,)"
              R"("currency":"₽","amount":null,"auto":false,"active":true},)"
              R"({"id":2,"nodeId":7,"title":"x","server":"EU","side":null,"price":99.5,)"
              R"("currency":"$","amount":3,"auto":true,"active":false}])");
    // The array form reads like the object form.
    const auto positional =
        deserialize_lot_items(R"([[1,7,"Аккаунт",null,null,150,"₽",null,false,true]])");
    ASSERT_TRUE(positional.ok()) << positional.error().message();
    // In the array form the position names the field, so server, side and amount have to be held
    // open with null.
    EXPECT_EQ(positional.value()[0], read.value()[0]);
}

// Each of these fails the whole list it stands in.
TEST(LotRecords, ReadingRefusals) {
    struct Case {
        const char* name;
        const char* sections;
    };
    // The array form of a section has exactly seven places: six are refused even though the object
    // form may leave the error out, and eight are too many. An id written as 1.0 is refused
    // although its value is whole.
    const Case cases[] = {
        {"nodeId twice", R"([{"nodeId":1,"nodeId":2,"name":"a","scanned":false}])"},
        {"no name", R"([{"nodeId":1,"scanned":false}])"},
        {"short array", R"([[1,null]])"},
        {"array without the error", R"([[1,null,null,null,"a",false]])"},
        {"array too long", R"([[1,null,null,null,"a",false,null,null]])"},
        {"negative id", R"([{"nodeId":-1,"name":"a","scanned":false}])"},
        {"fractional id", R"([{"nodeId":1.0,"name":"a","scanned":false}])"},
        {"scanned as text", R"([{"nodeId":1,"name":"a","scanned":"true"}])"},
        {"bad second element", R"([{"nodeId":1,"name":"a","scanned":false},{"nodeId":2}])"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(deserialize_section_views(c.sections).ok()) << c.name;
    }
    // A price in quotes is not converted to a number.
    EXPECT_FALSE(deserialize_lot_items(R"([{"id":1,"nodeId":7,"title":"x","price":"1",)"
                                       R"("currency":"₽","auto":false,"active":true}])")
                     .ok());
}

// The object leaves out gameId, game, region and error, has its keys in another order and carries
// an unknown nested one; the array writes null in the same four places. Both must give equal
// records.
TEST(LotRecords, SectionViewsReadFromEitherFormAlike) {
    const auto positional =
        deserialize_section_views(R"([[5,null,null,null,"Раздел 5",false,null]])");
    const auto object = deserialize_section_views(
        R"([{"name":"Раздел 5","scanned":false,"nodeId":5,"unknown":{"deep":[[]]}}])");
    ASSERT_TRUE(positional.ok()) << positional.error().message();
    ASSERT_TRUE(object.ok()) << object.error().message();
    EXPECT_EQ(positional.value(), object.value());
    std::string out;
    serialize_section_view(out, SectionView{5, 101, "Игра", std::nullopt, "Аккаунты", true, "Нет"});
    EXPECT_EQ(out, R"({"nodeId":5,"gameId":101,"game":"Игра","region":null,"name":"Аккаунты",)"
                   R"("scanned":true,"error":"Нет"})");
}

// Only the region may be missing here. A section view, by contrast, can be read without its
// gameId.
TEST(LotRecords, CatalogSectionsNeedTheirGame) {
    const auto without_region =
        deserialize_catalog_section(R"([{"nodeId":1,"gameId":2,"game":"g","name":"n"}])");
    ASSERT_TRUE(without_region.ok());
    EXPECT_FALSE(without_region.value()[0].region);
    EXPECT_FALSE(deserialize_catalog_section(R"([{"nodeId":1,"game":"g","name":"n"}])").ok());
}

// This reader takes parsed JSON instead of text. Each value must be a pair of exactly two strings,
// so the number 1 is not accepted as a field value, and the key must be an unsigned integer.
TEST(LotRecords, NewLotsTakePairsOfTwoStringsAndWholeKeys) {
    const auto good = deserialize_new_lots(nlohmann::json::parse(
        R"([{"key":3,"title":"Лот","values":[["fields[summary][ru]","Текст"],["price","10"]]}])"));
    ASSERT_TRUE(good.ok()) << good.error().message();
    EXPECT_EQ(good.value()[0],
              (NewLot{3, "Лот", {{"fields[summary][ru]", "Текст"}, {"price", "10"}}}));
    for (const char* bad : {
             R"([{"key":3,"title":"a","values":[["a","b","c"]]}])",
             R"([{"key":3,"title":"a","values":[["a"]]}])",
             R"([{"key":3,"title":"a","values":[["a",1]]}])",
             R"([{"key":3.0,"title":"a","values":[]}])",
             R"([{"key":-1,"title":"a","values":[]}])",
         }) {
        EXPECT_FALSE(deserialize_new_lots(nlohmann::json::parse(bad)).ok()) << bad;
    }
}

// The keys here are in camel case, fetchedAt and fullAt, while the cache record below uses
// fetched_at and full_at; the two formats are not interchangeable.
TEST(LotRecords, LotsViewIsWrittenInItsOrder) {
    LotsView view;
    view.lots.push_back(LotItem{1, 5, "t", std::nullopt, std::nullopt, 12, "₽", 2, true, true});
    view.sections.push_back(
        SectionView{5, std::nullopt, std::nullopt, std::nullopt, "n", false, {}});
    view.fetchedAt = 1700000000;
    view.fullAt = 0;
    std::string out;
    serialize_lots_view(out, view);
    EXPECT_EQ(
        out, R"({"lots":[{"id":1,"nodeId":5,"title":"t","server":null,"side":null,"price":12.0,)"
             R"("currency":"₽","amount":2,"auto":true,"active":true}],"sections":[{"nodeId":5,)"
             R"("gameId":null,"game":null,"region":null,"name":"n","scanned":false,"error":null}],)"
             R"("fetchedAt":1700000000,"fullAt":0})");
}

TEST(LotsFiles, KnownSectionsAndTheCacheRecord) {
    // The ids are kept in a set, so the repeated 30 is dropped and they are written back in
    // ascending order.
    const auto known = read_known_sections(R"({"sections":[30,5,30],"other":1})");
    ASSERT_TRUE(known.ok());
    EXPECT_EQ(known.value(), (std::set<std::uint64_t>{5, 30}));
    EXPECT_EQ(serialize_known_sections({30, 7, 5}), R"({"sections":[5,7,30]})");
    // In the array form the outer array is the record and the inner one its list of sections.
    EXPECT_EQ(read_known_sections(R"([[1,2]])").value(), (std::set<std::uint64_t>{1, 2}));

    // The records mix present and absent optional fields, so the comparison after reading back
    // covers both.
    LotsCache cache;
    cache.key = "k";
    cache.fetched_at = 10;
    cache.full_at = 9;
    cache.sections.push_back(SectionView{5, 1, "g", "r", "n", true, std::nullopt});
    cache.lots.push_back(
        LotItem{1, 5, "t", "s", std::nullopt, 2.5, "$", std::nullopt, false, true});
    cache.marks = {{5, "aa"}, {12, "bb"}};
    const std::string text = serialize_lots_cache(cache);
    EXPECT_TRUE(text.starts_with(R"({"key":"k","fetched_at":10,"full_at":9,"sections":[)")) << text;
    // Marks are keyed by number in memory but by text in the file, where the keys are sorted as
    // strings: "12" comes before "5".
    EXPECT_TRUE(text.ends_with(R"(,"marks":{"12":"bb","5":"aa"}})")) << text;
    const auto back = read_lots_cache_text(text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back.value(), cache);

    // A repeated mark keeps its last value; keys must be section ids.
    const auto repeated = read_lots_cache_text(
        R"({"key":"k","fetched_at":1,"full_at":0,"sections":[],"lots":[],"marks":{"5":"a","5":"b"}})");
    ASSERT_TRUE(repeated.ok());
    EXPECT_EQ(repeated.value().marks.at(5), "b");
    // In order: a mark key that is no number, one equal to 2 to the power of 64 and so one above
    // the largest id, a record without marks, and text left over after the closing brace.
    for (
        const char* bad : {
            R"({"key":"k","fetched_at":1,"full_at":0,"sections":[],"lots":[],"marks":{"x":"a"}})",
            R"({"key":"k","fetched_at":1,"full_at":0,"sections":[],"lots":[],"marks":{"18446744073709551616":"a"}})",
            R"({"key":"k","fetched_at":1,"full_at":0,"sections":[],"lots":[]})",
            R"({"key":"k","fetched_at":1,"full_at":0,"sections":[],"lots":[],"marks":{}} x)",
        }) {
        EXPECT_FALSE(read_lots_cache_text(bad).ok()) << bad;
    }
}

TEST(LotsFiles, AccountKeyIsTheDigestsFirstTwelveBytes) {
    // The first bytes of the standard SHA-256 test vector for "abc".
    EXPECT_EQ(account_key("abc"), "ba7816bf8f01cfea414140de");
    // Twelve bytes make 24 hex digits, whatever the length of the input.
    EXPECT_EQ(account_key("0123456789abcdefghijklmnopqrstuv").size(), 24u);
}

// 0.125 and 0.375 are exact in binary and so are true ties, which go to the even digit: 0.12 and
// 0.38. 1.005 is stored slightly below its written value and gives 1.00. Bulk edits round
// differently, taking half cents away from zero on the decimal digits, so the two roundings must
// not be swapped.
TEST(LotsFiles, MarkPricesRoundTheExactValueTiesToEven) {
    struct Case {
        double price;
        const char* text;
    };
    const Case cases[] = {
        {0.125, "0.12"}, {0.375, "0.38"}, {2.675, "2.67"},  // 2.675 is 2.67499... in binary
        {1.005, "1.00"}, {150, "150.00"}, {99.999, "100.00"}, {0, "0.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(mark_price(c.price), c.text) << c.price;
}

// The mark is compared with an earlier one to see whether a section changed, so it must ignore row
// order and stay the same for equal content.
TEST(LotsFiles, SectionMarkFollowsWhatTheProfileShows) {
    const std::vector<ProfileLot> rows = {
        {1, 5, "Раздел", "Аккаунт", 10.5, "₽"},
        {2, 5, "Раздел", "Золото", 3, "$"},
    };
    // The pointers refer to the elements of list, which the caller keeps alive until the mark has
    // been computed, even when it is a temporary.
    auto mark_of = [](const std::vector<ProfileLot>& list) {
        std::vector<const ProfileLot*> pointers;
        for (const auto& row : list) pointers.push_back(&row);
        return section_mark(pointers);
    };
    const auto base = mark_of(rows);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->size(), 24u);
    EXPECT_EQ(mark_of({rows[1], rows[0]}), base) << "the order of the rows does not count";
    // A section without rows has no mark at all, not the mark of an empty text.
    EXPECT_EQ(mark_of({}), std::nullopt);

    // Each field of a row changes the mark, except what the rounding to cents hides.
    struct Change {
        const char* name;
        void (*apply)(ProfileLot&);
        bool changes;
    };
    // The first row's price is 10.5, which enters the mark rounded to cents: 10.51 changes it,
    // while 10.501 still rounds to 10.50. The section name is not part of the mark.
    const Change changes[] = {
        {"offer id", [](ProfileLot& r) { r.id = 3; }, true},
        {"description", [](ProfileLot& r) { r.title = "Аккаунт!"; }, true},
        {"price", [](ProfileLot& r) { r.price = 10.51; }, true},
        {"currency", [](ProfileLot& r) { r.currency = "€"; }, true},
        {"price below a cent", [](ProfileLot& r) { r.price = 10.501; }, false},
        {"section name", [](ProfileLot& r) { r.node_name = "Другой"; }, false},
    };
    for (const auto& change : changes) {
        // Starts again from the original rows, so each case differs from the base in a single
        // field of the first row.
        auto changed = rows;
        change.apply(changed[0]);
        EXPECT_EQ(mark_of(changed) != base, change.changes) << change.name;
    }
    auto fewer = rows;
    fewer.pop_back();
    EXPECT_NE(mark_of(fewer), base);
}

}  // namespace
}  // namespace zl::market
