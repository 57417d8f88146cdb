#include "html/document.hpp"

#include "html/node_data.hpp"
#include "html/parse_only.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zl::html {

using detail::NodeData;

// ---- Node ----

NodeKind Node::kind() const {
    return node_->kind;
}

std::string_view Node::text() const {
    if (node_ == nullptr) return {};
    if (node_->kind == NodeKind::Text || node_->kind == NodeKind::Comment) {
        return node_->g->v.text.text;
    }
    return {};
}

Element Node::as_element() const {
    return node_ != nullptr && detail::is_element(node_) ? Element(node_) : Element();
}

Element Node::parent() const {
    return node_ != nullptr ? Element(detail::parent_element(node_)) : Element();
}

// ---- ranges ----

NodeRange::iterator& NodeRange::iterator::operator++() {
    node_ = node_->next_sibling();
    return *this;
}

NodeRange::iterator NodeRange::begin() const {
    return iterator(parent_ != nullptr ? parent_->first_child() : nullptr);
}

std::size_t NodeRange::size() const {
    std::size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
}

Node NodeRange::operator[](std::size_t index) const {
    auto it = begin();
    while (index-- > 0 && it != end()) ++it;
    return *it;
}

ElementRange::iterator::iterator(const NodeData* node) : node_(node) {
    while (node_ != nullptr && !detail::is_element(node_)) node_ = node_->next_sibling();
}

Element ElementRange::iterator::operator*() const {
    return Element(node_);
}

ElementRange::iterator& ElementRange::iterator::operator++() {
    *this = iterator(node_->next_sibling());
    return *this;
}

ElementRange::iterator ElementRange::begin() const {
    return iterator(parent_ != nullptr ? parent_->first_child() : nullptr);
}

Attribute AttributeRange::iterator::operator*() const {
    const auto* a =
        static_cast<const GumboAttribute*>(element_->g->v.element.attributes.data[index_]);
    return {a->name, a->value};
}

std::size_t AttributeRange::size() const {
    return element_ != nullptr ? element_->g->v.element.attributes.length : 0;
}

// ---- Element ----

std::string Element::name() const {
    if (node_->tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(node_->tag);
    std::string out(detail::original_tag_name(node_->g));
    for (char& c : out) c = detail::ascii_lower(c);
    return out;
}

bool Element::is(std::string_view lower_name) const {
    if (node_->tag != GUMBO_TAG_UNKNOWN) return lower_name == gumbo_normalized_tagname(node_->tag);
    return detail::ascii_iequals(detail::original_tag_name(node_->g), lower_name);
}

std::optional<std::string_view> Element::attr(std::string_view name) const {
    const GumboAttribute* a = detail::find_attribute(node_->g, name);
    if (a == nullptr) return std::nullopt;
    return std::string_view(a->value);
}

bool Element::has_class(std::string_view name, CaseSensitivity cs) const {
    return node_->class_attr != nullptr &&
           detail::has_class_token(node_->classes(), name, cs == CaseSensitivity::AsciiInsensitive);
}

Element Element::parent() const {
    return Element(detail::parent_element(node_));
}

Element Element::ancestor(std::string_view lower_name) const {
    for (Element e = parent(); e; e = e.parent()) {
        if (e.is(lower_name)) return e;
    }
    return {};
}

Element Element::ancestor_with_class(std::string_view name, CaseSensitivity cs) const {
    const Element p = parent();
    return p ? p.closest_with_class(name, cs) : Element();
}

Element Element::closest_with_class(std::string_view name, CaseSensitivity cs) const {
    for (Element e = *this; e; e = e.parent()) {
        if (e.has_class(name, cs)) return e;
    }
    return {};
}

// ---- Document ----

namespace {

// gumbo makes about one allocation every few bytes of a page and frees most of them only
// when the tree goes: in malloc and free it spends a quarter of its time. Everything it
// allocates for one parse comes from blocks that go all at once with the document, so an
// allocation is a pointer bump and a free does nothing (what it frees while parsing is a
// fifth of what it takes; the tree itself is most of the rest).
class ParseArena {
  public:
    ParseArena() = default;
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    static void* allocate(void* arena, std::size_t size) {
        return static_cast<ParseArena*>(arena)->take(size);
    }
    static void release(void*, void*) {}

    // Sizes the first block for the parse of `bytes` of source (the tree takes about eight
    // times as much); blocks double from there up to kMaxBlock.
    void expect(std::size_t bytes) { next_block_ = std::clamp(bytes * 4, kMinBlock, kMaxBlock); }

  private:
    // gumbo's records hold pointers, sizes and ints, nothing wider.
    static constexpr std::size_t kAlign = alignof(void*);
    static constexpr std::size_t kMinBlock = 4 * 1024;
    // Below malloc's threshold for mapping fresh memory: the blocks of one parse come back
    // from the freed ones of the last, not as new pages the system has to fault in.
    static constexpr std::size_t kMaxBlock = 64 * 1024;

    void* take(std::size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > left_) grow(size);
        void* out = free_;
        free_ += size;
        left_ -= size;
        return out;
    }

    void grow(std::size_t size) {
        // A request bigger than a block gets a block of its own; the current one stays.
        if (size > next_block_ / 4) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            free_ = blocks_.back().get();
            left_ = size;
            return;
        }
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(next_block_));
        free_ = blocks_.back().get();
        left_ = next_block_;
        next_block_ = std::min(next_block_ * 2, kMaxBlock);
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_block_ = kMinBlock;
};

