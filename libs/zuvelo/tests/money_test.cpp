/*
 * Checks the readers that turn marketplace text and JSON into amounts, numbers, ids and methods,
 * and the writers that turn amounts back into text. The table tests loop over rows of input and
 * expected result. SCOPED_TRACE names the row in a failure, and EXPECT_EQ lets the remaining rows
 * run. Refused input is expected as std::nullopt, or as an empty string or list, not as an
 * exception. Doubles are compared exactly, so an expected literal must be the very double the
 * reader produces.
 */
#include "zuvelo/money.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace zl::market {
namespace {

// One row of the parse_money table; an empty `expected` means the text must be refused.
struct MoneyCase {
    const char* text;
    std::optional<Money> expected;
};

// The digits come from the whole text, not just from those beside the sign: "12 € или 3 $" runs
// together as 123, and in "1 шт, 10 ₽" the comma turns into a point, giving 1.1. Two rows with two
// signs fix the order of the sign tests: "₽" is found before "$", and "$" before "€", wherever
// they stand in the text.
TEST(ParseMoneyTest, Table) {
    const MoneyCase cases[] = {
        {"1\u00A0234,56 ₽", Money{1234.56, "₽"}},
        {"1 234,50 ₽", Money{1234.5, "₽"}},
        {"1\u2009234\u202F50 ₽", Money{123450, "₽"}},  // thin spaces are dropped like any space
        {"$12.5", Money{12.5, "$"}},
        {"\u2212300 ₽", Money{-300, "₽"}},
        {"300 \u2212 ₽", Money{-300, "₽"}},  // U+2212 counts anywhere
        {"  -5 €", Money{-5, "€"}},
        {"\u00A0-5 €", Money{-5, "€"}},
        {"₽ -5", Money{5, "₽"}},        // a hyphen later in the text is ignored
        {"\u2013 5 ₽", Money{5, "₽"}},  // an en dash is no minus
        {"5 ¤", Money{5, "₽"}},
        {"12 € или 3 $", Money{123, "$"}},  // "$" is tested before "€"
        {"1 ₽ и 2 $", Money{12, "₽"}},
        {"1,5 $", Money{1.5, "$"}},
        {"1 шт, 10 ₽", Money{1.1, "₽"}},
        {".5 €", Money{0.5, "€"}},
        {"5. €", Money{5, "€"}},
        {"1,234.56 $", std::nullopt},  // the comma becomes a second point
        {"₽", std::nullopt},
        {". ₽", std::nullopt},
        {"12 ₸", std::nullopt},
        {"", std::nullopt},
        {"бесплатно", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_money(c.text), c.expected);
    }
}

// Unlike parse_money, this reader drops a leading minus, so "-7" gives 7. A comma becomes a point:
// "1 234,5" reads as 1234.5, while a lone "," is left as a point without digits and is refused.
TEST(ParseNumberTextTest, Table) {
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1 234,5", 1234.5},     {"-7", 7},
        {"12,5 ₽", 12.5},      {"007", 7},
        {"", std::nullopt},      {"abc", std::nullopt},
        {"1.2.3", std::nullopt}, {",", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_number_text(c.text), c.expected);
    }
}

// The decimal point is dropped along with everything else, so "4.8" becomes "48"; the result suits
// counts, not fractions.
TEST(DigitsOfTest, KeepsOnlyAsciiDigits) {
    EXPECT_EQ(digits_of("4.8"), "48");
    EXPECT_EQ(digits_of("1 234 отзыва"), "1234");
    EXPECT_EQ(digits_of("٣ нет"), "");  // Arabic-Indic digits are not ASCII
    EXPECT_EQ(digits_of(""), "");
}

