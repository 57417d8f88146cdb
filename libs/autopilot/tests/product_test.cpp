// The Telegram product: an object tagged by "kind" with the one field of its variant.

#include "autopilot/product.hpp"
#include "autopilot/product_json.hpp"
#include "record_cases.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using test::ReadCase;

// Captures the wanted product by copy, because the check runs later from the case table, when the
// parameter is long gone.
std::function<void(const Product&)> is(Product want) {
    return [want](const Product& got) { EXPECT_EQ(got, want); };
}

// Tag errors are placed at the offending token: the repeated "kind" ends at column 22. Errors of
// the variant's field are placed at the closing brace, as with the repeated "quantity" at column
// 42, since that field may come before the tag that decides its type. Fields of the other variant
// aren't even type-checked, so "five" passes under premium. The limits are those of the integer
// types alone: u8 for months and u32 for quantity.
TEST(ProductReading, Table) {
    const std::vector<ReadCase<Product>> cases = {
        {"stars", R"({"kind":"stars","quantity":100})", "", 0, std::nullopt, is(StarsProduct{100})},
        {"premium", R"({"kind":"premium","months":3})", "", 0, std::nullopt, is(PremiumProduct{3})},
        {"tag after the field", R"({"quantity":50,"kind":"stars"})", "", 0, std::nullopt,
         is(StarsProduct{50})},
        {"other entries ignored, the other variant's field too",
         R"({"months":3,"x":[{"y":null}],"quantity":"five","kind":"premium"})", "", 0, std::nullopt,
         is(PremiumProduct{3})},
        {"no range check", R"({"kind":"premium","months":7})", "", 0, std::nullopt,
         is(PremiumProduct{7})},
        {"quantity 0", R"({"kind":"stars","quantity":0})", "", 0, std::nullopt,
         is(StarsProduct{0})},
        {"largest values", R"({"kind":"stars","quantity":4294967295})", "", 0, std::nullopt,
         is(StarsProduct{4294967295u})},
        {"null", "null", "invalid type: null, expected internally tagged enum Product", 4},
        {"number", "100", "invalid type: integer `100`, expected internally tagged enum Product",
         3},
        {"string", R"("stars")",
         "invalid type: string \"stars\", expected internally tagged enum Product", 7},
        {"unknown kind", R"({"kind":"Stars","quantity":1})",
         "unknown variant `Stars`, expected `premium` or `stars`", 15},
        {"kind not a string", R"({"kind":5,"quantity":1})",
         "invalid type: integer `5`, expected variant identifier", 9},
        {"kind twice", R"({"kind":"stars","kind":"stars","quantity":1})", "duplicate field `kind`",
         22, "", is(StarsProduct{1})},
        {"no kind", R"({"quantity":1})", "missing field `kind`", 14},
        {"no field", R"({"kind":"stars"})", "missing field `quantity`", 16},
        {"only the other variant's field", R"({"kind":"stars","months":3})",
         "missing field `quantity`", 27},
        {"field twice", R"({"kind":"stars","quantity":1,"quantity":2})",
         "duplicate field `quantity`", 42, "", is(StarsProduct{2})},
        {"negative", R"({"kind":"stars","quantity":-1})",
         "invalid value: integer `-1`, expected u32", 30},
        {"fraction", R"({"kind":"stars","quantity":50.0})",
         "invalid type: floating point `50.0`, expected u32", 32},
        {"in quotes", R"({"kind":"stars","quantity":"50"})",
         "invalid type: string \"50\", expected u32", 32},
        {"beyond 8 bits", R"({"months":256,"kind":"premium"})",
         "invalid value: integer `256`, expected u8", 31},
        {"beyond 32 bits", R"({"kind":"stars","quantity":4294967296})",
         "invalid value: integer `4294967296`, expected u32", 38},
    };
    // Each JSON text must be well formed, since it is also parsed strictly for the value readers,
    // and a failure there stops the rest of the table. For the repeated-key rows only the value
    // readers run the check.
    test::expect_reads(cases);
}

TEST(ProductForms, TagFirstInEveryForm) {
    EXPECT_EQ(write_product_compact(StarsProduct{100}), R"({"kind":"stars","quantity":100})");
    EXPECT_EQ(write_product_compact(PremiumProduct{3}), R"({"kind":"premium","months":3})");
    // The writer is a template on the record type, so the variant is wrapped in Product; a bare
    // PremiumProduct would select another type.
    EXPECT_EQ(core::write_record_pretty(Product{PremiumProduct{12}}),
              "{\n  \"kind\": \"premium\",\n  \"months\": 12\n}");
    // "kind" also sorts before "months" and "quantity", so a tree that keeps its keys sorted still
    // puts the tag first.
    EXPECT_EQ(core::dump_json_compact(product_to_value(StarsProduct{50})),
              R"({"kind":"stars","quantity":50})");
    // Covers the largest value of each field and a zero, which must survive every written form
    // because no narrower range is enforced.
    for (const Product& product : {Product{StarsProduct{4294967295u}}, Product{PremiumProduct{255}},
                                   Product{PremiumProduct{0}}}) {
        test::expect_round_trips(product);
    }
    EXPECT_EQ(read_product_text(R"({"kind":"premium","months":6})").value(),
              Product{PremiumProduct{6}});
    EXPECT_EQ(read_product_value(product_to_value(StarsProduct{75})).value(),
              Product{StarsProduct{75}});
    EXPECT_EQ(product_kind(StarsProduct{1}), ProductKind::Stars);
    EXPECT_EQ(product_kind(PremiumProduct{1}), ProductKind::Premium);
}

// Matching is case-sensitive. The refusal carries the same text as the reader's unknown-kind
// error, but without a line and column, as there is no document to point into.
TEST(ProductKinds, MatchedExactly) {
    EXPECT_EQ(match_product_kind("premium").value(), ProductKind::Premium);
    EXPECT_EQ(match_product_kind("stars").value(), ProductKind::Stars);
    EXPECT_EQ(match_product_kind("Premium").error().message(),
              "unknown variant `Premium`, expected `premium` or `stars`");
}

}  // namespace
}  // namespace zl::autopilot
