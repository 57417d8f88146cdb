/*
 * Parses HTML with MyHTML and lays the tree out as one flat array of nodes in document order,
 * which the light Node and Element handles then walk. A parse first builds MyHTML's tree, then
 * State::index copies its structure into the array, mending bad UTF-8 and lowering names on the
 * way. Strings in the nodes point into MyHTML's tree, the document's arena or the process-wide tag
 * table, so the first two must live as long as the nodes. Handles are plain pointers into the
 * array, which therefore must not grow or change once it is built.
 */
#include "html/document.hpp"

#include "html/node_data.hpp"
#include "html/parse_observer.hpp"
#include "html/parse_only.hpp"

#include <myhtml/api.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// The parser's archive calls this for its copies (its memcpy, renamed at build time): its
// merge of two texts can copy between overlapping ranges, which memmove does right.
extern "C" void* zl_html_parser_copy(void* to, const void* from, std::size_t size) {
    return std::memmove(to, from, size);
}

namespace zl::html {

using detail::NodeData;

// ---- Node ----

NodeKind Node::kind() const {
    // Needs a non-null handle; is_element and is_text test for null before they call this.
    return node_->kind;
}

std::string_view Node::text() const {
    if (node_ == nullptr) return {};
    if (node_->kind == NodeKind::Text || node_->kind == NodeKind::Comment) {
        return node_->data_view();
    }
    return {};
}

// A null handle and a node of another kind both give a null Element, so the caller needs one test.
Element Node::as_element() const {
    return node_ != nullptr && detail::is_element(node_) ? Element(node_) : Element();
}

Element Node::parent() const {
    return node_ != nullptr ? Element(detail::parent_element(node_)) : Element();
}

// ---- ranges ----

NodeRange::iterator& NodeRange::iterator::operator++() {
    // Must not be called on the end iterator, whose node is null.
    node_ = node_->next_sibling();
    return *this;
}

NodeRange::iterator NodeRange::begin() const {
    // A null parent gives an iterator equal to end(), so the range is simply empty.
    return iterator(parent_ != nullptr ? parent_->first_child() : nullptr);
}

std::size_t NodeRange::size() const {
    std::size_t n = 0;
    // Counts by walking the siblings, so the cost grows with the number of children.
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
}

Node NodeRange::operator[](std::size_t index) const {
    auto it = begin();
    while (index-- > 0 && it != end()) ++it;
    // An index past the last child stops at end(), whose null node makes this a null handle.
    return *it;
}

// Moves forward to the first element at or after `node`. Both begin() and ++ build their iterator
// here, so neither can stop on a text or a comment; with no element left the iterator equals
// end().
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
    // There is no bounds check: the index must be below size().
    const detail::AttrData& a = element_->attrs[index_];
    return {a.name_view(), a.value_view()};
}

std::size_t AttributeRange::size() const {
    return element_ != nullptr ? element_->attr_count : 0;
}

// ---- Element ----

std::string Element::name() const {
    // For an element, the node's data is its lower-case name, put there by State::fill_element.
    return std::string(node_->data_view());
}

bool Element::is(std::string_view lower_name) const {
    // An exact comparison: "DIV" would not match a div.
    return node_->data_view() == lower_name;
}

std::optional<std::string_view> Element::attr(std::string_view name) const {
    const detail::AttrData* a = detail::find_attribute(node_, name);
    // A missing attribute gives nullopt, while one written without a value gives an empty view.
    if (a == nullptr) return std::nullopt;
    return a->value_view();
}

bool Element::has_class(std::string_view name, CaseSensitivity cs) const {
    return node_->class_attr != nullptr &&
           detail::has_class_token(node_->classes(), name, cs == CaseSensitivity::AsciiInsensitive);
}

Element Element::parent() const {
    return Element(detail::parent_element(node_));
}

