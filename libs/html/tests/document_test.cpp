/*
 * Feeds small HTML strings to the parser and checks the tree, attributes, text and markup read
 * back from it. Markup enters through Document::parse for a full page or Document::parse_fragment
 * for loose content; by_id or a compiled selector then picks an Element, and its accessors are
 * compared with literal values. The tree-shape cases instead go through body_dump, which turns the
 * document into indented text, while parse_only yields just a count of top-level nodes. The tests
 * share no mutable state, and they read Elements while the Document that holds the tree is still
 * in scope.
 */
#include "html/document.hpp"

#include "html/parse_only.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace zl::html {
namespace {

using test::Ids;

// Builds an id selector, so "b1" becomes "#b1", and takes the first match in the document. The id
// is pasted in unescaped, so it has to be valid as written after the "#". Tests that depend on the
// element being there assert it or compare it with a known one.
Element by_id(const Document& doc, const char* id) {
    return select_first(doc, compile_selector(std::string("#") + id));
}

TEST(DocumentTest, AttributesComeInSourceOrderAndDecoded) {
    const auto doc = Document::parse(
        R"(<div id="d" data-z="1" CLASS="a b" data-a="x &amp; y&nbsp;z" data-z="dup" hidden></div>)");
    const Element d = by_id(doc, "d");
    // Stops the test here if the lookup found nothing, before the attributes of an empty Element
    // are read.
    ASSERT_TRUE(d);
    std::vector<std::pair<std::string, std::string>> attrs;
    for (const Attribute a : d.attributes()) attrs.emplace_back(a.name, a.value);
    // The entity in data-a decodes to a plain ampersand and &nbsp; to U+00A0, not to an ordinary
    // space. An attribute without a value is kept, with an empty string.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"id", "d"}, {"data-z", "1"}, {"class", "a b"}, {"data-a", "x & y\u00A0z"}, {"hidden", ""}};
    EXPECT_EQ(attrs, expected);  // names lower-cased, the repeated data-z dropped
    // A valueless attribute gives an empty string and an absent one gives nullopt, so callers can
    // tell "present but empty" from "not there".
    EXPECT_EQ(d.attr("hidden"), "");
    EXPECT_EQ(d.attr("missing"), std::nullopt);
    EXPECT_TRUE(d.has_attr("data-a"));
}

TEST(DocumentTest, ChildrenAndChildElements) {
    const auto doc =
        Document::parse(R"(<div id="d">a<b id="b1">x</b><!--c--><i id="i1"></i>z</div>)");
    const Element d = by_id(doc, "d");
    // The div holds five nodes: text a, element b1, comment c, element i1, text z. The indexes 0
    // to 4 used below refer to this order, in which text and comments count as children too.
    std::vector<NodeKind> kinds;
    for (const Node n : d.children()) kinds.push_back(n.kind());
    EXPECT_EQ(kinds, (std::vector<NodeKind>{NodeKind::Text, NodeKind::Element, NodeKind::Comment,
                                            NodeKind::Element, NodeKind::Text}));
    EXPECT_EQ(d.children()[0].text(), "a");
    EXPECT_EQ(d.children()[2].text(), "c");
    EXPECT_EQ(d.children()[1].as_element(), by_id(doc, "b1"));
    // A text node converts to an Element that tests false, so as_element doubles as a check of the
    // node's kind.
    EXPECT_FALSE(d.children()[0].as_element());
    EXPECT_EQ(d.children()[4].parent(), d);

    Ids children;
    // An element without an id would show up as "?" and fail the comparison instead of being
    // silently skipped.
    for (const Element e : d.child_elements()) children.emplace_back(e.attr("id").value_or("?"));
    EXPECT_EQ(children, (Ids{"b1", "i1"}));
    EXPECT_TRUE(by_id(doc, "i1").children().empty());
    // Iterating an element with no child elements must end at once, so begin has to equal end.
    EXPECT_EQ(by_id(doc, "i1").child_elements().begin(), by_id(doc, "i1").child_elements().end());
}

TEST(DocumentTest, AncestorsByTagAndClass) {
    // The nesting is form f, div g, div lf, span s, input in. Both g and s carry form-group, which
    // lets the checks below tell the nearest match from a farther one and the element itself from
    // its ancestors.
    const auto doc = Document::parse(R"(
        <form id="f"><div id="g" class="form-group"><div id="lf" class="Lot-Field x">
        <span id="s" class="form-group"><input id="in"></span></div></div></form>)");
    const Element in = by_id(doc, "in");
    const Element s = by_id(doc, "s");
    EXPECT_EQ(in.ancestor("form"), by_id(doc, "f"));
    // The search leaves out the starting element: f is itself a form but has no form above it.
    EXPECT_FALSE(by_id(doc, "f").ancestor("form"));
    // Both lf and g are div ancestors of the input; the nearer one wins.
    EXPECT_EQ(in.ancestor("div"), by_id(doc, "lf"));

    EXPECT_EQ(s.ancestor_with_class("form-group"), by_id(doc, "g"));  // starts at the parent
    EXPECT_EQ(s.closest_with_class("form-group"), s);                 // starts at the element
    EXPECT_EQ(in.closest_with_class("form-group"), s);
    // Class comparison is case-sensitive by default, so "lot-field" misses "Lot-Field" until the
    // insensitive mode is passed.
    EXPECT_FALSE(in.ancestor_with_class("lot-field"));
    EXPECT_EQ(in.ancestor_with_class("lot-field", CaseSensitivity::AsciiInsensitive),
              by_id(doc, "lf"));
    EXPECT_FALSE(in.closest_with_class("missing"));
    // The class attribute is matched by whole tokens: "x" is the second token of "Lot-Field x",
    // while "lot" is just part of the first.
    EXPECT_TRUE(by_id(doc, "lf").has_class("x"));
    EXPECT_FALSE(by_id(doc, "lf").has_class("lot"));
}

TEST(DocumentTest, NamesOfKnownAndUnknownTags) {
    const auto doc = Document::parse(R"(<DIV id="d"><My-Widget id="w"></My-Widget></DIV>)");
    EXPECT_EQ(by_id(doc, "d").name(), "div");
    EXPECT_TRUE(by_id(doc, "d").is("div"));
    EXPECT_EQ(by_id(doc, "w").name(), "my-widget");
    EXPECT_TRUE(by_id(doc, "w").is("my-widget"));
    EXPECT_FALSE(by_id(doc, "w").is("div"));
    EXPECT_EQ(doc.root().name(), "html");
    // The document node sits above the root but is not an element, so the root's parent Element is
    // empty.
    EXPECT_FALSE(doc.root().parent());
    EXPECT_EQ(doc.node().kind(), NodeKind::Document);
}

TEST(DocumentTest, FragmentNodesAreChildrenOfTheRoot) {
    // Fragment parsing still supplies an html root, but no body, so the text, the b and the div
    // hang directly from the root: three children.
    const auto doc = Document::parse_fragment(R"(text <b id="b">x</b><div id="d">y</div>)");
    const Element root = doc.root();
    EXPECT_EQ(root.name(), "html");
    ASSERT_EQ(root.children().size(), 3u);
    EXPECT_EQ(root.children()[0].text(), "text ");
    EXPECT_EQ(root.children()[1].as_element(), by_id(doc, "b"));
    EXPECT_FALSE(select_first(doc, compile_selector("body")));
    // Raw text joins the text nodes as they are, "text " + "x" + "y", and puts no break before the
    // div.
    EXPECT_EQ(element_raw_text(root), "text xy");
}

TEST(DocumentTest, InnerHtmlSerializesAsBrowsersDo) {
    // Pairs of input and expected serialization. A double quote stays as it is in text but becomes
    // &quot; in an attribute, script content is written without escaping, void elements get no end
    // tag, and elements the parser adds, such as tbody and tr, appear in the output.
    const struct {
        const char* html;
        const char* inner;
    } cases[] = {
        {"a<br>b<br/>c", "a<br>b<br>c"},
        {"&lt;br&gt; &amp; &nbsp;\"q\"", "&lt;br&gt; &amp; &nbsp;\"q\""},
        {R"(<a href='/x?a=1&amp;b="2"' title="<&nbsp;>">t</a>)",
         R"(<a href="/x?a=1&amp;b=&quot;2&quot;" title="&lt;&nbsp;&gt;">t</a>)"},
        {"<IMG SRC=x alt>", R"(<img src="x" alt="">)"},
        {"<p>x<!-- note --></p>", "<p>x<!-- note --></p>"},
        {"<script>if (a<b) x=\"&amp;\"</script>", "<script>if (a<b) x=\"&amp;\"</script>"},
        {"<svg><foreignObject></foreignObject><a xlink:href=\"u\"></a></svg>",
         "<svg><foreignObject></foreignObject><a xlink:href=\"u\"></a></svg>"},
        {"<My-Tag>x</My-Tag>", "<my-tag>x</my-tag>"},
        {"<p>open", "<p>open</p>"},
        {"<table><td>x</table>", "<table><tbody><tr><td>x</td></tr></tbody></table>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        // Parsed as a fragment so that the root's inner markup is the case itself, with no head or
        // body around it.
        const auto doc = Document::parse_fragment(c.html);
        EXPECT_EQ(doc.root().inner_html(), c.inner);
    }
}

TEST(DocumentTest, OuterHtmlIncludesTheElement) {
    const auto doc = Document::parse(R"(<div id="d" class="a"><span>x</span></div>)");
    EXPECT_EQ(by_id(doc, "d").outer_html(), R"(<div id="d" class="a"><span>x</span></div>)");
    EXPECT_EQ(by_id(doc, "d").inner_html(), "<span>x</span>");
}

// The parser's memory comes in blocks sized from the page: a tiny fragment, one text far
// larger than a block, and many small nodes over many blocks all keep what they read.
TEST(DocumentTest, TreesOfAnySizeKeepTheirContent) {
    // Kept alive through the whole test, so that it can be read again after the larger trees have
    // been built.
    const Document tiny = Document::parse_fragment("x");
    EXPECT_EQ(element_text(tiny.root()), "x");

    // 3 * 1024 * 1024 gives 3,145,728 bytes in a single text node. The short element after it
    // checks that parsing carries on correctly past the large one.
    const std::string long_text(3 * 1024 * 1024, 'z');
    const Document long_doc = Document::parse("<p id=p>" + long_text + "</p><b id=b>y</b>");
    EXPECT_EQ(element_text(by_id(long_doc, "p")), long_text);
    EXPECT_EQ(element_text(by_id(long_doc, "b")), "y");

    std::string many;
    constexpr int rows = 20000;
    for (int i = 0; i < rows; ++i) {
        // For i = 7 this adds a link with classes "row r7", data-n "7" and the text "т7". The
        // number appears in three places, so a mixed-up node shows, and the letter is not ASCII,
        // so multi-byte text is covered too.
        many += "<a class=\"row r" + std::to_string(i) + "\" data-n=\"" + std::to_string(i) +
                "\">т" + std::to_string(i) + "</a>";
    }
    const Document many_doc = Document::parse(many);
    const auto links = select(many_doc, compile_selector("a.row"));
    // Has to hold before the loop below, which indexes links up to rows - 1.
    ASSERT_EQ(links.size(), static_cast<std::size_t>(rows));
    for (const int i : {0, 1, 4095, 12345, rows - 1}) {
        const Element a = links[static_cast<std::size_t>(i)];
        EXPECT_EQ(a.attr("data-n"), std::to_string(i));
        EXPECT_TRUE(a.has_class("r" + std::to_string(i)));
        EXPECT_EQ(element_text(a), "т" + std::to_string(i));
    }
    // Each tree is its own: the first is untouched by those parsed after it.
    EXPECT_EQ(element_text(tiny.root()), "x");
}

TEST(DocumentTest, DocumentsMoveWithTheirTree) {
    auto doc = Document::parse(R"(<p id="p">x</p>)");
    // Taken before the move on purpose: the handle must still equal a fresh lookup in the moved
    // document and still read its text, so moving a Document must leave its nodes where they are.
    const Element p = by_id(doc, "p");
    Document moved = std::move(doc);
    EXPECT_EQ(by_id(moved, "p"), p);
    EXPECT_EQ(element_text(p), "x");
}

}  // namespace
}  // namespace zl::html

