/*
 * Pins down which elements a selector picks and in what order, what a scope admits, which texts
 * are refused, how escapes decode, and how statically held selectors compile and fail. Most tests
 * parse kFixture and compare ids, so an element added there can change several expected lists,
 * above all that of "*". Selector::parse reports a bad text through its result and an error
 * string, while compile_selector throws std::logic_error.
 */
#include "html/selector.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace zl::html {
namespace {

using test::Ids;
using test::ids_of;

// Details here carry cases below: the capital in class "Link", the double space between the badge
// classes, the upper-case type "HIDDEN", and d5, which sits in a span and so is a descendant but
// not a child of d2. Ids must stay unique, since the expected lists tell elements apart by them.
constexpr const char* kFixture = R"(<!DOCTYPE html><html><body>
<div id="top" class="box main">
  <p id="p1" class="lead">one</p>
  <a id="a1" href="/users/5/" data-href="/users/5/" class="Link">x</a>
  <ul id="ul" class="list-inline" data-id="3">
    <li id="li1"><a id="a2" href="/lots/12/">s</a></li>
    <li id="li2" class="hidden"><span id="s1" class="badge  badge-trade">2</span></li>
  </ul>
  <input id="i1" type="HIDDEN" name="continue" value="9">
  <input id="i2" type="text" name="q" disabled>
  <select id="sel" name="method"><option id="o1" value="1" selected>a</option><option id="o2" data-content="x">b</option></select>
  <div id="d2" class="order-desc wide"><div id="d3">t</div><div id="d4" class="text-muted">m</div><span id="sp"><div id="d5">n</div></span></div>
  <my-widget id="w1"></my-widget>
</div>
</body></html>)";

// An empty list means a valid selector that matches nothing; texts that must not parse have their
// own test.
struct Case {
    const char* selector;
    Ids expected;
};

TEST(SelectorTest, FeaturesMatchInDocumentOrder) {
    // An element that several parts of a list match is given once: "a, a[href], #a1" yields a1 a
    // single time. In "div.order-desc > div:not(.text-muted)" d4 falls to its class and d5 to its
    // span parent, which leaves d3.
    const Case cases[] = {
        {"p", {"p1"}},
        {"UL", {"ul"}},
        {"my-widget", {"w1"}},
        {"*",
         {"p1", "a1", "ul", "li1", "a2", "li2", "s1", "i1", "i2", "sel", "o1", "o2", "d2", "d3",
          "d4", "sp", "d5", "w1"}},
        {".lead", {"p1"}},
        {"div.order-desc.wide", {"d2"}},
        {"div.wide.order-desc", {"d2"}},
        {"div.order-desc.other", {}},
        {".badge.badge-trade", {"s1"}},
        {"a.link", {}},  // class names are case-sensitive
        {"#a1", {"a1"}},
        {"#A1", {}},
        {"li#li2.hidden", {"li2"}},
        {"[data-id]", {"ul"}},
        {"[DATA-ID]", {"ul"}},
        {"[name=method]", {"sel"}},
        {"[name=\"method\"]", {"sel"}},
        {"[name='method']", {"sel"}},
        {"[name=Method]", {}},
        {"input[type=hidden]", {"i1"}},  // "type" values ignore ASCII case, as in browsers
        {"input[type=hidden][name=continue]", {"i1"}},
        {"a[href*='/lots/']", {"a2"}},
        {"[data-href*=\"/users/\"]", {"a1"}},
        {"[data-href*='']", {}},
        {"ul li a", {"a2"}},
        {"ul > li > a", {"a2"}},
        {"ul > a", {}},
        {"div > a", {"a1"}},
        {"div   >   a", {"a1"}},
        {"div.order-desc > div:not(.text-muted)", {"d3"}},
        {"div.order-desc div:not(.text-muted)", {"d3", "d5"}},
        {"div.order-desc > div:not([class])", {"d3"}},
        {"input[name]:not([disabled])", {"i1"}},
        {"option:not([selected])", {"o2"}},
        {"li:not(#li1)", {"li2"}},
        {"li:NOT(li)", {}},
        {"span:not(*)", {}},
        {"span.badge, p.lead", {"p1", "s1"}},
        {"a, a[href], #a1", {"a1", "a2"}},
        {"select[name=method] option[data-content]", {"o2"}},
        {"input[name]:not([disabled]), select[name]:not([disabled])", {"i1", "sel"}},
    };
    const auto doc = Document::parse(kFixture);
    std::string error;
    // Results come from below #top, so html, body and #top itself are missing from the "*" list.
    // #top still counts as an ancestor: "div > a" finds a1 through it.
    const Element top = select_first(doc, compile_selector("#top"));
    ASSERT_TRUE(top);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        const auto selector = Selector::parse(c.selector, &error);
        // Must be an ASSERT, as the lines below dereference the selector.
        ASSERT_TRUE(selector) << error;
        EXPECT_EQ(ids_of(select(top, *selector)), c.expected);
        // The first match is first in the document, not in the selector: "span.badge, p.lead"
        // gives p1, though the span is named first.
        const Element first = select_first(top, *selector);
        if (c.expected.empty()) {
            EXPECT_FALSE(first);
        } else {
            EXPECT_EQ(first.attr("id"), c.expected.front());
        }
    }
}