Element Element::ancestor(std::string_view lower_name) const {
    // Starts at the parent, so an element is not its own ancestor even when its name matches.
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

// Mended names and texts, attribute lists and the "class" copies of one document, in blocks
// that go all at once with it.
class Arena {
  public:
    Arena() = default;
    // Nodes hold raw pointers into the blocks, so an arena has one owner and is not copied.
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Gives raw storage for `count` objects. No constructor or destructor is run, so the caller
    // fills in what it uses and T must not need cleaning up.
    template <typename T>
    T* take(std::size_t count) {
        static_assert(alignof(T) <= alignof(void*));
        return static_cast<T*>(take_bytes(count * sizeof(T), alignof(T)));
    }

    // A NUL-terminated copy.
    const char* copy(std::string_view s) {
        char* out = take<char>(s.size() + 1);
        std::memcpy(out, s.data(), s.size());
        out[s.size()] = '\0';
        return out;
    }

  private:
    static constexpr std::size_t kBlock = 16 * 1024;

    void* take_bytes(std::size_t size, std::size_t align) {
        // The outer remainder turns a full step into none: with align 8, an address 5 past a
        // boundary gives 3, and one on a boundary gives 8, then 0.
        std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(free_) % align) % align;
        if (free_ == nullptr || size + pad > left_) {
            // Adding `align` leaves room for any padding at the start of the new block. A text too
            // large for 16 KiB gets a block of its own size, and what was left of the previous
            // block is not used again.
            const std::size_t block = std::max(kBlock, size + align);
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
            free_ = blocks_.back().get();
            left_ = block;
            // The padding is worked out again because the new block starts at another address.
            pad = (align - reinterpret_cast<std::uintptr_t>(free_) % align) % align;
        }
        char* out = free_ + pad;
        free_ += pad + size;
        left_ -= pad + size;
        return out;
    }

    // Growing this vector moves the owning pointers, not the blocks, so addresses already given
    // out stay good.
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

// The length of the valid UTF-8 sequence at `s[i]`, or 0 when the bytes there are not one;
// `bad` is then the number of bytes the standard's decoder replaces with one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t need = 0;
    // The range allowed for the next byte. Some lead bytes narrow it for the second byte alone.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could start only overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F
        // would be a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // F0 followed by less than 90 is overlong, and F4 followed by more than 8F lies beyond
        // U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A continuation byte with no lead, or a byte that cannot start a sequence, is replaced by
        // itself.
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // The text ends inside the sequence: E2 82 at the very end gives bad = 2, one replacement
        // for both bytes.
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        // The byte that does not fit is not counted in `bad`, so it is read again as a new start.
        // E2 82 41 gives one replacement and then the letter A; ED A0 80 fails at once and gives
        // three replacements.
        if (b < lo || b > hi) {
            bad = k;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

// The parser passes bytes that are not UTF-8 on as they came; readers and the JSON writers
// expect valid text, so each bad stretch becomes U+FFFD, as the standard's decoder does.
std::string_view valid_utf8(std::string_view s, Arena& arena) {
    // The first pass only looks, so valid text costs no copy.
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(s, i, bad);
        if (n == 0) break;
        i += n;
    }
    // The result is the input view itself here, so it lives only as long as the caller's bytes.
    if (i == s.size()) return s;
    // The part already checked is taken over whole, and mending goes on from the first bad byte.
    std::string out(s.substr(0, i));
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out += s[i++];
            continue;
        }
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(s, i, bad);
        if (n != 0) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // `bad` is at least 1 whenever the sequence is refused, so the loop moves on.
            i += bad;
        }
    }
    const char* copy = arena.copy(out);
    return {copy, out.size()};
}