static_assert(alignof(GumboNode) <= alignof(void*) && alignof(GumboOutput) <= alignof(void*));

// gumbo's tree of one page with what it points into; a document adds its index.
struct Tree {
    // gumbo's tree points into the source for tag names it does not know: `source` is the
    // page itself, or `owned` when the page was copied.
    std::string owned;
    std::string_view source;
    // Holds gumbo's whole tree: nothing of it is freed one by one.
    ParseArena arena;
    GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = nullptr;

    Tree() {
        options.allocator = &ParseArena::allocate;
        options.deallocator = &ParseArena::release;
        options.userdata = &arena;
        // No reader looks at parse errors; the tree is the same without them.
        options.max_errors = 0;
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Parses `html`, copied unless `borrow` (the caller keeps it) and it needs no renaming.
    void build(std::string_view html, bool borrow);
};

}  // namespace

struct Document::State : Tree {
    std::vector<NodeData> nodes;  // document order; fixed once built
    // Copies of the "class" values, NUL-terminated, in blocks that never move.
    std::vector<std::unique_ptr<char[]>> class_blocks;
    char* class_free = nullptr;
    std::size_t class_left = 0;

    void parse(std::string_view html, bool borrow) {
        build(html, borrow);
        index();
    }
    void index();
    void fill(NodeData& nd, const GumboNode* g);
    const char* keep_class(std::string_view value);
};

namespace {

const GumboVector* child_vector(const GumboNode* n) {
    switch (n->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return &n->v.element.children;
        case GUMBO_NODE_DOCUMENT:
            return &n->v.document.children;
        default:
            return nullptr;
    }
}

NodeKind kind_of(const GumboNode* n) {
    switch (n->type) {
        case GUMBO_NODE_DOCUMENT:
            return NodeKind::Document;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return NodeKind::Element;
        case GUMBO_NODE_COMMENT:
            return NodeKind::Comment;
        default:
            return NodeKind::Text;
    }
}

}  // namespace

const char* Document::State::keep_class(std::string_view value) {
    constexpr std::size_t kBlock = 16 * 1024;
    if (value.size() + 1 > class_left) {
        const std::size_t size = std::max(kBlock, value.size() + 1);
        class_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        class_free = class_blocks.back().get();
        class_left = size;
    }
    char* copy = class_free;
    std::memcpy(copy, value.data(), value.size());
    copy[value.size()] = '\0';
    class_free += value.size() + 1;
    class_left -= value.size() + 1;
    return copy;
}

void Document::State::fill(NodeData& nd, const GumboNode* g) {
    nd.g = g;
    nd.kind = kind_of(g);
    if (nd.kind != NodeKind::Element) return;
    nd.tag = g->v.element.tag;
    const GumboAttribute* cls = detail::find_attribute(g, "class");
    nd.other_attributes = g->v.element.attributes.length > (cls != nullptr ? 1u : 0u);
    if (cls != nullptr) {
        const std::string_view classes = cls->value;
        nd.class_attr = keep_class(classes);
        nd.class_length = classes.size() < NodeData::kLongClass
                              ? static_cast<std::uint16_t>(classes.size())
                              : NodeData::kLongClass;
        std::size_t i = 0;
        while (i < classes.size()) {
            while (i < classes.size() && detail::is_ascii_space(classes[i])) ++i;
            std::size_t j = i;
            while (j < classes.size() && !detail::is_ascii_space(classes[j])) ++j;
            if (j > i) nd.class_bloom |= detail::class_bit(classes.substr(i, j - i));
            i = j;
        }
    }
}