namespace zl::html {
namespace {

// Malformed foreign content inside tables used to trip an assertion in gumbo and abort
// the whole program; such pages must parse like any other.
// The parse alone gives the document node's children: comments before the root, then it.
TEST(DocumentTest, ParseOnlyBuildsTheWholeTree) {
    // Empty input still gets an html root, hence 1 and not 0. In the last case two comments plus
    // the root make 3.
    EXPECT_EQ(parse_only(""), 1u);
    EXPECT_EQ(parse_only("<p>x"), 1u);
    EXPECT_EQ(parse_only("<!--a--><!--b--><p>x"), 3u);
}

TEST(DocumentTest, ForeignContentInTablesDoesNotAbort) {
    const char* pages[] = {
        "<table><svg><foreignObject><![CDATA[z]]>text",
        "<table><svg><td><foreignObject><select><option selected></table>",
        "<table><math><annotation-xml encoding='text/html'><![CDATA[z]]>text",
        "<TABLE><SVG/><Math>x</mATH><p id=after>ok</p>",
    };
    // Sends the same markup through the page parse, the fragment parse and the bare parse. The
    // page text is streamed into the messages because no trace is set here.
    for (const char* page : pages) {
        const Document doc = Document::parse(page);
        EXPECT_TRUE(doc.root()) << page;
        const Document fragment = Document::parse_fragment(page);
        EXPECT_TRUE(fragment.root()) << page;
        // The benchmarks' bare parse goes the same way.
        EXPECT_EQ(parse_only(page), 1u) << page;
    }
    const Document doc = Document::parse("<div><svg class=icon></svg><p id=p>text</p></div>");
    // The child combinator proves that the closed svg did not swallow the paragraph: p must sit
    // directly under the div.
    const auto p = select_first(doc, compile_selector("div > p#p"));
    ASSERT_TRUE(p);
    EXPECT_EQ(element_text(p), "text");
}

}  // namespace
}  // namespace zl::html

