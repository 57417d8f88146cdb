// HTML fragment serialization as the HTML standard defines it
// (https://html.spec.whatwg.org/multipage/parsing.html#serialising-html-fragments).

#include "html/document.hpp"
#include "html/node_data.hpp"

#include <myhtml/api.h>

#include <string>

namespace zl::html {

namespace {

using detail::NodeData;

// Judges by tag number alone; write_element checks the namespace before relying on the answer.
bool is_void(detail::TagId tag) {
    switch (tag) {
        case MyHTML_TAG_AREA:
        case MyHTML_TAG_BASE:
        case MyHTML_TAG_BASEFONT:
        case MyHTML_TAG_BGSOUND:
        case MyHTML_TAG_BR:
        case MyHTML_TAG_COL:
        case MyHTML_TAG_EMBED:
        case MyHTML_TAG_FRAME:
        case MyHTML_TAG_HR:
        case MyHTML_TAG_IMG:
        case MyHTML_TAG_INPUT:
        case MyHTML_TAG_KEYGEN:
        case MyHTML_TAG_LINK:
        case MyHTML_TAG_META:
        case MyHTML_TAG_PARAM:
        case MyHTML_TAG_SOURCE:
        case MyHTML_TAG_TRACK:
        case MyHTML_TAG_WBR:
            return true;
        default:
            return false;
    }
}

// Children of these are written unescaped (their content was parsed as raw text).
bool is_raw_text_parent(const NodeData* parent) {
    // The namespace matters: text in an SVG `style` or `script` is escaped like other text. A text
    // without a parent is escaped too.
    if (parent == nullptr || !detail::is_element(parent) || parent->ns != detail::Namespace::Html) {
        return false;
    }
    switch (parent->tag) {
        case MyHTML_TAG_STYLE:
        case MyHTML_TAG_SCRIPT:
        case MyHTML_TAG_XMP:
        case MyHTML_TAG_IFRAME:
        case MyHTML_TAG_NOEMBED:
        case MyHTML_TAG_NOFRAMES:
        case MyHTML_TAG_PLAINTEXT:
        case MyHTML_TAG_NOSCRIPT:
            return true;
        default:
            return false;
    }
}

// Works in one pass over the input, so the `&` of an entity it has just written is not escaped
// again. Quotes are replaced in attribute values alone, where they would end the value.
void escape(std::string& out, std::string_view text, bool attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                } else {
                    out += c;
                }
                break;
            case '\xC2':
                // A no-break space is the two bytes C2 A0 in UTF-8, and both are consumed. Other
                // characters that begin with C2, such as C2 A9, are copied unchanged.
                if (i + 1 < text.size() && text[i + 1] == '\xA0') {
                    out += "&nbsp;";
                    ++i;
                } else {
                    out += c;
                }
                break;
            default:
                out += c;
        }
    }
}

// Nodes store names in lower case, so SVG names with capitals are restored from the parser's tag
// number; an SVG `clippath` is written as `clipPath`.
std::string_view tag_name_of(const NodeData* el) {
    if (el->ns == detail::Namespace::Svg) {
        const std::string_view adjusted = detail::svg_tag_name(el->tag);
        if (!adjusted.empty()) return adjusted;
    }
    return el->data_view();
}

// Declared ahead because write_node, write_element and write_children call each other; the
// recursion goes as deep as the tree is nested.
void write_node(std::string& out, const NodeData* n);

void write_children(std::string& out, const NodeData* el) {
    for (const NodeData* c = el->first_child(); c != nullptr; c = c->next_sibling()) {
        write_node(out, c);
    }
}

void write_element(std::string& out, const NodeData* el) {
    const std::string_view name = tag_name_of(el);
    out += '<';
    out += name;
    for (std::uint32_t i = 0; i < el->attr_count; ++i) {
        const detail::AttrData& a = el->attrs[i];
        out += ' ';
        out += a.name_view();
        out += "=\"";
        escape(out, a.value_view(), true);
        out += '"';
    }
    out += '>';
    // A void HTML element ends with its start tag. An element in another namespace gets its
    // children and an end tag even if its tag number is in the list.
    if (el->ns == detail::Namespace::Html && is_void(el->tag)) return;
    write_children(out, el);
    out += "</";
    out += name;
    out += '>';
}

void write_node(std::string& out, const NodeData* n) {
    switch (n->kind) {
        case NodeKind::Element:
            write_element(out, n);
            break;
        case NodeKind::Comment:
            out += "<!--";
            out += n->data_view();
            out += "-->";
            break;
        case NodeKind::Text:
            // The choice depends on the parent in the tree, not on where writing began, so
            // inner_html of a `script` also gives its text unescaped.
            if (is_raw_text_parent(n->parent())) {
                out += n->data_view();
            } else {
                escape(out, n->data_view(), false);
            }
            break;
        case NodeKind::Document:
            // The document entry has no markup of its own.
            write_children(out, n);
            break;
    }
}

}  // namespace

// Needs a non-null element, since node_ is used without a test. An element without children gives
// an empty string.
std::string Element::inner_html() const {
    std::string out;
    write_children(out, node_);
    return out;
}

// Has the same precondition as inner_html, but starts at the node itself, so its own tags and
// attributes are included.
std::string Element::outer_html() const {
    std::string out;
    write_node(out, node_);
    return out;
}

}  // namespace zl::html
