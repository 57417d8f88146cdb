#include "html/text.hpp"

#include "html/selector.hpp"

#include <gtest/gtest.h>

namespace zl::html {
namespace {

struct TextCase {
    const char* html;  // the content of <div id="t">
    const char* raw;
    const char* collapsed;
    const char* block;
};

TEST(TextFormsTest, RawCollapsedAndBlock) {
    const TextCase cases[] = {
        // adjacent text nodes are joined without a space
        {"<b>1</b><i>2</i>", "12", "12", "12"},
        // line break, spaces, two no-break spaces, a tab
        {"\n   one&nbsp;&nbsp;two\t", "\n   one\u00A0\u00A0two\t", "one two", "one two"},
        // thin and narrow no-break spaces are White_Space too
        {"1\u2009234\u202F50", "1\u2009234\u202F50", "1 234 50", "1 234 50"},
        {"a<!-- hidden -->b", "ab", "ab", "ab"},
        {"a<br><br><br>b", "ab", "ab", "a\n\nb"},
        {"<p>x</p><p>y</p>", "xy", "xy", "x\ny"},
        {" <p>x</p>", " x", "x", "x"},
        {"<ul><li>a</li><li> b </li></ul>", "a b ", "a b", "a\nb"},
        {"a<div>b</div>c", "abc", "abc", "a\nbc"},
        {"<br><br>a  b<br><br>", "a  b", "a b", "a b"},
        {"a<br> <br>  <br>b<br><br>", "a   b", "a b", "a\n\nb"},
        {"<span> </span><!--x-->", " ", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const auto doc = Document::parse(std::string("<div id=\"t\">") + c.html + "</div>");
        const Element t = select_first(doc, compile_selector("#t"));
        ASSERT_TRUE(t);
        EXPECT_EQ(element_raw_text(t), c.raw);
        EXPECT_EQ(element_text(t), c.collapsed);
        EXPECT_EQ(block_text(t), c.block);
    }
}

TEST(TextFormsTest, TheElementItselfStartsTheBlockWalk) {
    // Entering the div itself adds nothing: the buffer is still empty.
    const auto doc = Document::parse("<div id=t><div>a</div></div>");
    EXPECT_EQ(block_text(select_first(doc, compile_selector("#t"))), "a");
    const auto br = Document::parse("<p>x<br id=b>y</p>");
    EXPECT_EQ(block_text(select_first(br, compile_selector("#b"))), "");
}

TEST(TextFormsTest, NullElementGivesEmptyTexts) {
    EXPECT_EQ(element_raw_text(Element()), "");
    EXPECT_EQ(element_text(Element()), "");
    EXPECT_EQ(block_text(Element()), "");
}

}  // namespace
}  // namespace zl::html
