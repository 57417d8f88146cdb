/*
 * Drives the HTML and text readers of html_text.hpp through tables of short inputs. For the first
 * three tests each row is parsed into a document, first_match picks the element with the id under
 * test, and the reader's optional result is compared with the expected one. The count and section
 * link tests hand their strings over directly. An expected nullopt means the reader has to refuse
 * the input rather than guess a value. SCOPED_TRACE puts the row's input into a failure message,
 * since the rows share one expectation.
 */
#include "zuvelo/html_text.hpp"

#include "html/selector.hpp"

#include <gtest/gtest.h>

namespace zl::market {
namespace {

// Compiles the selector on each call, which is cheap enough for a table. Callers keep the parsed
// document in a named local for as long as they use the element.
html::Element first_match(const html::Document& doc, const char* selector) {
    return html::select_first(doc, html::compile_selector(selector));
}

// Only child elements count: in the second row the loose "text", the heading and the blank div are
// passed over, and the span's "x" wins over the later "y". A br inside the chosen child becomes a
// newline. Loose text beside a heading is no substitute, so that row gives nullopt.
TEST(FirstChildBlockTextTest, SkipsHeadingsAndEmptyChildren) {
    const struct {
        const char* html;
        std::optional<std::string> expected;
    } cases[] = {
        {"<div id=b><h5>Сервер</h5><div>EU<br>West</div></div>", "EU\nWest"},
        {"<div id=b>text<h5>H</h5><div> </div><span>x</span><div>y</div></div>", "x"},
        {"<div id=b><h5>Only heading</h5>loose text</div>", std::nullopt},
        {"<div id=b></div>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const auto doc = html::Document::parse(c.html);
        EXPECT_EQ(first_child_block_text(first_match(doc, "#b")), c.expected);
    }
}

// The number is read up to the first character that is not a digit, so "123&x=1" gives 123; outer
// spaces and a plus sign are accepted, a minus is not. The href is consulted only when data-offer
// is absent, and twenty nines exceed 64 bits, which gives nullopt instead of a wrapped id.
TEST(ElementOfferIdTest, Table) {
    const struct {
        const char* html;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {R"(<a id=r data-offer="123&x=1" href="?id=9">)", 123},
        {R"(<a id=r data-offer=" +77 ">)", 77},
        {R"(<a id=r data-offer="" href="?id=9">)",
         std::nullopt},  // data-offer wins even when empty
        {R"(<a id=r href="lots/offer?id=456">)", 456},
        {R"(<a id=r href="lots/offer?id=456&amp;page=2">)", 456},
        {R"(<a id=r href="?uid=5&amp;id=6">)", 5},  // "uid=" holds the first "id="
        {R"(<a id=r href="?id=7id=8">)", 7},
        {R"(<a id=r href="lots/offer?id=abc">)", std::nullopt},
        {R"(<a id=r href="lots/offer?id=-4">)", std::nullopt},
        {R"(<a id=r href="lots/offer?id=99999999999999999999">)", std::nullopt},
        {R"(<a id=r href="lots/offer">)", std::nullopt},
        {R"(<a id=r>)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const auto doc = html::Document::parse(c.html);
        EXPECT_EQ(element_offer_id(first_match(doc, "#r")), c.expected);
    }
}

// A positive number in data-s wins over the visible text, and " 2e1 " reads as 20. With "0", "x"
// or "-3" there the text decides, so "1&nbsp;234,50" gives 1234.5. The currency comes from the
// unit element: without one there is no price even when data-s is good, "¤" is taken as "₽", and
// "шт" is refused.
TEST(RowPriceTest, Table) {
    const struct {
        const char* html;
        std::optional<Money> expected;
    } cases[] = {
        {R"(<a id=r><div class="tc-price" data-s="150.5">200 <span class="unit">₽</span></div></a>)",
         Money{150.5, "₽"}},
        {R"(<a id=r><div class="tc-price" data-s="0">1&nbsp;234,50 <span class="unit">₽</span></div></a>)",
         Money{1234.5, "₽"}},
        {R"(<a id=r><div class="tc-price" data-s=" 2e1 ">5 <span class="unit">$</span></div></a>)",
         Money{20, "$"}},
        {R"(<a id=r><div class="tc-price" data-s="x">7 $ <span class="unit">€</span></div></a>)",
         Money{7, "€"}},  // the currency of the unit stays
        {R"(<a id=r><div class="tc-price" data-s="-3">4 <span class="unit">¤</span></div></a>)",
         Money{4, "₽"}},
        {R"(<a id=r><div class="tc-price" data-s="150">200 ₽</div></a>)", std::nullopt},
        {R"(<a id=r><div class="tc-price">200 <span class="unit">шт</span></div></a>)",
         std::nullopt},
        {R"(<a id=r><div class="tc-price" data-s="0">— <span class="unit">₽</span></div></a>)",
         std::nullopt},
        {R"(<a id=r><span class="unit">₽</span></a>)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const auto doc = html::Document::parse(c.html);
        EXPECT_EQ(row_price(first_match(doc, "#r")), c.expected);
    }
}

// All digits are joined whatever stands between them, so "4.8 (15)" becomes 4815. The limit is the
// largest 32-bit value: 4294967295 passes, and one more gives nullopt rather than 0.
TEST(CountFromDigitsTest, Table) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"1 234", 1234},
        {"4.8 (15)", 4815},
        {"4294967295", 4294967295u},
        {"", std::nullopt},
        {"нет", std::nullopt},
        {"99999999999", std::nullopt},
        {"4294967296", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(count_from_digits(c.text), c.expected);
    }
}

// A link counts when "lots" or "chips", in lower case, is followed by a number; extra slashes, a
// query or a fragment after it do not matter. "/lots/offer?id=5" is refused because "offer" stands
// where the number should be.
TEST(SectionLinkTest, Table) {
    const struct {
        std::optional<std::string_view> href;
        std::optional<SectionLink> expected;
    } cases[] = {
        {"lots/123/", SectionLink{123, SectionKind::Lots}},
        {"chips/77/?x=1", SectionLink{77, SectionKind::Chips}},
        {"https://m.example/lots/5//#top", SectionLink{5, SectionKind::Lots}},
        {"/lots/+8", SectionLink{8, SectionKind::Lots}},
        {"users/5/", std::nullopt},
        {"lots/abc/", std::nullopt},
        {"/lots/offer?id=5", std::nullopt},
        {"Lots/5/", std::nullopt},
        {"123", std::nullopt},
        {"lots/", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The fallback text is needed for the last row, whose href is absent and so has nothing to
        // print.
        SCOPED_TRACE(c.href.value_or("(none)"));
        EXPECT_EQ(section_link(c.href), c.expected);
    }
}

}  // namespace
}  // namespace zl::market
