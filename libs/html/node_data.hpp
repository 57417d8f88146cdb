#pragma once

// Internal to libs/html. After the parser builds its tree, every node is copied into one array
// in document order, so a subtree is the contiguous range [node, node->end) and selection is a
// linear scan. Names, texts and attribute values point into the parser's tree, which lives as
// long as the array, or into the document's own copies where the parser's form had to be
// mended (bad UTF-8, names written in another case, foreign attribute prefixes). The "class"
// values are copied side by side in document order, which selection reads row after row
// instead of chasing the parser's scattered allocations.

#include "html/document.hpp"

#include <cstdint>
#include <string_view>

namespace zl::html::detail {

// The parser's number for the tags it knows; kUnknownTag for every other name.
using TagId = std::uint16_t;
inline constexpr TagId kUnknownTag = 0;

enum class Namespace : std::uint8_t { Html, MathMl, Svg };

struct AttrData {
    const char* name = nullptr;  // lower case; "xlink:href" and the like for foreign ones
    const char* value = nullptr;
    std::uint32_t name_length = 0;
    std::uint32_t value_length = 0;

    std::string_view name_view() const { return {name, name_length}; }
    std::string_view value_view() const { return {value, value_length}; }
};

// Links are offsets within the array, so the array can grow while it is built.
struct NodeData {
    const char* data = nullptr;  // an element's lower-case local name; a text's or comment's data
    const AttrData* attrs = nullptr;
    const char* class_attr = nullptr;  // the document's copy of the "class" value, when present
    std::uint64_t class_bloom = 0;     // one bit per class token, for a quick reject
    std::uint32_t data_length = 0;
    std::uint32_t parent_offset = 0;  // 0 for the document entry
    std::uint32_t size = 1;           // this node and its descendants
    std::uint32_t attr_count = 0;
    TagId tag = kUnknownTag;
    std::uint16_t class_length = 0;  // kLongClass: longer, ends at its NUL
    NodeKind kind = NodeKind::Text;
    Namespace ns = Namespace::Html;
    // An attribute other than "class": selectors that test attributes skip the others
    // without reading the attribute list.
    bool other_attributes = false;

    static constexpr std::uint16_t kLongClass = 0xFFFF;

    std::string_view data_view() const { return {data, data_length}; }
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

static_assert(sizeof(NodeData) <= 56, "one entry per node of a page: keep it small");

// The parser's number for a lower-case tag name, or kUnknownTag.
TagId tag_id(std::string_view lower_name);
// The name the HTML standard writes for a known tag in SVG content ("clipPath"); empty for
// names it writes as they are.
std::string_view svg_tag_name(TagId tag);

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

inline const AttrData* find_attribute(const NodeData* el, std::string_view name) {
    const AttrData* a = el->attrs;
    for (std::uint32_t i = 0; i < el->attr_count; ++i, ++a) {
        if (a->name_length == name.size() && a->name_view() == name) return a;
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

// Compares an element's local name with a lower-case name.
inline bool tag_name_is(const NodeData* el, TagId tag, std::string_view lower_name) {
    if (el->tag != tag) return false;
    if (tag != kUnknownTag) return true;
    return el->data_view() == lower_name;
}

}  // namespace zl::html::detail