#include "reference/tree_dump.hpp"

namespace zl::html {
namespace {

// One input with its expected tree, labelled by name in failure messages.
struct TreeCase {
    const char* name;
    // A string_view with its own length, because one case holds a NUL byte that would cut a C
    // string short: that literal is passed with its full 18 bytes.
    std::string_view html;
    const char* body;  // the dump of body's children, as the HTML standard builds them
};

// Returns the part of the dump below the body line, where body's children are indented by four
// spaces. If no plain body line is found, the whole dump comes back, so the comparison fails with
// the full tree in view.
std::string body_dump(const Document& doc) {
    const std::string all = reference::dump_tree(doc);
    const std::size_t at = all.find("  <body>\n");
    // 9 is the length of the searched line: two spaces, the six characters of the tag and the
    // newline.
    return at == std::string::npos ? all : all.substr(at + 9);
}

// What the HTML standard's tree construction gives for pages that parsers get wrong.
TEST(DocumentTest, TrickyPagesGiveTheStandardsTree) {
    // In the foster parenting case, the b and its x may not stay inside the table, so they land
    // before it. In the entities case, "&ampb" stays literal in the attribute because a letter
    // follows the unfinished reference, while "&notit;" in text becomes the not sign followed by
    // "it;".
    const TreeCase cases[] = {
        {"svg in a row beside a table",
         "<div class=row><svg class=icon viewBox='0 0 8 8'/><span class=price>5</span></div><table></table>",
         "    <div class=\"row\">\n      <svg class=\"icon\" viewBox=\"0 0 8 8\">\n      <span class=\"price\">\n        \"5\"\n    <table>\n"},
        {"foster parenting", "<table><b>x<tr><td>y</table>",
         "    <b>\n      \"x\"\n    <table>\n      <tbody>\n        <tr>\n          <td>\n            \"y\"\n"},
        {"misnested formatting", "<p><b>1<i>2</b>3</i>4</p>",
         "    <p>\n      <b>\n        \"1\"\n        <i>\n          \"2\"\n      <i>\n        \"3\"\n      \"4\"\n"},
        {"repeated valueless attributes",
         "<input disabled disabled checked><option selected selected data-id=7>",
         "    <input disabled=\"\" checked=\"\">\n    <option selected=\"\" data-id=\"7\">\n"},
        {"svg names in html", "<div><clippath>x</clippath></div>",
         "    <div>\n      <clippath>\n        \"x\"\n"},
        {"foreign attributes", "<svg><a xlink:href='#q' xml:lang=ru></a></svg>",
         "    <svg>\n      <a xlink:href=\"#q\" xml:lang=\"ru\">\n"},
        {"foreign content inside a table",
         "<table><svg><foreignObject><p>t</p></foreignObject></svg></table>",
         "    <svg>\n      <foreignobject>\n        <p>\n          \"t\"\n    <table>\n"},
        {"template", "<p>x</p><template><td>z</td></template>",
         "    <p>\n      \"x\"\n    <template>\n      <td>\n        \"z\"\n"},
        {"stray end tags", "</div><p>a</span>b</p></p>", "    <p>\n      \"ab\"\n    <p>\n"},
        {"entities", "<p title='a&ampb&amp;c'>&lt;&gt&copy x&#99999999;&notit;</p>",
         "    <p title=\"a&ampb&c\">\n      \"<>\xC2\xA9 x\xEF\xBF\xBD\xC2\xACit;\"\n"},
        {"invalid UTF-8", "<p a=\"\xFF\">\xC3\x28\xE2\x82</p>",
         "    <p a=\"\xEF\xBF\xBD\">\n      \"\xEF\xBF\xBD(\xEF\xBF\xBD\"\n"},
        {"a comment and a NUL", std::string_view("<p>a\0b<!--c--></p>", 18),
         "    <p>\n      \"ab\"\n      <!--c-->\n"},
    };
    // gumbo, the tests' reference, runs repeated valueless attributes into one name.
    const reference::NotCompared gumbo_gets_these_wrong;
    for (const TreeCase& c : cases) {
        EXPECT_EQ(body_dump(Document::parse(c.html)), c.body) << c.name;
    }
}

TEST(DocumentTest, TheDoctypeIsNoElementAndForeignAttributesAnswerToTheirNames) {
    const Document doc =
        Document::parse("<!DOCTYPE html><svg><a xlink:href='#q'/></svg><table></table>");
    ASSERT_TRUE(doc.root());
    EXPECT_EQ(doc.root().name(), "html");
    const Element a = select_first(doc, compile_selector("svg a"));
    ASSERT_TRUE(a);
    // The attribute is found under its prefixed name as written in the source; "-" stands in for a
    // missing one, so a failure prints a readable value.
    EXPECT_EQ(a.attr("xlink:href").value_or("-"), "#q");
    const Document row = Document::parse(
        "<div class=row><svg class=icon viewBox='0 0 8 8'/><span class=price>5</span></div><table>");
    // The svg closes itself with "/>", so the span must be the row's direct child and not a
    // descendant of the svg, even with an unclosed table following.
    const Element price = select_first(row, compile_selector("div.row > span.price"));
    ASSERT_TRUE(price);
    EXPECT_EQ(element_text(price), "5");
}

}  // namespace
}  // namespace zl::html