// Only the element a selector finally names has to lie below the scope. For "body > div li > a"
// the a is inside the ul, while the div and body are found by climbing past it.
TEST(SelectorTest, ScopeHoldsDescendantsButCombinatorsLookOutside) {
    const auto doc = Document::parse(kFixture);
    const Element ul = select_first(doc, compile_selector("ul"));
    ASSERT_TRUE(ul);
    const struct {
        const char* selector;
        Ids expected;
    } cases[] = {
        {"li", {"li1", "li2"}},
        {"div li", {"li1", "li2"}},  // the div lies outside the scope
        {"body > div li > a", {"a2"}},
        {"ul li", {"li1", "li2"}},  // the scope itself may be the ancestor
        {"ul", {}},                 // but is never a result
        {"p", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(ids_of(select(ul, compile_selector(c.selector))), c.expected);
    }
}

TEST(SelectorTest, DocumentSelectionIncludesTheRootElement) {
    const auto doc = Document::parse(kFixture);
    // Unlike an element used as scope, which is never its own result, a document also offers its
    // root element.
    EXPECT_EQ(select_first(doc, compile_selector("html")), doc.root());
    EXPECT_EQ(ids_of(select(doc, compile_selector("body > div"))), Ids{"top"});
    EXPECT_EQ(select(doc, compile_selector("*")).front(), doc.root());
    // An empty Element as scope gives no results and is not an error.
    EXPECT_TRUE(select(Element(), compile_selector("p")).empty());
    EXPECT_FALSE(select_first(Element(), compile_selector("p")));
}

TEST(SelectorTest, MatchesTestsOneElement) {
    const auto doc = Document::parse(kFixture);
    const Element li2 = select_first(doc, compile_selector("#li2"));
    EXPECT_TRUE(compile_selector("ul > li.hidden").matches(li2));
    EXPECT_TRUE(compile_selector("div li").matches(li2));
    // p1 is a sibling of the list, not an ancestor of li2, so this must fail even though the page
    // has a p.
    EXPECT_FALSE(compile_selector("p li").matches(li2));
    EXPECT_FALSE(compile_selector("li").matches(Element()));
}

TEST(SelectorTest, MalformedOrUnsupportedTextsDoNotCompile) {
    // Some of these are broken, such as "div >" or ":not(a". Others are valid CSS that this parser
    // does not support, such as ^=, +, :hover or the i flag, and must be refused, not ignored.
    // ".5a" and "[data-id=5]" fail because a CSS identifier cannot start with a digit.
    const char* bad[] = {
        "",
        "   ",
        "div,",
        ",div",
        "a[",
        "a[href",
        "a[href=]",
        "a[href^=x]",
        "a[href$=x]",
        "a[href~=x]",
        "a[href|=x]",
        "a + b",
        "a ~ b",
        ":hover",
        "a::before",
        "div >",
        "> a",
        "a > > b",
        "#",
        ".",
        ".5a",
        "[data-id=5]",
        "[=x]",
        ":not(a b)",
        ":not(.a.b)",
        ":not(a",
        ":not()",
        "a)",
        "[a=\"x]",
        "div!",
        "a[href='x' i]",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Declared anew for each text, so a message left by the one before cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(Selector::parse(text, &error));
        EXPECT_FALSE(error.empty());
        try {
            compile_selector(text);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "compiled";
        } catch (const std::logic_error& e) {
            // rfind from position 0 can match only at the start, so this checks that the message
            // begins with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("static selector", 0), 0u) << e.what();
        }
    }
}

TEST(SelectorTest, EscapesAndQuotedValuesAreDecoded) {
    const auto doc = Document::parse(
        R"(<p id="a" class="x:y" data-v='say "hi"'></p><p id="b" data-v="it's"></p>)");
    // Without the backslash the colon would begin a pseudo-class.
    EXPECT_EQ(ids_of(select(doc, compile_selector(R"(.x\:y)"))), Ids{"a"});
    EXPECT_EQ(ids_of(select(doc, compile_selector(R"([data-v="say \"hi\""])"))), Ids{"a"});
    EXPECT_EQ(ids_of(select(doc, compile_selector(R"([data-v*="it's"])"))), Ids{"b"});
    // A hexadecimal escape: 61 is the code of "a", so this is #a.
    EXPECT_EQ(ids_of(select(doc, compile_selector(R"(#\61)"))), Ids{"a"});
}

TEST(StaticSelectorTest, CompilesOnceAndSharesAcrossThreads) {
    static const StaticSelector selector{"ul > li.hidden"};
    // One slot for each thread. The slots are compared only after the joins, when every thread has
    // stored its address.
    std::atomic<const Selector*> seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        // get() has not been called before the threads start, so the first compilation may be
        // contended. The captured reference is to the array element, which outlives the thread.
        threads.emplace_back([&slot] { slot = &selector.get(); });
    }
    for (auto& t : threads) t.join();
    // Equal addresses show that all the threads were given one compiled object, not equal copies.
    for (const auto& slot : seen) EXPECT_EQ(slot.load(), &selector.get());
    EXPECT_EQ(selector.get().text(), "ul > li.hidden");

    const auto doc = Document::parse(kFixture);
    EXPECT_EQ(ids_of(select(doc, selector)), Ids{"li2"});
}

TEST(StaticSelectorTest, BadTextFailsOnEveryUse) {
    // Construction must succeed even with a bad text; the error comes from get().
    static const StaticSelector broken{"div >"};
    EXPECT_THROW(broken.get(), std::logic_error);
    // The second call shows that a failed compilation does not leave something behind that later
    // passes for a selector.
    EXPECT_THROW(broken.get(), std::logic_error);
}

TEST(StaticSelectorListTest, KeepsItsOrder) {
    static const StaticSelectorList list{"p.lead", "span.badge"};
    const auto compiled = list.get();
    // Stops the test before the indexing below if the size is wrong.
    ASSERT_EQ(compiled.size(), 2u);
    EXPECT_EQ(compiled[0].text(), "p.lead");
    EXPECT_EQ(compiled[1].text(), "span.badge");
}

}  // namespace
}  // namespace zl::html
