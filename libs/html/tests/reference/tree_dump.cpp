/*
 * Turns two parse trees of the same page, ours and gumbo's, into one plain-text notation so that
 * they can be compared as strings. dump_node and dump_gumbo each walk their tree depth first and
 * must write the same row for the same node, so a change of notation in one needs the same change
 * in the other. compared_form works later on the finished text, row by row, and has to be applied
 * to both dumps. A per-thread counter and a simple scan for tags tell callers which pages to leave
 * out.
 */
#include "tree_dump.hpp"

#include <gumbo.h>

#include <string>

namespace zl::html::reference {

namespace {

// Two spaces a level. End tags are not written, so this indent is the only record of nesting.
void line(std::string& out, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Line breaks and tabs written out, so that each node stays on its line.
void quoted(std::string& out, std::string_view text) {
    // compared_form splits the dump at line feeds, so a raw one inside a text or an attribute
    // value would cut its row in two.
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
}

void dump_node(std::string& out, Node node, int depth) {
    switch (node.kind()) {
        case NodeKind::Document:
            // The document itself gets no row and its children keep its depth, so top-level nodes
            // start at column 0 in both dumps.
            for (const Node child : NodeRange(node.raw())) dump_node(out, child, depth);
            return;
        case NodeKind::Text:
            line(out, depth);
            out += '"';
            quoted(out, node.text());
            out += "\"\n";
            return;
        case NodeKind::Comment:
            line(out, depth);
            out += "<!--";
            quoted(out, node.text());
            out += "-->\n";
            return;
        case NodeKind::Element: {
            const Element el = node.as_element();
            line(out, depth);
            out += '<';
            out += el.name();
            for (const Attribute a : el.attributes()) {
                out += ' ';
                out += a.name;
                out += "=\"";
                quoted(out, a.value);
                out += '"';
            }
            out += ">\n";
            for (const Node child : el.children()) dump_node(out, child, depth + 1);
            return;
        }
    }
}

// Changes ASCII letters only ('A' 65 becomes 'a' 97). Bytes of multi-byte characters stay as they
// are, and so does the length.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

void dump_gumbo(std::string& out, const GumboNode* n, int depth) {
    switch (n->type) {
        case GUMBO_NODE_DOCUMENT:
            for (unsigned i = 0; i < n->v.document.children.length; ++i) {
                dump_gumbo(out, static_cast<const GumboNode*>(n->v.document.children.data[i]),
                           depth);
            }
            return;
        case GUMBO_NODE_TEXT:
        // gumbo tells white space and CDATA apart from other text; our tree has one text kind, so
        // all three are written alike.
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            line(out, depth);
            out += '"';
            quoted(out, n->v.text.text);
            out += "\"\n";
            return;
        case GUMBO_NODE_COMMENT:
            line(out, depth);
            out += "<!--";
            quoted(out, n->v.text.text);
            out += "-->\n";
            return;
        case GUMBO_NODE_ELEMENT:
        // A template node keeps its data in v.element like other elements, so its content is
        // dumped as plain children.
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& e = n->v.element;
            line(out, depth);
            out += '<';
            if (e.tag != GUMBO_TAG_UNKNOWN) {
                out += gumbo_normalized_tagname(e.tag);
            } else {
                // gumbo has no name for an unknown tag, only the source text of the whole tag. The
                // call narrows the piece in place, which is why a copy is passed: <My-Card id=c>
                // gives My-Card, then my-card.
                GumboStringPiece piece = e.original_tag;
                gumbo_tag_from_original_text(&piece);
                out += lower(std::string_view(piece.data, piece.length));
            }
            for (unsigned i = 0; i < e.attributes.length; ++i) {
                const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
                out += ' ';
                // gumbo strips the prefix of namespaced attributes in foreign content, so
                // xlink:href arrives as href. The prefix is put back to give the name as written.
                switch (a->attr_namespace) {
                    case GUMBO_ATTR_NAMESPACE_XLINK:
                        out += "xlink:";
                        break;
                    case GUMBO_ATTR_NAMESPACE_XML:
                        out += "xml:";
                        break;
                    case GUMBO_ATTR_NAMESPACE_XMLNS:
                        // A plain xmlns attribute is in this namespace too but never had a prefix;
                        // xmlns:xlink arrives as xlink and needs one.
                        if (std::string_view(a->name) != "xmlns") out += "xmlns:";
                        break;
                    default:
                        break;
                }
                out += a->name;
                out += "=\"";
                quoted(out, a->value);
                out += '"';
            }
            out += ">\n";
            for (unsigned i = 0; i < e.children.length; ++i) {
                dump_gumbo(out, static_cast<const GumboNode*>(e.children.data[i]), depth + 1);
            }
            return;
        }
    }
}

// Looks for '<' followed by the name, in any ASCII case; the name must be given in lower case. It
// is a prefix test on raw text: "table" is also found in <tablex> or inside a comment, but not in
// </table>.
bool contains_tag(std::string_view html, std::string_view name) {
    const std::string low = lower(html);
    std::size_t at = 0;
    while ((at = low.find('<', at)) != std::string::npos) {
        ++at;
        if (low.compare(at, name.size(), name) == 0) return true;
    }
    return false;
}

// An empty text counts as white space. A no-break space does not, as only these five ASCII
// characters do.
bool whitespace_only(std::string_view text) {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
    }
    return true;
}

// gumbo 0.10 parts from the HTML standard where MyHTML keeps to it, in ways no reader sees:
// it replaces control characters with U+FFFD (the standard keeps them), writes a NUL-only
// attribute name as an empty one (the standard: U+FFFD), and moves the white space before
// a form's end tag out of the form. Both trees are compared in a form without these.
std::string compared_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The unsigned copy matters: where char is signed, bytes from 0x80 up would be negative
        // and pass the test for less than 0x20.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F) {
            out += "\xEF\xBF\xBD";
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F are two bytes in UTF-8, so the second is skipped as well. C2 85
            // becomes one U+FFFD, while C2 A0, the no-break space, is kept.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string dump_tree(const Document& document) {
    std::string out;
    dump_node(out, document.node(), 0);
    return out;
}