void Document::State::index() {
    const GumboNode* doc = output->document;
    nodes.reserve(source.size() / 16 + 16);
    nodes.emplace_back();
    fill(nodes.back(), doc);

    struct Frame {
        std::uint32_t index;
        const GumboVector* kids;
        unsigned next;
    };
    std::vector<Frame> stack{{0, child_vector(doc), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.kids->length) {
            nodes[top.index].size = static_cast<std::uint32_t>(nodes.size() - top.index);
            stack.pop_back();
            continue;
        }
        const auto* g = static_cast<const GumboNode*>(top.kids->data[top.next++]);
        // A big tree is out of the caches by now: the next sibling is fetched while this
        // node is read.
        if (top.next < top.kids->length) __builtin_prefetch(top.kids->data[top.next]);
        const auto index = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        NodeData& nd = nodes.back();
        fill(nd, g);
        nd.parent_offset = index - top.index;
        if (const GumboVector* kids = child_vector(g)) stack.push_back({index, kids, 0});
    }
}

Document::Document(std::unique_ptr<State> state) : state_(std::move(state)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

// Debian's gumbo 0.10 aborts the process (a failed assertion) on some malformed foreign
// content inside tables. Marketplace pages are outside input and no reader looks at svg or
// math, so in pages with tables those tags are renamed to plain custom elements before
// parsing: the tree keeps its shape and gumbo never enters its foreign-content mode.
bool is_tag_end(char c) {
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool starts_tag(std::string_view rest, std::string_view name) {
    if (rest.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = rest[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return rest.size() == name.size() || is_tag_end(rest[name.size()]);
}

// Whole pages hold a tag every few dozen bytes: only a '<' followed by the name's first
// letter (in either case) is compared further.
bool contains_tag(std::string_view html, std::string_view name) {
    const char lower = name.front();
    const char upper = static_cast<char>(lower - 'a' + 'A');
    const char* p = html.data();
    const char* end = p + html.size();
    while (p < end) {
        const auto* lt =
            static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (lt == nullptr || lt + 1 >= end) return false;
        if ((lt[1] == lower || lt[1] == upper) &&
            starts_tag(std::string_view(lt + 1, static_cast<std::size_t>(end - lt - 1)), name)) {
            return true;
        }
        p = lt + 1;
    }
    return false;
}

// Only tables around foreign content trip the assertions; elsewhere svg keeps its proper
// namespace (chat messages are serialized back to HTML).
bool needs_neutralizing(std::string_view html) {
    return contains_tag(html, "table");
}

std::string neutralize_foreign_content(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t lt = html.find('<', pos);
        if (lt == std::string_view::npos) break;
        std::size_t name_at = lt + 1;
        if (name_at < html.size() && html[name_at] == '/') ++name_at;
        const std::string_view rest = html.substr(name_at);
        out.append(html.substr(pos, name_at - pos));
        if (starts_tag(rest, "svg") || starts_tag(rest, "math")) out += "zl-";
        pos = name_at;
    }
    out.append(html.substr(pos));
    return out;
}

}  // namespace

void Tree::build(std::string_view html, bool borrow) {
    if (needs_neutralizing(html)) {
        owned = neutralize_foreign_content(html);
        source = owned;
    } else if (borrow) {
        source = html;
    } else {
        owned.assign(html);
        source = owned;
    }
    arena.expect(source.size());
    output = gumbo_parse_with_options(&options, source.data(), source.size());
}

std::size_t parse_only(std::string_view html) {
    Tree tree;
    tree.build(html, true);
    return tree.output->document->v.document.children.length;
}

Document Document::parse(std::string_view html) {
    auto state = std::make_unique<State>();
    state->parse(html, false);
    return Document(std::move(state));
}

Document Document::parse_borrowed(std::string_view html) {
    auto state = std::make_unique<State>();
    state->parse(html, true);
    return Document(std::move(state));
}

Document Document::parse_fragment(std::string_view html) {
    auto state = std::make_unique<State>();
    state->options.fragment_context = GUMBO_TAG_BODY;
    state->options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    state->parse(html, false);
    return Document(std::move(state));
}

Element Document::root() const {
    for (const NodeData* n = state_->nodes.front().first_child(); n != nullptr;
         n = n->next_sibling()) {
        if (detail::is_element(n)) return Element(n);
    }
    return {};
}

Node Document::node() const {
    return Node(&state_->nodes.front());
}

}  // namespace zl::html
