// Reading many fields of a listing row in one walk must give what one walk per field gives.
#include "html/selector.hpp"
#include "html/text.hpp"

#include "core/text.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zl::html {
namespace {

constexpr const char* kRows = R"(<!DOCTYPE html><html><body>
<div class="tc-user outer">
  <div class="showcase" id="sc">
    <a class="tc-item" id="r1" data-offer="1" href="/x">
      <b class="note">x</b>
      <div class="tc-price" id="p1" data-s="5"><span class="unit" id="u1">₽</span></div>
      <div class="tc-desc" id="d1"><div class="tc-desc-text" id="t1">one</div></div>
      <span class="pseudo" id="s1" data-href="/users/7/">seller</span>
      <i class="fas" id="f1"></i><i class="fas" id="f2"></i><i class="far" id="f3"></i>
      <div class="tc-price" id="p2"></div>
      <div CLASS="tc-amount" id="am" title="x">3</div>
      <div class="Tc-server" id="sv"></div>
    </a>
  </div>
</div></body></html>)";

std::string id_of(Element e) {
    return e ? std::string(e.attr("id").value_or(e.name())) : std::string("-");
}

TEST(SelectFirstEachTest, GivesWhatSelectFirstGivesForEachSelector) {
    const auto doc = Document::parse(kRows);
    const Element row = select_first(doc, compile_selector("#r1"));
    ASSERT_TRUE(row);
    // More than the sixteen the walk keeps on the stack, and every kind of selector the
    // readers use: descendant combinators that reach outside the row, attribute-only
    // subjects, a repeated selector, ones that match nothing.
    const std::vector<std::string> texts = {
        "div.tc-price", "span.unit",       "div.tc-desc-text", ".tc-user [data-href*='/users/']",
        "i.fas",        "i.far",           "div.tc-amount",    "div.tc-server",
        "[data-href]",  "[class]",         "[class*=desc]",    "#t1",
        "[title=x]",    "div.tc-price",    "div.tc-side",      "a.tc-item",
        "div > span",   "body div.missing"};
    std::vector<Selector> compiled;
    for (const auto& t : texts) compiled.push_back(compile_selector(t));
    std::vector<const Selector*> list;
    for (const auto& s : compiled) list.push_back(&s);
    std::vector<Element> found(list.size());
    select_first_each(row, list, found);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(id_of(found[i]), id_of(select_first(row, compiled[i])));
        EXPECT_EQ(count(row, compiled[i]), select(row, compiled[i]).size());
    }
    // Both forms share the quick tests that skip elements; these pin the answers down.
    const std::vector<std::string> expected = {"p1", "u1", "t1", "s1", "f1", "f3", "am", "-",  "s1",
                                               "b",  "d1", "t1", "am", "p1", "-",  "-",  "u1", "-"};
    std::vector<std::string> got;
    for (const Element e : found) got.push_back(id_of(e));
    EXPECT_EQ(got, expected);  // s1: its div.tc-user lies outside the row; am: written "CLASS"

    const auto [price, unit, none] = select_first_each(row, compiled[0], compiled[1], compiled[14]);
    EXPECT_EQ(id_of(price), "p1");
    EXPECT_EQ(id_of(unit), "u1");
    EXPECT_FALSE(none);
    const auto [nothing] = select_first_each(Element(), compiled[0]);
    EXPECT_FALSE(nothing);
}

TEST(SelectFirstEachTest, LongClassValuesAndReplacedAttributeNames) {
    // A class value longer than the index keeps the length of, and attribute names the
    // parser rewrote (a NUL becomes U+FFFD, or nothing when it is the whole name).
    const std::string long_class(70000, 'x');
    const std::string nul(1, '\0');
    const auto doc = Document::parse("<p id=a class=\"" + long_class + " hit\"></p><p id=b a" +
                                     nul + "b=1></p><p id=c " + nul + "=2></p>");
    const Element a = select_first(doc, compile_selector("p.hit"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a.attr("id"), "a");
    EXPECT_TRUE(a.has_class("hit"));
    const Element b = select_first(doc, compile_selector("#b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b.attr("a\uFFFDb"), "1");
    // A name of a lone NUL comes out empty, though one byte was written.
    const Element c = select_first(doc, compile_selector("#c"));
    ASSERT_TRUE(c);
    for (const Attribute attribute : c.attributes()) {
        EXPECT_EQ(c.attr(attribute.name), attribute.value) << "[" << attribute.name << "]";
    }
}

// Encodes a code point as UTF-8.
std::string utf8(char32_t c) {
    std::string out;
    core::append_utf8(out, c);
    return out;
}

TEST(WhiteSpaceTest, AgreesWithTheUnicodePropertyForEveryCharacter) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string s = utf8(c) + "x";
        ASSERT_EQ(white_space_length(s, 0), core::is_white_space(c) ? s.size() - 1 : 0)
            << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

TEST(WhiteSpaceTest, TrimAndCollapseMatchTheDecodingForms) {
    const std::string all_white =
        "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000";
    const std::vector<std::string> texts = {
        "",
        " ",
        all_white,
        all_white + "a" + all_white + "b" + all_white,
        "\u200B a \u180E",  // zero-width space and the Mongolian separator are not White_Space
        "\u20BD 12\u2212 \u2014",
        "\xE2\x80",    // a cut three-byte character
        "a \xE2\x80",  // at the end, after a space
        "\xC2 a\xFF\xE2\x80\xA0",
        "\x1C\x1D a \x1F",  // separators that are not White_Space
        "Да\u00A0 нет",
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(trim_white_space(t), core::trim(t));
        const auto doc = Document::parse_fragment("<b>" + t + "</b>");
        EXPECT_EQ(element_text(doc.root()),
                  core::collapse_white_space(element_raw_text(doc.root())));
    }
    // A run of white space across text nodes folds into one space.
    const auto doc = Document::parse_fragment("<b>a\u00A0</b><i> </i><s>\u3000b </s>");
    EXPECT_EQ(element_text(doc.root()), "a b");
}

TEST(DocumentTest, BorrowedPagesReadLikeCopiedOnes) {
    const std::string page = "<div id=d><my-card id=c class='x y'>t</my-card></div>";
    const std::string table_page = "<table><tr><td><svg><p id=p>x</p></svg></td></tr></table>";
    for (const auto& text : {page, table_page}) {
        SCOPED_TRACE(text);
        const auto copied = Document::parse(text);
        const auto borrowed = Document::parse_borrowed(text);
        EXPECT_EQ(copied.root().outer_html(), borrowed.root().outer_html());
        const auto all = compile_selector("*");
        EXPECT_EQ(test::ids_of(select(copied, all)), test::ids_of(select(borrowed, all)));
    }
    const auto doc = Document::parse_borrowed(page);
    EXPECT_EQ(select_first(doc, compile_selector("my-card.y")).name(), "my-card");
}

}  // namespace
}  // namespace zl::html