std::string gumbo_dump(std::string_view html, bool fragment) {
    GumboOptions options = kGumboDefaultOptions;
    // The errors are not read here, so gumbo is told to record none.
    options.max_errors = 0;
    if (fragment) {
        // The fragment is parsed as if it were the content of a body element.
        options.fragment_context = GUMBO_TAG_BODY;
        options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    }
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::string out;
    dump_gumbo(out, output->document, 0);
    // The nodes are freed here, so the dump has to be finished and must own its characters by now.
    gumbo_destroy_output(&options, output);
    return out;
}

std::string compared_form(std::string_view dump) {
    std::string out;
    std::size_t at = 0;
    while (at < dump.size()) {
        std::size_t end = dump.find('\n', at);
        if (end == std::string_view::npos) end = dump.size();
        const std::string_view row = dump.substr(at, end - at);
        at = end + 1;
        const std::size_t indent = row.find_first_not_of(' ');
        if (indent == std::string_view::npos) continue;
        const std::string_view body = row.substr(indent);
        // Only text rows start with a quote; element and comment rows start with '<'. The outer
        // pair alone is cut, so quotes inside the text do no harm.
        if (body.size() >= 2 && body.front() == '"' && body.back() == '"') {
            std::string text(body.substr(1, body.size() - 2));
            // The written-out breaks become spaces in this copy only, for the white-space test. A
            // text of a line feed and two blanks is dropped, while a row that stays keeps its
            // escapes.
            for (const std::string_view escaped : {"\\n", "\\t", "\\r"}) {
                std::size_t k = 0;
                while ((k = text.find(escaped, k)) != std::string::npos) text.replace(k, 2, " ");
            }
            if (whitespace_only(text)) continue;
        }
        out.append(row.substr(0, indent));
        std::string mended = compared_text(body);
        // An attribute name of U+FFFD alone, as the standard gives for a lone NUL.
        for (std::size_t k = 0; (k = mended.find(" \xEF\xBF\xBD=\"", k)) != std::string::npos;) {
            // k is at the space before the name, so the three bytes of U+FFFD after it go and '
            // ="' remains, as gumbo writes it. Since compared_text ran first, a name of one
            // control character ends up the same in both dumps.
            mended.erase(k + 1, 3);
        }
        out += mended;
        out += '\n';
    }
    return out;
}

namespace {
// A count and not a flag, so that when objects nest, the end of the inner one leaves comparison
// off until the outer one ends too.
thread_local int not_compared = 0;
}

NotCompared::NotCompared() {
    ++not_compared;
}
NotCompared::~NotCompared() {
    --not_compared;
}
bool NotCompared::active() {
    return not_compared > 0;
}

bool gumbo_cannot_parse(std::string_view html) {
    // Asks only whether both occur somewhere in the page, not whether one is inside the other, so
    // a page with an svg beside a table is left out as well.
    return contains_tag(html, "table") && (contains_tag(html, "svg") || contains_tag(html, "math"));
}

}  // namespace zl::html::reference
