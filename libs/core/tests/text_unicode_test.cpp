/*
 * Checks the text helpers with inputs whose results differ from what byte-wise or ASCII-only code
 * would give: letters that change length with case, spaces outside ASCII, scalars beyond the BMP,
 * malformed UTF-8 and legacy charsets. The case and white-space tables run each input through the
 * related functions together, so one row shows how their results differ.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"

namespace zl::core {
namespace {

struct CaseRow {
    const char* input;
    const char* lower;
    const char* upper;
    const char* upper_first;
};

TEST(TextCase, FullMappings) {
    // Case changes can alter the length: "ß" becomes two letters, and "İ" lower-cases to "i" plus
    // a combining dot. In the upper_first column only the first scalar counts, so "1abc" and
    // "«тест»" stay unchanged instead of the first letter being looked for.
    const CaseRow rows[] = {
        {"", "", "", ""},
        {"привет Мир", "привет мир", "ПРИВЕТ МИР", "Привет Мир"},
        {"ßtraße", "ßtraße", "SSTRASSE", "SStraße"},
        {"\u212A", "k", "\u212A", "\u212A"},  // Kelvin sign lower-cases to ASCII k
        {"ёлка", "ёлка", "ЁЛКА", "Ёлка"},
        {"1abc", "1abc", "1ABC", "1abc"},
        {"«тест»", "«тест»", "«ТЕСТ»", "«тест»"},
        {"😀x", "😀x", "😀X", "😀x"},
        {"İ", "i̇", "İ", "İ"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(to_lower(row.input), row.lower) << row.input;
        EXPECT_EQ(to_upper(row.input), row.upper) << row.input;
        EXPECT_EQ(upper_first(row.input), row.upper_first) << row.input;
    }
}

TEST(TextWhiteSpace, TrimAndCollapseUseUnicodeWhiteSpace) {
    struct Row {
        const char* input;
        const char* trimmed;
        const char* collapsed;
    };
    // trim leaves inner spaces as they were, while collapse_white_space also replaces them: two
    // narrow NBSPs between a and b become one ASCII space.
    const Row rows[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"\u00A0 a \u2009", "a", "a"},                // NBSP and thin space
        {"a\u202F\u202Fb", "a\u202F\u202Fb", "a b"},  // narrow NBSP inside
        {"\t1 234\n", "1 234", "1 234"},
        {"\u3000x\u2028y\u3000", "x\u2028y", "x y"},  // ideographic space, line separator
        {"\u200Bz", "\u200Bz", "\u200Bz"},            // zero-width space is not White_Space
    };
    for (const auto& row : rows) {
        EXPECT_EQ(trim(row.input), row.trimmed) << row.input;
        EXPECT_EQ(collapse_white_space(row.input), row.collapsed) << row.input;
    }
}

TEST(TextProperties, ClassifiesScalars) {
    EXPECT_TRUE(is_alphabetic(U'ж'));
    EXPECT_TRUE(is_alphabetic(U'ß'));
    EXPECT_FALSE(is_alphabetic(U'5'));
    EXPECT_TRUE(is_numeric(U'٣'));  // Arabic-Indic digit three
    EXPECT_TRUE(is_numeric(U'½'));
    EXPECT_FALSE(is_numeric(U'x'));
    EXPECT_TRUE(is_white_space(U'\u00A0'));
    EXPECT_FALSE(is_white_space(U'\u200B'));
}

TEST(TextCounting, ScalarsAndUtf16Units) {
    EXPECT_EQ(scalar_count(""), 0u);
    EXPECT_EQ(scalar_count("жук"), 3u);
    EXPECT_EQ(scalar_count("😀a"), 2u);
    // The emoji lies above U+FFFF and takes a surrogate pair, so 2 + 1 units; each letter of "жук"
    // takes two bytes but one unit.
    EXPECT_EQ(utf16_length("😀a"), 3u);
    EXPECT_EQ(utf16_length("жук"), 3u);
}

TEST(TextUtf8, ValidatesSequences) {
    EXPECT_TRUE(is_valid_utf8("обычный текст 😀"));
    EXPECT_FALSE(is_valid_utf8("\xC3\x28"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // encoded surrogate
    EXPECT_FALSE(is_valid_utf8("\xF0\x9F\x98"));  // truncated
}

// ASCII is skipped eight bytes at a time: a sequence is judged alike wherever it falls
// against those words, at the end of the text too.
TEST(TextUtf8, ValidatesSequencesAtEveryOffset) {
    const struct {
        std::string_view bytes;
        bool valid;
    } pieces[] = {{"\xD0\xB6", true},  {"\xF0\x9F\x98\x80", true}, {"\x7F", true},
                  {"\xC3\x28", false}, {"\xED\xA0\x80", false},    {"\xF0\x9F\x98", false},
                  {"\x80", false},     {"\xC0\xAF", false}};
    for (const auto& piece : pieces) {
        // Prefixes of 0 to 17 bytes put the piece at each position within an eight-byte word and
        // past two whole words; the suffixes end the text right at the piece or move its end away
        // by up to nine bytes.
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {0u, 1u, 7u, 8u, 9u}) {
                const std::string text =
                    std::string(before, 'a') + std::string(piece.bytes) + std::string(after, 'b');
                EXPECT_EQ(is_valid_utf8(text), piece.valid) << before << " " << after;
            }
        }
    }
    EXPECT_TRUE(is_valid_utf8(std::string(64, 'x')));
}

TEST(TextCharset, DecodesDeclaredCharsets) {
    EXPECT_EQ(decode_charset("\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251"), "Привет");
    // The same word in other bytes, so the charset name has to decide the result.
    EXPECT_EQ(decode_charset("\xF0\xD2\xC9\xD7\xC5\xD4", "koi8-r"), "Привет");
    EXPECT_EQ(decode_charset("abc", "utf-8"), "abc");
    EXPECT_EQ(decode_charset("abc", "no-such-charset-x"), std::nullopt);
}

}  // namespace
}  // namespace zl::core
