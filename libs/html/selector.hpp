#pragma once

#include "html/document.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zl::html {

// A compiled CSS selector group; immutable and shareable between threads.
//
// Supported: type and `*`, `#id`, `.class`, `[attr]`, `[attr=value]` and `[attr*=value]`
// (value bare or quoted), compounds of these, descendant (space) and child (`>`)
// combinators, `:not()` of one simple selector, and comma-separated groups. Type names and
// attribute names match ASCII case-insensitively; classes, ids and values exactly, except
// the values of the attributes HTML lists as case-insensitive (such as "type").
class Selector {
  public:
    // Nothing (and `error`, when given, describes the fault) when the text does not compile.
    static std::optional<Selector> parse(std::string_view text, std::string* error = nullptr);

    bool matches(Element element) const;
    const std::string& text() const;

    struct Impl;
    const Impl& impl() const;

  private:
    explicit Selector(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

// Compiles a selector written in the program's source. A text that does not compile is a
// programming error: throws std::logic_error "static selector: <fault>".
Selector compile_selector(std::string_view text);

// A selector constant, compiled once on first use from any thread. Its constructor is
// constexpr, so a namespace-scope constant needs no dynamic initialization.
class StaticSelector {
  public:
    constexpr explicit StaticSelector(std::string_view text) : text_(text) {}
    StaticSelector(const StaticSelector&) = delete;
    StaticSelector& operator=(const StaticSelector&) = delete;

    const Selector& get() const {
        std::call_once(once_, [this] { compiled_.emplace(compile_selector(text_)); });
        return *compiled_;
    }
    operator const Selector&() const { return get(); }
    std::string_view text() const { return text_; }

  private:
    std::string_view text_;
    mutable std::once_flag once_;
    mutable std::optional<Selector> compiled_;
};

// An ordered group of alternative selectors, compiled together once on first use; readers
// try them in order (unlike a comma group, which matches in document order).
template <std::size_t N>
class StaticSelectorList {
  public:
    template <class... Texts>
    constexpr explicit StaticSelectorList(Texts... texts) : texts_{std::string_view(texts)...} {}
    StaticSelectorList(const StaticSelectorList&) = delete;
    StaticSelectorList& operator=(const StaticSelectorList&) = delete;

    std::span<const Selector> get() const {
        std::call_once(once_, [this] {
            std::vector<Selector> all;
            all.reserve(N);
            for (auto text : texts_) all.push_back(compile_selector(text));
            compiled_ = std::move(all);
        });
        return compiled_;
    }
    const std::array<std::string_view, N>& texts() const { return texts_; }

  private:
    std::array<std::string_view, N> texts_;
    mutable std::once_flag once_;
    mutable std::vector<Selector> compiled_;
};

template <class... Texts>
StaticSelectorList(Texts...) -> StaticSelectorList<sizeof...(Texts)>;

// Elements among the descendants of `scope` (scope excluded) that match, in document order.
// Combinators may look at ancestors outside the scope, as querySelectorAll does.
std::vector<Element> select(Element scope, const Selector& selector);
Element select_first(Element scope, const Selector& selector);
// The same over every element of the document, the root element included.
std::vector<Element> select(const Document& doc, const Selector& selector);
Element select_first(const Document& doc, const Selector& selector);
// How many elements among the descendants of `scope` match.
std::size_t count(Element scope, const Selector& selector);

// The first match of each selector among the descendants of `scope`, found in one walk over
// the subtree: a reader that takes many fields of each row of a listing pays one walk per
// row instead of one per field. `found` holds one entry per selector; found[i] stays null
// when selectors[i] matches nothing.
void select_first_each(Element scope, std::span<const Selector* const> selectors,
                       std::span<Element> found);

// A Selector or a selector constant.
template <class T>
concept SelectorLike = std::convertible_to<const T&, const Selector&>;

template <SelectorLike... Selectors>
std::array<Element, sizeof...(Selectors)> select_first_each(Element scope,
                                                            const Selectors&... selectors) {
    const std::array<const Selector*, sizeof...(Selectors)> list{
        &static_cast<const Selector&>(selectors)...};
    std::array<Element, sizeof...(Selectors)> found{};
    select_first_each(scope, std::span<const Selector* const>(list), std::span<Element>(found));
    return found;
}

}  // namespace zl::html
