// The HTML parser and the selector engine. The input's first line is a selector, the
// rest a page: every match must satisfy the selector, and walking, text extraction and
// serialisation of the whole tree must hold together.
#include <string>

#include "fuzz/fuzz_kit.hpp"
#include "html/document.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"

namespace {

using namespace zl;

// Touches every node the way the page readers do; the depth keeps a hostile tree from
// exhausting the stack of this walk (the parser itself has no such limit).
void walk(html::Element element, int depth) {
    if (depth > 200) return;
    (void)element.name();
    // Every attribute it lists answers to its name, foreign ones ("xlink:href") too; a
    // repeated one is listed once, with its first value.
    for (const html::Attribute attribute : element.attributes()) {
        const auto value = element.attr(attribute.name);
        ZL_FUZZ_CHECK(value.has_value(), "an attribute it lists");
        ZL_FUZZ_CHECK(*value == attribute.value, "an attribute's name finds its own value");
    }
    (void)element.has_class("a", html::CaseSensitivity::AsciiInsensitive);
    for (const html::Node child : element.children()) {
        if (child.is_text()) (void)child.text();
        ZL_FUZZ_CHECK(child.parent() == element, "a child's parent is the element");
    }
    for (const html::Element child : element.child_elements()) walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const auto line_end = input.find('\n');
    const std::string_view selector_text = input.substr(0, line_end);
    const std::string_view page =
        line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

    const html::Document document = html::Document::parse(page);
    const html::Document fragment = html::Document::parse_fragment(page);
    walk(document.root(), 0);
    walk(fragment.root(), 0);
    (void)html::element_text(document.root());
    (void)html::block_text(fragment.root());
    (void)document.root().outer_html();

    std::string error;
    const auto selector = html::Selector::parse(selector_text, &error);
    if (!selector) {
        ZL_FUZZ_CHECK(!error.empty(), "a refused selector says why");
        return 0;
    }
    for (const html::Element match : html::select(document, *selector)) {
        ZL_FUZZ_CHECK(selector->matches(match), "select returns only matching elements");
        (void)html::element_raw_text(match);
        (void)match.inner_html();
    }
    const html::Element first = html::select_first(fragment, *selector);
    ZL_FUZZ_CHECK(!first || selector->matches(first), "select_first matches");
    // The text it keeps compiles again to the same selector.
    const auto again = html::Selector::parse(selector->text());
    ZL_FUZZ_CHECK(again && again->text() == selector->text(), "the selector's text compiles");
    return 0;
}
