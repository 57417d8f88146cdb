#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zl::html {

namespace detail {
struct NodeData;  // the parser's data stays out of this header
}

class Element;

enum class CaseSensitivity { Sensitive, AsciiInsensitive };

enum class NodeKind : std::uint8_t { Document, Element, Text, Comment };

// A non-owning handle to any node of a parsed tree; valid while its Document lives.
class Node {
  public:
    Node() = default;
    explicit Node(const detail::NodeData* node) : node_(node) {}

    explicit operator bool() const { return node_ != nullptr; }
    NodeKind kind() const;
    bool is_element() const { return node_ != nullptr && kind() == NodeKind::Element; }
    bool is_text() const { return node_ != nullptr && kind() == NodeKind::Text; }
    // The decoded data of a text or comment node; empty for other nodes.
    std::string_view text() const;
    // The element this node is, or a null handle.
    Element as_element() const;
    // The parent element, or a null handle at the top of the tree.
    Element parent() const;

    const detail::NodeData* raw() const { return node_; }
    friend bool operator==(Node a, Node b) { return a.node_ == b.node_; }

  private:
    const detail::NodeData* node_ = nullptr;
};

struct Attribute {
    std::string_view name;  // lower-case as the parser gives it ("xlink:href" for foreign ones)
    std::string_view value;
};

// Child nodes of an element, in order.
class NodeRange {
  public:
    class iterator {
      public:
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const detail::NodeData* node) : node_(node) {}
        Node operator*() const { return Node(node_); }
        iterator& operator++();
        iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.node_ == b.node_; }

      private:
        const detail::NodeData* node_ = nullptr;
    };

    explicit NodeRange(const detail::NodeData* parent) : parent_(parent) {}
    std::size_t size() const;
    bool empty() const { return begin() == end(); }
    // The child at `index` (counted from the first child; linear time).
    Node operator[](std::size_t index) const;
    iterator begin() const;
    iterator end() const { return iterator(); }

  private:
    const detail::NodeData* parent_;
};

// Child elements of an element, in order (text and comments skipped).
class ElementRange {
  public:
    class iterator {
      public:
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const detail::NodeData* node);
        Element operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.node_ == b.node_; }

      private:
        const detail::NodeData* node_ = nullptr;
    };

    explicit ElementRange(const detail::NodeData* parent) : parent_(parent) {}
    iterator begin() const;
    iterator end() const { return iterator(); }

  private:
    const detail::NodeData* parent_;
};

// Attributes of an element in source order.
class AttributeRange {
  public:
    class iterator {
      public:
        using value_type = Attribute;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const detail::NodeData* element, std::size_t index)
            : element_(element), index_(index) {}
        Attribute operator*() const;
        iterator& operator++() {
            ++index_;
            return *this;
        }
        iterator operator++(int) {
            auto old = *this;
            ++index_;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.index_ == b.index_;
        }

      private:
        const detail::NodeData* element_ = nullptr;
        std::size_t index_ = 0;
    };

    explicit AttributeRange(const detail::NodeData* element) : element_(element) {}
    std::size_t size() const;
    Attribute operator[](std::size_t index) const { return *iterator(element_, index); }
    iterator begin() const { return {element_, 0}; }
    iterator end() const { return {element_, size()}; }

  private:
    const detail::NodeData* element_;
};

// A non-owning handle to an element; valid while its Document lives. A default-constructed
// handle is null and must not be used except to test it.
class Element {
  public:
    Element() = default;
    explicit Element(const detail::NodeData* node) : node_(node) {}

    explicit operator bool() const { return node_ != nullptr; }

    // Lower-case local name ("div", "svg", "my-widget").
    std::string name() const;
    // Whether the local name equals `lower_name` (given in lower case).
    bool is(std::string_view lower_name) const;

    std::optional<std::string_view> attr(std::string_view name) const;
    bool has_attr(std::string_view name) const { return attr(name).has_value(); }
    AttributeRange attributes() const { return AttributeRange(node_); }
    // One of the whitespace-separated tokens of "class" equals `name`.
    bool has_class(std::string_view name, CaseSensitivity cs = CaseSensitivity::Sensitive) const;

    Element parent() const;
    NodeRange children() const { return NodeRange(node_); }
    ElementRange child_elements() const { return ElementRange(node_); }
    // Nearest ancestor, starting from the parent, with the tag / with the class.
    Element ancestor(std::string_view lower_name) const;
    Element ancestor_with_class(std::string_view name,
                                CaseSensitivity cs = CaseSensitivity::Sensitive) const;
    // This element or its nearest ancestor with the class.
    Element closest_with_class(std::string_view name,
                               CaseSensitivity cs = CaseSensitivity::Sensitive) const;

    // HTML serialization of the children / of the element itself, as browsers write it.
    std::string inner_html() const;
    std::string outer_html() const;

    Node as_node() const { return Node(node_); }
    const detail::NodeData* raw() const { return node_; }
    friend bool operator==(Element a, Element b) { return a.node_ == b.node_; }

  private:
    const detail::NodeData* node_ = nullptr;
};

// A parsed HTML document or fragment (HTML5 tree construction). Owns the tree; move-only.
class Document {
  public:
    // A whole page: the tree always has html, head and body elements.
    static Document parse(std::string_view html);
    // The same without copying the page: the caller keeps `html` alive and unchanged for
    // as long as the document lives (the tree points into it).
    static Document parse_borrowed(std::string_view html);
    // A fragment as if it were the content of a body element; its nodes become the
    // children of the root html element.
    static Document parse_fragment(std::string_view html);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    // The html element.
    Element root() const;
    // The document node (parent of the root and of top-level comments).
    Node node() const;

  private:
    struct State;
    explicit Document(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zl::html
