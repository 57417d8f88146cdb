#include "ton/phrase.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ton/tests/hex.hpp"

namespace zl::ton {
namespace {

using testing::abandon_times;
using testing::tenant_phrase;

std::string plain(const SecretString& text) {
    return std::string(text.data(), text.size());
}

TEST(NormalizePhrase, CleansWhatTheSellerCopied) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"Abandon,\nABILITY", "abandon ability"},
        // Copied word numbers and list punctuation vanish.
        {"1. abandon 2) ability 3.able", "abandon ability able"},
        {"12 34 !!", ""},
        // A hyphen between letters stays.
        {"well-known", "well-known"},
        {"-abandon-", "abandon"},
        {"\"abandon\" «ability»", "abandon ability"},
        // Every White_Space character separates, runs of them count once.
        {"\tabandon\r\n\v\fability  able\u0085about", "abandon ability able about"},
        {"abandon\u00a0ability\u1680able\u2000about\u200aabove",
         "abandon ability able about above"},
        {"abandon\u2028ability\u2029able\u202fabout\u205fabove\u3000absent",
         "abandon ability able about above absent"},
        // U+200B is not White_Space: it joins the two words into one piece.
        {"abandon\u200bability", "abandon\u200bability"},
        // Only what lies outside the ASCII letters is cut; letters between are lower-cased
        // by the Unicode mapping.
        {"ÀBANDON", "bandon"},
        {"ABÀNDON", "abàndon"},
        {"ABANDON1", "abandon"},
        {"", ""},
        {" \n\t ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plain(normalize_phrase(c.text)), c.expected) << c.text;
}

TEST(PhraseWords, SplitsTheCleanedPhrase) {
    const PhraseWords words = phrase_words("  1. Abandon,\n2. ABILITY  ");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(plain(words[0]), "abandon");
    EXPECT_EQ(plain(words[1]), "ability");
    EXPECT_TRUE(phrase_words(" ,. ").empty());
}

TEST(Bip39Check, ChecksumAndWordCount) {
    const struct {
        std::string phrase;
        bool valid;
    } cases[] = {
        {abandon_times(11, "about"), true},
        // The last word one step either side of the matching checksum.
        {abandon_times(11, "able"), false},
        {abandon_times(11, "above"), false},
        {abandon_times(12, ""), false},
        {abandon_times(14, "address"), true},
        {abandon_times(17, "agent"), true},
        {abandon_times(23, "art"), true},
        {std::string(tenant_phrase), true},
        {"legal winner thank year wave sausage worth useful legal winner thank yellow", true},
        // Word counts next to the allowed ones.
        {abandon_times(10, "about"), false},
        {abandon_times(12, "about"), false},
        {abandon_times(24, "art"), false},
        {abandon_times(11, "About"), true},  // cleaned first
        {abandon_times(11, "abou"), false},
        {abandon_times(10, "well-known about"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_bip39_phrase(phrase_words(c.phrase)), c.valid) << c.phrase;
    }
}

TEST(TonCheck, TwentyFourWordsWhoseStretchedEntropyStartsWithZero) {
    std::string swapped(tenant_phrase);
    swapped.replace(0, std::string("tenant also").size(), "also tenant");
    const struct {
        std::string phrase;
        bool ton;
        bool bip39;
    } cases[] = {
        {std::string(tenant_phrase), true, true},
        {swapped, false, false},
        {abandon_times(23, "art"), false, true},
        {abandon_times(11, "about"), false, true},
        // The valid phrase less its last word, and with one word more.
        {std::string(tenant_phrase.substr(0, tenant_phrase.rfind(' '))), false, false},
        {std::string(tenant_phrase) + " kiss", false, false},
    };
    for (const auto& c : cases) {
        const PhraseWords words = phrase_words(c.phrase);
        EXPECT_EQ(is_ton_phrase(words), c.ton) << c.phrase;
        EXPECT_EQ(is_bip39_phrase(words), c.bip39) << c.phrase;
    }
}

}  // namespace
}  // namespace zl::ton
