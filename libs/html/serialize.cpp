// HTML fragment serialization as the HTML standard defines it
// (https://html.spec.whatwg.org/multipage/parsing.html#serialising-html-fragments).

#include "html/document.hpp"
#include "html/node_data.hpp"

#include <string>

namespace zl::html {

namespace {

bool is_void(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_AREA:
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_BASEFONT:
        case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_COL:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_FRAME:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_KEYGEN:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_META:
        case GUMBO_TAG_PARAM:
        case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK:
        case GUMBO_TAG_WBR:
            return true;
        default:
            return false;
    }
}

// Children of these are written unescaped (their content was parsed as raw text).
bool is_element_node(const GumboNode* n) {
    return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

bool is_raw_text_parent(const GumboNode* parent) {
    if (parent == nullptr || !is_element_node(parent) ||
        parent->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) {
        return false;
    }
    switch (parent->v.element.tag) {
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_NOSCRIPT:
            return true;
        default:
            return false;
    }
}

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

std::string tag_name_of(const GumboNode* el) {
    const GumboElement& e = el->v.element;
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG && e.original_tag.length > 0) {
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) return adjusted;
    }
    if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
    std::string out(detail::original_tag_name(el));
    for (char& c : out) c = detail::ascii_lower(c);
    return out;
}

void write_node(std::string& out, const GumboNode* n);

void write_children(std::string& out, const GumboNode* el) {
    const GumboVector& kids =
        el->type == GUMBO_NODE_DOCUMENT ? el->v.document.children : el->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        write_node(out, static_cast<const GumboNode*>(kids.data[i]));
    }
}

void write_element(std::string& out, const GumboNode* el) {
    const std::string name = tag_name_of(el);
    out += '<';
    out += name;
    const GumboVector& attrs = el->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        out += ' ';
        switch (a->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK:
                out += "xlink:";
                break;
            case GUMBO_ATTR_NAMESPACE_XML:
                out += "xml:";
                break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                if (std::string_view(a->name) != "xmlns") out += "xmlns:";
                break;
            default:
                break;
        }
        out += a->name;
        out += "=\"";
        escape(out, a->value, true);
        out += '"';
    }
    out += '>';
    const bool html_ns = el->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
    if (html_ns && is_void(el->v.element.tag)) return;
    write_children(out, el);
    out += "</";
    out += name;
    out += '>';
}

void write_node(std::string& out, const GumboNode* n) {
    switch (n->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            write_element(out, n);
            break;
        case GUMBO_NODE_COMMENT:
            out += "<!--";
            out += n->v.text.text;
            out += "-->";
            break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            if (is_raw_text_parent(n->parent)) {
                out += n->v.text.text;
            } else {
                escape(out, n->v.text.text, false);
            }
            break;
        case GUMBO_NODE_DOCUMENT:
            write_children(out, n);
            break;
    }
}

}  // namespace

std::string Element::inner_html() const {
    std::string out;
    write_children(out, node_->g);
    return out;
}

std::string Element::outer_html() const {
    std::string out;
    write_node(out, node_->g);
    return out;
}

}  // namespace zl::html
