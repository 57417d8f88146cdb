#pragma once

// Internal to libs/html. After gumbo builds its tree, every node is copied into one array in
// document order, so a subtree is the contiguous range [node, node->end) and selection is a
// linear scan. Strings stay in gumbo's tree, which lives as long as the array, except the
// "class" values: the document keeps copies of them side by side in document order, which
// selection reads row after row instead of chasing the parser's scattered allocations.

#include "html/document.hpp"

#include <gumbo.h>

#include <cstdint>
#include <string_view>

namespace zl::html::detail {

// Links are offsets within the array, so the array can grow while it is built.
struct NodeData {
    const GumboNode* g = nullptr;
    const char* class_attr = nullptr;  // the document's copy of the "class" value, when present
    std::uint64_t class_bloom = 0;     // one bit per class token, for a quick reject
    std::uint32_t parent_offset = 0;   // 0 for the document entry
    std::uint32_t size = 1;            // this node and its descendants
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    NodeKind kind = NodeKind::Text;
    // An attribute other than "class": selectors that test attributes skip the others
    // without reading the parser's attribute list.
    bool other_attributes = false;
    std::uint16_t class_length = 0;  // kLongClass: longer, ends at its NUL

    static constexpr std::uint16_t kLongClass = 0xFFFF;

    std::string_view classes() const {
        if (class_attr == nullptr) return {};
        return class_length != kLongClass ? std::string_view(class_attr, class_length)
                                          : std::string_view(class_attr);
    }

    const NodeData* end() const { return this + size; }
    const NodeData* parent() const { return parent_offset != 0 ? this - parent_offset : nullptr; }
    const NodeData* first_child() const { return size > 1 ? this + 1 : nullptr; }
    const NodeData* next_sibling() const {
        const NodeData* p = parent();
        return p != nullptr && end() < p->end() ? end() : nullptr;
    }
};

static_assert(sizeof(NodeData) <= 40, "one entry per node of a page: keep it small");

inline bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline std::uint64_t class_bit(std::string_view token) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : token) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return std::uint64_t{1} << (h >> 58);
}

inline bool is_element(const NodeData* n) {
    return n->kind == NodeKind::Element;
}

inline const NodeData* parent_element(const NodeData* n) {
    const NodeData* p = n->parent();
    return p != nullptr && p->kind == NodeKind::Element ? p : nullptr;
}

inline const GumboAttribute* find_attribute(const GumboNode* el, std::string_view name) {
    const GumboVector& attrs = el->v.element.attributes;
    // The parser only lower-cases names, or puts U+FFFD for a NUL or a bad byte: a name
    // without U+FFFD was written with as many bytes. That length sits in the attribute
    // itself, while the name is a separate allocation that is often not in the cache.
    // A lone NUL is the exception: its name comes out empty.
    const bool same_length = !name.empty() && name.find('\xEF') == std::string_view::npos;
    for (unsigned i = 0; i < attrs.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
        const std::size_t written = a->original_name.length;
        if (same_length && written != 0 && written != name.size()) continue;
        // Stops at the name's terminating NUL, which `name` never holds.
        const char* an = a->name;
        std::size_t k = 0;
        while (k < name.size() && an[k] == name[k]) ++k;
        if (k == name.size() && an[k] == '\0') return a;
    }
    return nullptr;
}

inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

inline bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

inline bool has_class_token(std::string_view classes, std::string_view name, bool ascii_ci) {
    std::size_t i = 0;
    while (i < classes.size()) {
        while (i < classes.size() && is_ascii_space(classes[i])) ++i;
        std::size_t j = i;
        while (j < classes.size() && !is_ascii_space(classes[j])) ++j;
        if (j > i) {
            const auto token = classes.substr(i, j - i);
            if (ascii_ci ? ascii_iequals(token, name) : token == name) return true;
        }
        i = j;
    }
    return false;
}

// The tag name as written in the source, for elements gumbo does not know.
inline std::string_view original_tag_name(const GumboNode* el) {
    GumboStringPiece piece = el->v.element.original_tag;
    if (piece.length == 0) return {};
    gumbo_tag_from_original_text(&piece);
    return {piece.data, piece.length};
}

// Compares an element's local name with a lower-case name.
inline bool tag_name_is(const NodeData* el, GumboTag tag, std::string_view lower_name) {
    if (el->tag != tag) return false;
    if (tag != GUMBO_TAG_UNKNOWN) return true;
    return ascii_iequals(original_tag_name(el->g), lower_name);
}

}  // namespace zl::html::detail