// Here the comma separates items and is no decimal mark, so "1,5" is two factors. Unusable items
// are skipped without failing the list: text, zero, negatives, nan, inf, and 1e400, which
// overflows to infinity. The remaining factors keep their order.
TEST(ParseFactorListTest, Table) {
    const struct {
        const char* text;
        std::vector<double> expected;
    } cases[] = {
        {"", {}},
        {"1.05, 0, abc, 1.1", {1.05, 1.1}},
        {"1,5", {1, 5}},
        {"-1, inf, 2", {2}},
        {" 2e1 ,+3, nan, 1e400", {20, 3}},
        {"\u00A01.5\u00A0", {1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_factor_list(c.text), c.expected);
    }
}

// The expected fields are name, price, currency sign, position and whole unit text. The name keeps
// its outer spaces while the unit is trimmed. A unit without a known sign, such as "руб.", stands
// in for the sign too. The position must be an integer that fits 64 signed bits:
// 9223372036854775807 is kept, one more gives 0, and so does 2.0.
TEST(ParseCalcMethodTest, Table) {
    using nlohmann::json;
    const struct {
        const char* entry;
        std::optional<CalcMethod> expected;
    } cases[] = {
        {R"({"name":"Карта","price":"1 050,5","unit":"₽","pos":2})",
         CalcMethod{"Карта", 1050.5, "₽", 2, "₽"}},
        {R"({"name":" Card ","price":12,"unit":" руб. "})",
         CalcMethod{" Card ", 12, "руб.", 0, "руб."}},
        {R"({"name":"a","price":-3,"unit":"$","sort":-4})", CalcMethod{"a", -3, "$", -4, "$"}},
        {R"({"name":"a","price":1.25,"unit":"€","pos":"3","sort":5})",
         CalcMethod{"a", 1.25, "€", 0, "€"}},  // a "pos" that is no integer wins over "sort"
        {R"({"name":"a","price":1,"unit":"x","pos":2.0})", CalcMethod{"a", 1, "x", 0, "x"}},
        {R"({"name":"a","price":1,"unit":"x","pos":9223372036854775807})",
         CalcMethod{"a", 1, "x", 9223372036854775807, "x"}},
        {R"({"name":"a","price":1,"unit":"x","pos":9223372036854775808})",
         CalcMethod{"a", 1, "x", 0, "x"}},
        {R"({"name":"a","price":1,"unit":"x","sort":7})", CalcMethod{"a", 1, "x", 7, "x"}},
        // The unit text is kept whole beside the sign read from it.
        {R"({"name":"a","price":1,"unit":" ₽ за шт. "})",
         CalcMethod{"a", 1, "₽", 0, "₽ за шт."}},
        {R"({"name":"a","price":"x","unit":"₽"})", std::nullopt},
        {R"({"name":"a","price":true,"unit":"₽"})", std::nullopt},
        {R"({"name":"a","unit":"₽"})", std::nullopt},
        {R"({"name":"a","price":1})", std::nullopt},
        {R"({"name":"a","price":1,"unit":5})", std::nullopt},
        {R"({"name":null,"price":1,"unit":"₽"})", std::nullopt},
        {R"({"price":1,"unit":"₽"})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // json::parse throws on malformed text, so each entry has to be valid JSON; the refused
        // rows differ in shape or type only.
        EXPECT_EQ(parse_calc_method(json::parse(c.entry)), c.expected);
    }
}

// Flooring works on the stored double. 19.99 * 100 comes out as 1998.9999999999998, so the floor
// is 1998 and the text "19.98"; adding 0.0049 first lifts it to 1999. Negative amounts move away
// from zero: -123.4 cents floor to -124, hence "-1.24". Trailing zeros are not written.
TEST(FormatPriceTest, FloorsToCentsWithoutTolerance) {
    const struct {
        double x;
        const char* expected;
    } cases[] = {
        {100, "100"},       {10.5, "10.5"},   {99.999, "99.99"},          {0.001, "0"},
        {-1.234, "-1.24"},  {19.99, "19.98"}, {19.99 + 0.0049, "19.99"},  {1.15, "1.14"},
        {1234.5, "1234.5"}, {0, "0"},         {1e15, "1000000000000000"}, {0.1, "0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(format_price(c.x), c.expected);
    }
}

// This writer rounds to the nearest cent where format_price floors: 1500.006 becomes 1500,01 and
// 1500.004 becomes 1500 with no fraction. Cents are written with two digits or left out when zero.
// The minus is U+2212, and -0.001, which rounds to zero, gets none. An empty unit leaves no
// trailing space.
TEST(FormatMoneyRuTest, WritesAmountsAsTheInterfaceDoes) {
    // "~" stands for the no-break space between groups and before the unit.
    const struct {
        double x;
        const char* unit;
        const char* expected;
    } cases[] = {
        {1500.5, "₽", "1~500,50~₽"},
        {1455.49, "₽", "1~455,49~₽"},
        {1000, "₽", "1~000~₽"},
        {999.99, "$", "999,99~$"},
        {10.1, "€", "10,10~€"},
        {0.5, "₽", "0,50~₽"},
        {0, "₽", "0~₽"},
        {1234567.891, "₽", "1~234~567,89~₽"},
        {1500.004, "₽", "1~500~₽"},
        {1500.006, "₽", "1~500,01~₽"},
        {-89.6, "₽", "−89,60~₽"},
        {-0.001, "₽", "0~₽"},
        {12, "", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        std::string want;
        // Going byte by byte is enough: the bytes of multi-byte UTF-8 characters are all above
        // 0x7F, so none of them can equal "~", and "₽" and "−" are copied whole.
        for (const char* p = c.expected; *p; ++p)
            want += *p == '~' ? std::string("\u00A0") : std::string(1, *p);
        EXPECT_EQ(format_money_ru(c.x, c.unit), want);
    }
}

// The id is the run of ASCII letters and digits right after the first "#", so "#ABC123," ends at
// the comma. In "##5" the first "#" is followed by another "#", which leaves an empty id and so
// none.
TEST(FindHashIdTest, Table) {
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"Оплата заказа #ABC123, спасибо", "ABC123"},
        {"#A1b2", "A1b2"},
        {"# 12 и #34", std::nullopt},  // later "#" are not tried
        {"#Заказ", std::nullopt},
        {"текст#", std::nullopt},
        {"без номера", std::nullopt},
        {"##5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(find_hash_id(c.text), c.expected);
    }
}

// The whole text must fit the grammar: spaces, a decimal comma, hex and digit grouping are
// refused. A number out of range is no error, though: 1e400 gives infinity and 1e-400 gives 0, so
// a caller that needs a finite value has to check for it.
TEST(ParseDecimalTest, OrdinaryGrammar) {
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1.5", 1.5},
        {"+2", 2},
        {"-2.5e3", -2500},
        {".5", 0.5},
        {"5.", 5},
        {"1E+2", 100},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"1e-400", 0},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
        {"", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"1e", std::nullopt},
        {" 1", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"1 000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_decimal(c.text), c.expected);
    }
    // NaN compares unequal even to itself, so it cannot be a row of the table above.
    const auto nan = parse_decimal("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// One leading plus is allowed and a minus is not, even before a digit. The largest 64-bit value is
// accepted, and one more is refused instead of wrapping to 0.
TEST(ParseUnsignedTest, PlusThenDigitsWithinRange) {
    EXPECT_EQ(parse_u64("+15"), 15u);
    EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
    for (const char* bad : {"", "+", "-", "-1", "1a", " 1", "++1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_u64(bad), std::nullopt);
    }
    // The 32-bit reader has its own limit: 4294967296 is refused, where a plain narrowing cast
    // would give 0.
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
}

}  // namespace
}  // namespace zl::market
