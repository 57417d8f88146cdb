/*
 * Pins down the cleaning of translated chunks and the letter and punctuation helpers it relies on.
 * The first test runs a table of source, raw and expected texts through the whole chain, so a row
 * can depend on several passes and on their order. The second calls the helpers directly, which
 * shows whether a broken row comes from a helper or from the chain.
 */
#include <gtest/gtest.h>

#include "translator/finish.hpp"
#include "translator/text.hpp"

namespace zl::translator {
namespace {

struct FinishCase {
    // The source gives only its first letter's case and its final mark. That is why many rows use
    // a bare "а": lower case, no mark.
    const char* source;
    const char* raw;
    const char* expected;
};

TEST(FinishTranslation, CleansEntitiesSpacesCaseAndFinalMark) {
    // A row can need several steps. "x quot; AMP; y" loses both names, leaving three spaces that
    // shrink to one, and "wait..." keeps its dots although the source has no final mark.
    const FinishCase cases[] = {
        // final marks follow the source chunk
        {"Привет!", "Hello.", "Hello!"},
        {"Привет", "Hello.", "Hello"},
        {"Привет.", "Hello", "Hello."},
        {"Привет...", "Hello..", "Hello.."},
        {"Привет?", "Hello?", "Hello?"},
        {"Привет…", "Hello", "Hello…"},
        {"Ура!", "", "!"},
        // capital letter only when the source starts with one
        {"Привет", "hello", "Hello"},
        {"привет", "hello", "hello"},
        {"Улица", "ßtraße", "SStraße"},
        {"1) Пункт", "1) item", "1) item"},  // the digit is the first alphanumeric
        // entities
        {"Том и Джерри", "Tom &amp;amp; Jerry", "Tom Jerry"},
        {"Он сказал «да»", "He said &quot;yes&#34; &#39;ok&apos;", "He said \"yes\" 'ok'"},
        {"а", "a &lt;b&gt; &nbsp;c &#8220;d&#8221;", "a b c d"},
        {"а", "x quot; AMP; y", "x y"},
        {"а", "Q&amp;A", "Q&A"},
        // dots, spaces, punctuation, trailing commas
        {"Подожди, ок", "Wait ....  really ,ok ;", "Wait... really,ok"},
        {"а", "one . . . . two", "one... two"},
        {"а", "wait...", "wait..."},
        {"а", "a\t\tb  c", "a\t\tb c"},
        {"а", "  tail ,;, ; ", "tail"},
        {"а", "x : y ! z ?", "x: y! z?"},
    };
    for (const auto& c : cases) {
        // The source and raw text are printed on failure, because all rows share this one line.
        EXPECT_EQ(finish_translation(c.source, c.raw), c.expected) << c.source << " | " << c.raw;
    }
}

TEST(LetterCase, FirstLetterDecides) {
    // Digits and marks before the first letter are passed over here, so the "А" decides.
    // Capitalising differs: there a leading digit ends the search.
    EXPECT_TRUE(starts_with_uppercase("12) «Аккаунт"));
    EXPECT_FALSE(starts_with_uppercase("1) аккаунт"));
    EXPECT_FALSE(starts_with_uppercase("123 !"));
    EXPECT_EQ(capitalize_first("«ёлка»"), "«Ёлка»");
    EXPECT_EQ(capitalize_first("5 items"), "5 items");  // a digit decides first
    EXPECT_EQ(capitalize_first("..."), "...");
    // Trailing spaces and line breaks do not hide the final mark.
    EXPECT_EQ(terminal_punctuation("Да!  \n"), U'!');
    EXPECT_EQ(terminal_punctuation("   "), std::nullopt);
    // Two adjacent matches leave no gap to copy between them, and both must still be replaced.
    EXPECT_EQ(replace_with_char("a&amp;&amp;b", "&amp;", U'&'), "a&&b");
}

}  // namespace
}  // namespace zl::translator