bool has_upper(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The parser's names of the tags it knows, read once per process from its own table.
struct TagTable {
    std::vector<std::string> lower;  // by id
    std::vector<std::string> svg;    // by id: the mixed-case name, where it has one
    std::vector<std::pair<std::string, detail::TagId>> by_name;  // sorted

    TagTable() {
        myhtml_t* parser = myhtml_create();
        myhtml_init(parser, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
        myhtml_tree_t* tree = myhtml_tree_create();
        myhtml_tree_init(tree, parser);
        // Ids that get no name below keep an empty string, which fill_element reads as an unknown
        // tag.
        lower.resize(MyHTML_TAG_LAST_ENTRY);
        svg.resize(MyHTML_TAG_LAST_ENTRY);
        for (std::size_t id = MyHTML_TAG_FIRST_ENTRY; id < MyHTML_TAG_LAST_ENTRY; ++id) {
            std::size_t length = 0;
            const char* name = myhtml_tag_name_by_id(tree, id, &length);
            // Entries whose names begin with '-' or '!' are left out, so tag_id cannot find them.
            if (name == nullptr || length == 0 || name[0] == '-' || name[0] == '!') continue;
            const std::string_view original(name, length);
            std::string low(original);
            for (char& c : low) c = detail::ascii_lower(c);
            if (low != original) svg[id] = original;
            // This copies `low` and must come before the move below, which empties it.
            by_name.emplace_back(low, static_cast<detail::TagId>(id));
            lower[id] = std::move(low);
        }
        // tag_id searches this list by halves, which needs it sorted.
        std::sort(by_name.begin(), by_name.end());
        myhtml_tree_destroy(tree);
        myhtml_destroy(parser);
    }

    static const TagTable& get() {
        // The language builds a local static once, on first use, even when several threads arrive
        // together.
        static const TagTable table;
        return table;
    }
};

}  // namespace

namespace detail {

TagId tag_id(std::string_view lower_name) {
    const auto& names = TagTable::get().by_name;
    const auto it = std::lower_bound(
        names.begin(), names.end(), lower_name,
        [](const std::pair<std::string, TagId>& a, std::string_view b) { return a.first < b; });
    // lower_bound gives the first name not less than the one sought, which may be a different
    // name, so equality is tested too.
    return it != names.end() && it->first == lower_name ? it->second : kUnknownTag;
}

std::string_view svg_tag_name(TagId tag) {
    const auto& svg = TagTable::get().svg;
    // Empty both for an id outside the table and for a tag whose name has no capitals.
    return tag < svg.size() ? std::string_view(svg[tag]) : std::string_view();
}

}  // namespace detail

namespace {

// MyHTML's tree of one page (one parser instance per document: it costs less than a
// microsecond and keeps documents of different threads apart); a document adds its index.
struct Tree {
    myhtml_t* parser = nullptr;
    myhtml_tree_t* tree = nullptr;

    Tree() {
        parser = myhtml_create();
        if (parser == nullptr ||
            myhtml_init(parser, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
            // A destructor does not run for an object whose constructor throws, so what was made
            // so far is released by hand.
            destroy();
            throw std::bad_alloc();
        }
        tree = myhtml_tree_create();
        if (tree == nullptr || myhtml_tree_init(tree, parser) != MyHTML_STATUS_OK) {
            destroy();
            throw std::bad_alloc();
        }
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { destroy(); }

    void destroy() {
        // The tree was set up with the parser, so it goes first. Clearing both pointers makes a
        // second call do nothing.
        if (tree != nullptr) myhtml_tree_destroy(tree);
        if (parser != nullptr) myhtml_destroy(parser);
        tree = nullptr;
        parser = nullptr;
    }

    void build(std::string_view html, bool fragment) {
        // The parser reads the page while it parses and keeps copies of what the tree holds.
        const mystatus_t status =
            fragment ? myhtml_parse_fragment(tree, MyENCODING_UTF_8, html.data(), html.size(),
                                             MyHTML_TAG_BODY, MyHTML_NAMESPACE_HTML)
                     : myhtml_parse(tree, MyENCODING_UTF_8, html.data(), html.size());
        // Every failed parse is reported as bad_alloc, whatever status the parser gave.
        if (status != MyHTML_STATUS_OK) throw std::bad_alloc();
    }
};

}  // namespace

// As the base class, Tree is destroyed after the nodes and the arena, so MyHTML's strings outlast
// the nodes that point to them.
struct Document::State : Tree {
    std::vector<NodeData> nodes;  // document order; fixed once built
    Arena arena;
    std::size_t source_size = 0;

    // build must come before index, which reads the finished tree.
    void parse(std::string_view html, bool fragment) {
        source_size = html.size();
        build(html, fragment);
        index();
    }
    void index();
    void fill_element(NodeData& nd, myhtml_tree_node_t* n, myhtml_tag_id_t id);
    void fill_attributes(NodeData& nd, myhtml_tree_node_t* n);
};

// Sets the kind, namespace, tag, name and attributes of a node; its place in the tree is set by
// index.
void Document::State::fill_element(NodeData& nd, myhtml_tree_node_t* n, myhtml_tag_id_t id) {
    nd.kind = NodeKind::Element;
    switch (myhtml_node_namespace(n)) {
        case MyHTML_NAMESPACE_SVG:
            nd.ns = detail::Namespace::Svg;
            break;
        case MyHTML_NAMESPACE_MATHML:
            nd.ns = detail::Namespace::MathMl;
            break;
        default:
            nd.ns = detail::Namespace::Html;
            break;
    }
    std::string_view name;
    if (id < MyHTML_TAG_LAST_ENTRY) {
        const std::string& known = TagTable::get().lower[id];
        nd.tag = known.empty() ? detail::kUnknownTag : static_cast<detail::TagId>(id);
        // This name points into the process-wide table, so it needs no copy per document.
        name = known;
    }
    if (nd.tag == detail::kUnknownTag) {
        std::size_t length = 0;
        const char* raw = myhtml_tag_name_by_id(tree, id, &length);
        name = valid_utf8(std::string_view(raw != nullptr ? raw : "", length), arena);
        // A copy is made only when there is a capital to lower; otherwise the name stays where it
        // is.
        if (has_upper(name)) {
            std::string low(name);
            for (char& c : low) c = detail::ascii_lower(c);
            name = {arena.copy(low), low.size()};
        }
    }
    nd.data = name.data();
    nd.data_length = static_cast<std::uint32_t>(name.size());
    fill_attributes(nd, n);
}

void Document::State::fill_attributes(NodeData& nd, myhtml_tree_node_t* n) {
    // Counting first lets the list be a single block of the arena, which cannot grow later.
    // Repeated attributes leave unused entries at its end.
    std::uint32_t count = 0;
    for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(n); a != nullptr;
         a = myhtml_attribute_next(a)) {
        ++count;
    }
    if (count == 0) return;
    detail::AttrData* out = arena.take<detail::AttrData>(count);
    std::uint32_t kept = 0;
    const detail::AttrData* cls = nullptr;
    for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(n); a != nullptr;
         a = myhtml_attribute_next(a)) {
        std::size_t key_length = 0;
        std::size_t value_length = 0;
        const char* key = myhtml_attribute_key(a, &key_length);
        const char* value = myhtml_attribute_value(a, &value_length);
        std::string_view name = valid_utf8({key != nullptr ? key : "", key_length}, arena);
        // Foreign attributes go by the name they are written with.
        std::string_view prefix;
        switch (myhtml_attribute_namespace(a)) {
            case MyHTML_NAMESPACE_XLINK:
                prefix = "xlink:";
                break;
            case MyHTML_NAMESPACE_XML:
                prefix = "xml:";
                break;
            case MyHTML_NAMESPACE_XMLNS:
                // The plain "xmlns" attribute keeps its name; any other in this namespace gets the
                // prefix, such as "xmlns:xlink".
                if (name != "xmlns") prefix = "xmlns:";
                break;
            default:
                break;
        }
        if (!prefix.empty()) {
            std::string full(prefix);
            full += name;
            name = {arena.copy(full), full.size()};
        }
        // A repeated attribute is dropped: the first one counts.
        bool repeated = false;
        // Compares the final names, with mending and prefix done, against those kept so far.
        for (std::uint32_t k = 0; k < kept && !repeated; ++k) repeated = out[k].name_view() == name;
        if (repeated) continue;
        const std::string_view text =
            valid_utf8({value != nullptr ? value : "", value_length}, arena);
        detail::AttrData& d = out[kept++];
        d.name = name.data();
        d.name_length = static_cast<std::uint32_t>(name.size());
        d.value = text.data();
        d.value_length = static_cast<std::uint32_t>(text.size());
        // The pointer stays good because `out` is never moved.
        if (name == "class") cls = &d;
    }
    nd.attrs = out;
    nd.attr_count = kept;
    // True when something besides "class" is there: class alone gives 1 > 1, false; class and id
    // give 2 > 1, true; id alone gives 1 > 0, true.
    nd.other_attributes = kept > (cls != nullptr ? 1u : 0u);
    if (cls != nullptr) {
        const std::string_view classes = cls->value_view();
        nd.class_attr = arena.copy(classes);
        // A length of kLongClass or more is stored as kLongClass, which then means "at least this
        // long"; the copy's closing NUL still marks the real end.
        nd.class_length = classes.size() < NodeData::kLongClass
                              ? static_cast<std::uint16_t>(classes.size())
                              : NodeData::kLongClass;
        std::size_t i = 0;
        while (i < classes.size()) {
            while (i < classes.size() && detail::is_ascii_space(classes[i])) ++i;
            std::size_t j = i;
            while (j < classes.size() && !detail::is_ascii_space(classes[j])) ++j;
            // Gathers the bits of all the class tokens into one mask. The test skips the empty
            // token that trailing white space leaves.
            if (j > i) nd.class_bloom |= detail::class_bit(classes.substr(i, j - i));
            i = j;
        }
    }
}

// Walks the tree depth first with its own stack, so deep nesting does not use up the call stack.
// For "<p>a<b>c</b></p>" the array is document 0, html 1, head 2, body 3, p 4, "a" 5, b 6, "c" 7.
void Document::State::index() {
    myhtml_tree_node_t* doc = myhtml_tree_get_document(tree);
    // A guess of one node per 16 bytes of source. A wrong guess costs memory or a reallocation,
    // nothing more, since nodes refer to each other by distance.
    nodes.reserve(source_size / 16 + 16);
    // Entry 0 is the document node, so the array is never empty after this.
    nodes.emplace_back();
    nodes.back().kind = NodeKind::Document;

    struct Frame {
        // The position of an open node in `nodes`, with the next of its children to visit.
        std::uint32_t index;
        myhtml_tree_node_t* next;
    };
    std::vector<Frame> stack{{0, myhtml_node_child(doc)}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        myhtml_tree_node_t* n = top.next;
        if (n == nullptr) {
            // All descendants have been added by now, so the size counts the node and everything
            // below it. In the example b gets 8 - 6 = 2 and p gets 8 - 4 = 4.
            nodes[top.index].size = static_cast<std::uint32_t>(nodes.size() - top.index);
            stack.pop_back();
            continue;
        }
        // Step on before anything is pushed: push_back may move the frames and leave `top`
        // dangling.
        top.next = myhtml_node_next(n);
        const myhtml_tag_id_t id = myhtml_node_tag_id(n);
        // The doctype is no node of the tree the readers see.
        if (id == MyHTML_TAG__DOCTYPE) continue;
        const auto index = static_cast<std::uint32_t>(nodes.size());
        const std::uint32_t parent = top.index;
        nodes.emplace_back();
        // This reference holds until the next emplace_back; nothing below adds a node while it is
        // in use.
        NodeData& nd = nodes.back();
        // A distance back, not an index: b at 6 under p at 4 stores 2.
        nd.parent_offset = index - parent;
        if (id == MyHTML_TAG__TEXT || id == MyHTML_TAG__COMMENT) {
            nd.kind = id == MyHTML_TAG__TEXT ? NodeKind::Text : NodeKind::Comment;
            std::size_t length = 0;
            const char* text = myhtml_node_text(n, &length);
            const std::string_view data = valid_utf8({text != nullptr ? text : "", length}, arena);
            nd.data = data.data();
            nd.data_length = static_cast<std::uint32_t>(data.size());
            continue;
        }
        fill_element(nd, n, id);
        // An element without children gets no frame, so its size is not set here.
        if (myhtml_tree_node_t* child = myhtml_node_child(n)) stack.push_back({index, child});
    }
}

Document::Document(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The nodes live in the State on the heap, so handles stay valid when the Document moves. The
// document moved from has no state, and root() and node() must not be called on it.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
// Defined here because deleting the State needs its full type, which the header does not have.
Document::~Document() = default;

// Parses without building the node array and counts the top-level nodes other than the doctype: a
// page with a doctype, a comment and an html element gives 2.
std::size_t parse_only(std::string_view html) {
    Tree tree;
    tree.build(html, false);
    std::size_t n = 0;
    for (myhtml_tree_node_t* c = myhtml_node_child(myhtml_tree_get_document(tree.tree));
         c != nullptr; c = myhtml_node_next(c)) {
        if (myhtml_node_tag_id(c) != MyHTML_TAG__DOCTYPE) ++n;
    }
    return n;
}

namespace {

// Null means that nobody is watching, and parses go on without a call.
std::atomic<testing::ParseObserver> parse_observer{nullptr};

// Shows the finished document to the observer, if one is set, on the thread that parsed it, before
// the caller receives it.
Document observed(Document document, std::string_view html, bool fragment) {
    if (const auto observer = parse_observer.load(std::memory_order_acquire)) {
        observer(html, fragment, document);
    }
    return document;
}

}  // namespace

void testing::observe_parses(ParseObserver observer) {
    // The release pairs with the acquire in observed(), so a thread that sees the pointer also
    // sees what was written before it was set.
    parse_observer.store(observer, std::memory_order_release);
}

Document Document::parse(std::string_view html) {
    // The unique_ptr frees the state when parsing throws.
    auto state = std::make_unique<State>();
    state->parse(html, false);
    return observed(Document(std::move(state)), html, false);
}

// An observer is told of this as an ordinary whole-page parse, once.
Document Document::parse_borrowed(std::string_view html) {
    // The tree keeps its own copies: borrowing and copying come to the same.
    return parse(html);
}

Document Document::parse_fragment(std::string_view html) {
    auto state = std::make_unique<State>();
    state->parse(html, true);
    return observed(Document(std::move(state)), html, true);
}

Element Document::root() const {
    // Passes over comments that stand before the root element; the result is null if the document
    // node has no element child.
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
