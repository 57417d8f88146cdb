// The sales export's own rules, case by case: dates, the id in the order's answer, file
// names and the row count.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/money/export_rules.hpp"

namespace zl::app {
namespace {

using market::MarketError;

// The check is one of shape: after trimming, the text is empty or four digits, a dash, two digits,
// a dash and two digits, all ASCII. That is why 2026-13-45 passes while 2026-1-31, with nine
// characters, does not.
TEST(ExportDates, TrimmedEmptyOrTenCharacters) {
    struct Case {
        std::string text;
        std::optional<std::string> accepted;  // none: refused
    };
    // An accepted empty string and a missing value differ here: blank input succeeds with "",
    // while a refused date has no accepted text at all.
    const std::vector<Case> cases = {
        {"2026-01-31", "2026-01-31"},
        {" \t2026-01-01\u00a0 ", "2026-01-01"},  // Unicode white space trimmed too
        {"", ""},
        {"   ", ""},
        {"2026-13-45", "2026-13-45"},  // no calendar check
        {"2026/01/31", std::nullopt},
        {"2026-1-31", std::nullopt},
        {"2026-01-1", std::nullopt},
        {"26-01-31", std::nullopt},
        {"2026-01-31T00", std::nullopt},
        {"2026-0a-31", std::nullopt},
        {"2026-01-3١", std::nullopt},  // a digit, but not an ASCII one
        {"2029-09-19", "2029-09-19"},  // every digit from 0 to 9 is one
        {"2018-07-06", "2018-07-06"},
        {"2345-06-78", "2345-06-78"},
        {"2026-01-311", std::nullopt},  // one character too many
        {"2026-01-3", std::nullopt},
        {"2026-01-3/", std::nullopt},  // the characters either side of the digits
        {"2026-01-3:", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto checked = check_export_date(c.text);
        if (c.accepted) {
            // The next line dereferences the result, so a failure must leave the test here rather
            // than carry on.
            ASSERT_TRUE(checked.ok()) << c.text;
            EXPECT_EQ(*checked, *c.accepted) << c.text;
        } else {
            ASSERT_FALSE(checked.ok()) << c.text;
            EXPECT_EQ(checked.error().kind, core::ErrorKind::Invalid);
            EXPECT_EQ(checked.error().message, export_date_error);
        }
    }
}

// The id may hold letters, digits, dashes and underscores. Without a usable one, a msg string that
// is not blank becomes the error word for word, outer spaces included; otherwise the fixed message
// is used. In "?x=1&new=&new=b" the first value is empty, and the b after the second is not taken
// instead.
TEST(ExportId, AfterTheFirstNewUpToTheNextAmpersand) {
    const MarketError not_created = MarketError::other(std::string(export_not_created));
    struct Case {
        const char* answer;
        core::Result<std::string, MarketError> expected;
    };
    const std::vector<Case> cases = {
        {R"({"url":"https://zuvelo.com/exports/?new=abc-1_2&tab=2"})", std::string("abc-1_2")},
        {R"({"url":"/exports/?new=Z9"})", std::string("Z9")},
        {R"({"url":"?new=a&new=b"})", std::string("a")},
        {R"({"url":"?x=1&new=&new=b"})", not_created},
        {R"({"url":"?new=ab.c"})", not_created},
        {R"({"url":"?new=ab%20c"})", not_created},
        {R"({"url":"?new=ab+c","msg":"лимит выгрузок"})", MarketError::other("лимит выгрузок")},
        {R"({"url":"/exports/","msg":"  Подождите  "})", MarketError::other("  Подождите  ")},
        {R"({"url":7,"msg":" \t "})", not_created},
        {R"({"msg":""})", not_created},
        {R"({"msg":12})", not_created},
        {R"({"done":true,"id":"77"})", not_created},
        {R"(["?new=1"])", not_created},
        {R"("?new=1")", not_created},
    };
    for (const auto& c : cases) {
        const auto id = read_export_id(nlohmann::json::parse(c.answer));
        EXPECT_EQ(id.ok(), c.expected.ok()) << c.answer;
        // The values are compared when both sides agree on success or failure. A disagreement is
        // already reported above, and reading the missing side would be invalid.
        if (id.ok() && c.expected.ok()) {
            EXPECT_EQ(*id, *c.expected) << c.answer;
        } else if (!id.ok() && !c.expected.ok()) {
            EXPECT_EQ(id.error(), c.expected.error()) << c.answer;
        }
    }
}

TEST(ExportNames, UnsafeEntryNamesGiveTheUsualName) {
    // The longest name still kept: 255 letters pass unchanged, and one more gives the usual name.
    const std::string longest(255, 'a');
    struct Case {
        std::string entry;
        std::string saved;
    };
    // The entry with a NUL is built with its length, 7, because a plain literal would end at the
    // NUL and test the harmless name "a" instead.
    const std::vector<Case> cases = {
        {"продажи январь.csv", "продажи январь.csv"},
        {longest, longest},
        {longest + "b", "zuvelo_sales.csv"},
        {std::string("a\0b.csv", 7), "zuvelo_sales.csv"},
        {"a\nb.csv", "zuvelo_sales.csv"},
        {"a\x7f.csv", "zuvelo_sales.csv"},
        {"a\u0085.csv", "zuvelo_sales.csv"},  // a control character beyond ASCII
        {"", "zuvelo_sales.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(export_file_name(c.entry), c.saved) << c.entry;
}

// With several dots only the last one counts, so "a.b.csv" keeps "a.b" together before the number.
// A name without a dot gets the number at its end.
TEST(ExportNames, TheNumberGoesBeforeTheLastExtension) {
    EXPECT_EQ(numbered_export_name("zuvelo_sales.csv", 2), "zuvelo_sales (2).csv");
    EXPECT_EQ(numbered_export_name("a.b.csv", 999), "a.b (999).csv");
    EXPECT_EQ(numbered_export_name("report", 3), "report (3)");
}

// A line feed inside quotes does not end a record, and blank lines are not records. In the quoted
// line feed case the four line feeds end three records, since one is inside quotes; less the
// header that is 2. An empty file has no header to subtract and must stay at 0, as the count is
// unsigned.
TEST(ExportRows, RecordsMinusTheHeader) {
    struct Case {
        const char* what;
        std::string csv;
        std::uint64_t rows;
    };
    const std::vector<Case> cases = {
        {"CRLF records", "a;b\r\n1;2\r\n3;4\r\n", 2},
        {"last record without a line feed", "a;b\n1;2\n3;4", 2},
        {"quoted line feed", "a;b\n\"x\ny\";2\n3;4\n", 2},
        {"quoted CRLF", "a;b\r\n\"x\r\ny\";2\r\n", 1},
        {"blank lines", "a;b\n\n1;2\n\r\n\n3;4\n\n", 2},
        {"empty file", "", 0},
        {"header alone", "a;b\n", 0},
        {"header alone without line feed", "a;b", 0},
        {"empty quotes count as content", "a\n\"\"\n", 1},
        {"unclosed quote runs to the end", "a\n\"x\ny\nz", 1},
    };
    // The label is printed instead of the CSV, whose line breaks would make a failure hard to
    // read.
    for (const auto& c : cases) EXPECT_EQ(count_export_rows(c.csv), c.rows) << c.what;
}

}  // namespace
}  // namespace zl::app
