/*
 * Compiles CSS selector text into lists of tests and runs them over the document's node array.
 * Parser turns the text into Complex values, which Selector::Impl stores along with a short
 * summary of what the subject must look like. The select functions walk the entries after the
 * scope up to its end; each element passes the cheap may_match filter first, then matches, which
 * works from the subject outward through its ancestors. Selector::parse fills the group before
 * index_subject reads it, and after that the Impl is held as const and shared by copies of the
 * Selector.
 */
#include "html/selector.hpp"

#include "core/text.hpp"
#include "html/node_data.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace zl::html {

namespace {

// One bracketed attribute test. `name` is stored in lower case, and `value` stays empty and unread
// for Exists.
struct AttrTest {
    enum class Op { Exists, Equals, Contains };
    std::string name;
    Op op = Op::Exists;
    std::string value;
    // HTML compares the values of some attributes without regard to ASCII case.
    bool value_ci = false;
};

// The conditions one element must meet together; a default-constructed Compound matches any
// element, which is how `*` is represented. Repeated ids are kept, so `#a#b` asks one id value to
// equal both and matches nothing.
struct Compound {
    bool any_tag = true;
    detail::TagId tag = detail::kUnknownTag;
    std::string tag_name;  // lower case; used for tags the parser does not know
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    // Holds the OR of class_bit over `classes`. Two names can share a bit, so the mask can rule an
    // element out but can't confirm a match.
    std::uint64_t class_mask = 0;  // bloom bits of `classes`
    std::vector<AttrTest> attrs;
    // A vector can be declared here while Compound is still incomplete; a plain member of the same
    // type could not.
    std::vector<Compound> negations;  // each holds exactly one simple selector
};

enum class Combinator { Descendant, Child };

// Stored right to left: compounds[0] is the subject; combinators[i] joins compounds[i+1]
// (left) to compounds[i] (right).
struct Complex {
    // Holds at least one entry, and `combinators` has exactly one fewer. `ul > li a` is stored as
    // compounds {a, li, ul} with combinators {Descendant, Child}.
    std::vector<Compound> compounds;
    std::vector<Combinator> combinators;
};

// https://html.spec.whatwg.org/multipage/semantics-other.html#case-sensitivity-of-selectors
constexpr std::string_view kCaseInsensitiveValues[] = {
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "valuetype", "vlink",
};

// Carries a syntax fault from Parser::fail to Selector::parse, which turns it into an empty
// result. It does not derive from std::exception, so a handler for that type would not catch it.
struct ParseError {
    std::string message;
};

// A recursive descent parser with one cursor, pos_, that moves forward as text is consumed;
// lookahead reads s_ without moving it. It holds a view, so the text must outlive the parser.
class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Parses the whole text or throws. Each comma must be followed by another selector, so `a,`
    // fails in parse_compound, as does empty text.
    std::vector<Complex> parse_group() {
        std::vector<Complex> group;
        skip_ws();
        while (true) {
            group.push_back(parse_complex());
            skip_ws();
            if (eof()) break;
            if (peek() != ',') fail("unexpected character '" + std::string(1, peek()) + "'");
            ++pos_;
            skip_ws();
        }
        return group;
    }

  private:
    // The offset is a byte position taken from pos_ at the time of the throw, so advancing the
    // cursor before calling this changes what the message points at.
    [[noreturn]] void fail(const std::string& what) const {
        throw ParseError{what + " at offset " + std::to_string(pos_)};
    }
    bool eof() const { return pos_ >= s_.size(); }
    // Reads without a bounds check; callers must have ruled out eof() first.
    char peek() const { return s_[pos_]; }
    // Returns whether anything was skipped, which parse_complex needs because a space can itself
    // be a combinator.
    bool skip_ws() {
        const std::size_t start = pos_;
        while (!eof() && detail::is_ascii_space(peek())) ++pos_;
        return pos_ > start;
    }

    // Reads compounds in written order, then reverses them, because matching starts at the
    // rightmost one.
    Complex parse_complex() {
        std::vector<Compound> left_to_right{parse_compound()};
        std::vector<Combinator> combs;
        while (true) {
            // The space alone does not decide: in `a > b` it merely surrounds `>`, and before a
            // comma or the end it means nothing. It becomes a descendant combinator when another
            // compound follows directly.
            const bool ws = skip_ws();
            if (eof() || peek() == ',') break;
            if (peek() == '>') {
                ++pos_;
                skip_ws();
                combs.push_back(Combinator::Child);
            } else if (peek() == '+' || peek() == '~') {
                fail("unsupported combinator '" + std::string(1, peek()) + "'");
            } else if (ws) {
                combs.push_back(Combinator::Descendant);
            } else {
                // Reached when two parts touch with no space or combinator between them, as in
                // `a*`.
                fail("unexpected character '" + std::string(1, peek()) + "'");
            }
            // Can only happen after `>`, since the descendant case has already seen a further
            // character.
            if (eof()) fail("missing selector after combinator");
            left_to_right.push_back(parse_compound());
        }
        Complex c;
        // Both lists are reversed together, which keeps combinators[i] between compounds[i+1] and
        // compounds[i].
        c.compounds.assign(left_to_right.rbegin(), left_to_right.rend());
        c.combinators.assign(combs.rbegin(), combs.rend());
        return c;
    }

    // Takes an optional type or `*`, then any run of id, class, attribute and :not() parts. `any`
    // records that something was read, because `*` leaves the Compound unchanged and so can't be
    // told from nothing by looking at `c`.
    Compound parse_compound() {
        Compound c;
        bool any = false;
        if (!eof() && peek() == '*') {
            ++pos_;
            any = true;
        } else if (at_ident_start()) {
            set_tag(c, parse_name());
            any = true;
        }
        while (!eof()) {
            const char ch = peek();
            if (ch == '#' || ch == '.' || ch == '[') {
                parse_subclass(c);
            } else if (ch == ':') {
                parse_pseudo(c);
            } else {
                break;
            }
            any = true;
        }
        if (!any)
            fail(eof() ? "expected a selector"
                       : "unexpected character '" + std::string(1, peek()) + "'");
        return c;
    }

    // One simple selector; the only form allowed inside :not().
    Compound parse_simple() {
        Compound c;
        if (eof()) fail("expected a selector");
        if (peek() == '*') {
            ++pos_;
        } else if (at_ident_start()) {
            set_tag(c, parse_name());
        } else if (peek() == '#' || peek() == '.' || peek() == '[') {
            parse_subclass(c);
        } else {
            fail("expected a simple selector");
        }
        return c;
    }

    // Keeps both the number and the name: a known tag is compared by number alone, while unknown
    // tags share one number and need the name. The lookup must come before the move, which empties
    // `name`.
    static void set_tag(Compound& c, std::string name) {
        for (char& ch : name) ch = detail::ascii_lower(ch);
        c.any_tag = false;
        c.tag = detail::tag_id(name);
        c.tag_name = std::move(name);
    }

    // The caller has checked that the cursor is on `#`, `.` or `[`.
    void parse_subclass(Compound& c) {
        const char ch = peek();
        ++pos_;
        if (ch == '#') {
            // An id may start with any name character, so `#1a` is accepted, whereas a class must
            // start like an identifier and `.1a` is refused.
            if (eof() || !is_name_char(peek())) fail("expected an id");
            c.ids.push_back(parse_name());
        } else if (ch == '.') {
            if (!at_ident_start()) fail("expected a class name");
            c.classes.push_back(parse_name());
            // The bit is computed from the name after escapes are resolved, the form that is
            // compared with the class tokens.
            c.class_mask |= detail::class_bit(c.classes.back());
        } else {
            c.attrs.push_back(parse_attribute());
        }
    }

    // Starts just after `[` and consumes through the matching `]`.
    AttrTest parse_attribute() {
        AttrTest t;
        skip_ws();
        if (!at_ident_start()) fail("expected an attribute name");
        t.name = parse_name();
        for (char& ch : t.name) ch = detail::ascii_lower(ch);
        // The table is in lower case, so the name has to be lowered before this lookup.
        t.value_ci = std::find(std::begin(kCaseInsensitiveValues), std::end(kCaseInsensitiveValues),
                               t.name) != std::end(kCaseInsensitiveValues);
        skip_ws();
        if (eof()) fail("unclosed attribute selector");
        if (peek() == ']') {
            ++pos_;
            return t;
        }
        if (peek() == '=') {
            t.op = AttrTest::Op::Equals;
            ++pos_;
        } else if (peek() == '*' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '=') {
            t.op = AttrTest::Op::Contains;
            pos_ += 2;
        } else if (std::string_view("~|^$").find(peek()) != std::string_view::npos &&
                   pos_ + 1 < s_.size() && s_[pos_ + 1] == '=') {
            // These operators are recognized just to give a clearer message than the general one
            // below.
            fail("unsupported attribute operator '" + std::string(1, peek()) + "='");
        } else {
            fail("expected ']' or an attribute operator");
        }
        skip_ws();
        if (eof()) fail("expected an attribute value");
        // An unquoted value must be an identifier: `[a=x1]` compiles, but `[a=1]` fails and has to
        // be written `[a="1"]`.
        if (peek() == '"' || peek() == '\'') {
            t.value = parse_string();
        } else if (at_ident_start()) {
            t.value = parse_name();
        } else {
            fail("expected an attribute value");
        }
        skip_ws();
        if (eof() || peek() != ']') fail("expected ']'");
        ++pos_;
        return t;
    }

    // Accepts `:not(` and nothing else. The parenthesis must follow the name directly, though
    // spaces inside it are allowed.
    void parse_pseudo(Compound& c) {
        ++pos_;
        if (!eof() && peek() == ':') fail("unsupported pseudo-element");
        if (!at_ident_start()) fail("expected a pseudo-class name");
        std::string name = parse_name();
        for (char& ch : name) ch = detail::ascii_lower(ch);
        if (name != "not" || eof() || peek() != '(')
            fail("unsupported pseudo-class ':" + name + "'");
        ++pos_;
        skip_ws();
        c.negations.push_back(parse_simple());
        skip_ws();
        // parse_simple stops after one part, so for `:not(.a.b)` the cursor is on the second dot
        // here and the text is refused.
        if (eof() || peek() != ')') fail("expected ')' after one simple selector in :not()");
        ++pos_;
    }

    // Bytes from 0x80 up count as name characters, which lets a multi-byte UTF-8 character through
    // one byte at a time.
    static bool is_name_start(char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' ||
               static_cast<unsigned char>(ch) >= 0x80;
    }
    // The backslash is included so that an id beginning with an escape passes the check in
    // parse_subclass.
    static bool is_name_char(char ch) {
        return is_name_start(ch) || (ch >= '0' && ch <= '9') || ch == '-' || ch == '\\';
    }
    static bool is_hex(char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    }

    // Expects a character that is_hex accepts; `F` is lowered to `f` and gives 5 + 10 = 15.
    static char32_t hex_value(char ch) {
        if (ch >= '0' && ch <= '9') return static_cast<char32_t>(ch - '0');
        return static_cast<char32_t>(detail::ascii_lower(ch) - 'a' + 10);
    }

    // A backslash at the end of the text or before a newline does not start an escape.
    bool valid_escape(std::size_t at) const {
        return at + 1 < s_.size() && s_[at] == '\\' && s_[at + 1] != '\n';
    }

    // Looks ahead without moving the cursor. `-a` and `--` start an identifier, but `-5` and a
    // lone `-` do not.
    bool at_ident_start() const {
        std::size_t p = pos_;
        if (p >= s_.size()) return false;
        if (s_[p] == '-') {
            ++p;
            if (p >= s_.size()) return false;
            if (s_[p] == '-') return true;
        }
        return is_name_start(s_[p]) || valid_escape(p);
    }

    // A run of name characters with CSS escapes resolved.
    std::string parse_name() {
        std::string out;
        while (!eof()) {
            const char ch = peek();
            // Must be tested before is_name_char, which also accepts a backslash and would copy it
            // literally.
            if (ch == '\\') {
                if (!valid_escape(pos_)) fail("invalid escape");
                ++pos_;
                append_escape(out);
            } else if (is_name_char(ch)) {
                out += ch;
                ++pos_;
            } else {
                break;
            }
        }
        return out;
    }

    // After a backslash: up to six hex digits and one optional space, or one character.
    void append_escape(std::string& out) {
        // For `\31 23` the digits 3 and 1 give 3 * 16 + 1 = 49, the character `1`. The space ends
        // the escape and is dropped, so the name becomes `123`; without it, 2 and 3 would be read
        // as further hex digits.
        if (is_hex(peek())) {
            char32_t cp = 0;
            int digits = 0;
            while (!eof() && digits < 6 && is_hex(peek())) {
                cp = cp * 16 + hex_value(peek());
                ++pos_;
                ++digits;
            }
            if (!eof() && detail::is_ascii_space(peek())) ++pos_;
            // Zero, surrogates and values beyond Unicode become U+FFFD, so what reaches
            // append_utf8 is an encodable code point.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            core::append_utf8(out, cp);
        } else {
            // Copies one byte. If it begins a multi-byte character, the caller's loop copies the
            // remaining bytes as ordinary characters.
            out += peek();
            ++pos_;
        }
    }

    // Starts on the opening quote and returns the content with the cursor past the closing one.
    // The other kind of quote is plain content.
    std::string parse_string() {
        const char quote = peek();
        ++pos_;
        std::string out;
        while (true) {
            if (eof()) fail("unclosed string");
            const char ch = peek();
            if (ch == quote) {
                ++pos_;
                return out;
            }
            if (ch == '\n') fail("newline in string");
            if (ch == '\\') {
                ++pos_;
                if (eof()) fail("unclosed string");
                if (peek() == '\n') {
                    ++pos_;  // escaped newline continues the string
                    continue;
                }
                append_escape(out);
                continue;
            }
            out += ch;
            ++pos_;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// ---- matching ----

bool value_equals(std::string_view a, std::string_view b, bool ci) {
    return ci ? detail::ascii_iequals(a, b) : a == b;
}

bool value_contains(std::string_view hay, std::string_view needle, bool ci) {
    if (needle.empty()) return false;  // [a*=""] never matches
    if (!ci) return hay.find(needle) != std::string_view::npos;
    if (needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        if (detail::ascii_iequals(hay.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

// A missing attribute fails any operator. Case is ignored for listed attributes on HTML elements
// alone; in SVG and MathML their values are compared exactly.
bool match_attr(const detail::NodeData* el, const AttrTest& t) {
    const detail::AttrData* a = detail::find_attribute(el, t.name);
    if (a == nullptr) return false;
    const bool ci = t.value_ci && el->ns == detail::Namespace::Html;
    switch (t.op) {
        case AttrTest::Op::Exists:
            return true;
        case AttrTest::Op::Equals:
            return value_equals(a->value_view(), t.value, ci);
        case AttrTest::Op::Contains:
            return value_contains(a->value_view(), t.value, ci);
    }
    return false;
}

// Every condition must hold, with the tag tested first because it is cheap. For classes, a missing
// bloom bit settles the matter; if all bits are present, the tokens are still compared, since
// different names can share a bit.
bool match_compound(const Compound& c, const detail::NodeData* el) {
    if (!c.any_tag && !detail::tag_name_is(el, c.tag, c.tag_name)) return false;
    if (!c.classes.empty()) {
        if ((el->class_bloom & c.class_mask) != c.class_mask) return false;
        for (const auto& want : c.classes) {
            if (!detail::has_class_token(el->classes(), want, false)) return false;
        }
    }
    if (!c.ids.empty()) {
        const detail::AttrData* id = detail::find_attribute(el, "id");
        if (id == nullptr) return false;
        for (const auto& want : c.ids) {
            if (want != id->value_view()) return false;
        }
    }
    for (const auto& t : c.attrs) {
        if (!match_attr(el, t)) return false;
    }
    for (const auto& n : c.negations) {
        // A negated test succeeds when the inner one fails for whatever reason, so `:not([href])`
        // accepts an element that has no href.
        if (match_compound(n, el)) return false;
    }
    return true;
}

// Matches compounds[index] against `el` and the rest against its ancestors, stopping above the
// root element.
bool match_from(const Complex& c, std::size_t index, const detail::NodeData* el) {
    if (!match_compound(c.compounds[index], el)) return false;
    if (index + 1 == c.compounds.size()) return true;
    const detail::NodeData* p = detail::parent_element(el);
    if (c.combinators[index] == Combinator::Child) {
        return p != nullptr && match_from(c, index + 1, p);
    }
    // Trying each ancestor is needed because the nearest fit may fail further up. With `ul > li a`
    // and an `a` in ul > li > ol > li, the inner li has parent ol and fails; the climb goes on to
    // the outer li, whose parent is ul.
    for (; p != nullptr; p = detail::parent_element(p)) {
        if (match_from(c, index + 1, p)) return true;
    }
    return false;
}

}  // namespace

// The compiled form behind a Selector: the source text, the alternatives, and a summary of the
// subject used for quick rejection.
struct Selector::Impl {
    std::string text;
    std::vector<Complex> group;
    // What every match must be, tested inline before the full match: scans over whole
    // pages reject most elements on these two words alone.
    detail::TagId subject_tag = detail::kUnknownTag;  // unknown: any tag may match
    std::uint64_t subject_classes = 0;                // bloom bits every match carries
    bool subject_attributes = false;  // every match has an attribute besides "class"

    // Runs once, after `group` is filled. With several alternatives no single requirement need
    // hold for all, so the defaults stay and the filter passes everything. Negations are left out
    // because they state what must be absent.
    void index_subject() {
        if (group.size() != 1) return;
        const Compound& subject = group.front().compounds.front();
        if (!subject.any_tag) subject_tag = subject.tag;
        subject_classes = subject.class_mask;
        // A test on "class" must not count: an element with just a class attribute has
        // other_attributes false and would be wrongly rejected for `[class]`.
        subject_attributes = !subject.ids.empty() ||
                             std::any_of(subject.attrs.begin(), subject.attrs.end(),
                                         [](const AttrTest& t) { return t.name != "class"; });
    }

    // False is final, while true means the full match must still run. An unknown subject tag
    // filters nothing here, and the name is compared later in match_compound.
    bool may_match(const detail::NodeData* el) const {
        return (subject_tag == detail::kUnknownTag || el->tag == subject_tag) &&
               (el->class_bloom & subject_classes) == subject_classes &&
               (!subject_attributes || el->other_attributes);
    }

    // Stops at the first alternative that fits, so an element that satisfies two parts of a comma
    // group is still reported once.
    bool matches(const detail::NodeData* el) const {
        for (const auto& c : group) {
            if (match_from(c, 0, el)) return true;
        }
        return false;
    }
};

// Syntax faults end here as an empty result; other exceptions, such as a failed allocation, pass
// through. `error` is written on failure and left untouched on success.
std::optional<Selector> Selector::parse(std::string_view text, std::string* error) {
    try {
        auto impl = std::make_shared<Impl>();
        impl->text.assign(text);
        impl->group = Parser(text).parse_group();
        impl->index_subject();
        return Selector(std::move(impl));
    } catch (const ParseError& e) {
        if (error != nullptr) *error = e.message;
        return std::nullopt;
    }
}

// A null element matches nothing.
bool Selector::matches(Element element) const {
    return element && impl_->matches(element.raw());
}

const std::string& Selector::text() const {
    return impl_->text;
}

Selector compile_selector(std::string_view text) {
    std::string error;
    auto selector = Selector::parse(text, &error);
    if (!selector) {
        throw std::logic_error("static selector: \"" + std::string(text) + "\": " + error);
    }
    return std::move(*selector);
}

namespace {

// Elements of the range [first, end) that match, in document order.
template <class Visit>
void scan(const detail::NodeData* first, const detail::NodeData* end, const Selector::Impl& impl,
          Visit&& visit) {
    // The order of the tests matters: `visit` runs last, so it sees matches only, and its
    // returning false ends the walk.
    for (const detail::NodeData* n = first; n < end; ++n) {
        if (detail::is_element(n) && impl.may_match(n) && impl.matches(n) && !visit(n)) return;
    }
}

std::vector<Element> select_range(const detail::NodeData* scope, const Selector::Impl& impl) {
    std::vector<Element> out;
    // Starting at scope + 1 leaves the scope itself out. A scope without descendants has size 1,
    // so its end is scope + 1 and the loop does not run.
    scan(scope + 1, scope->end(), impl, [&](const detail::NodeData* n) {
        out.emplace_back(n);
        return true;
    });
    return out;
}

Element select_first_range(const detail::NodeData* scope, const Selector::Impl& impl) {
    Element found;
    scan(scope + 1, scope->end(), impl, [&](const detail::NodeData* n) {
        found = Element(n);
        // Returning false stops at the first match in document order; with no match, `found` stays
        // null.
        return false;
    });
    return found;
}

}  // namespace

// The reference stays valid as long as some Selector still shares this Impl.
const Selector::Impl& Selector::impl() const {
    return *impl_;
}

std::vector<Element> select(Element scope, const Selector& selector) {
    return scope ? select_range(scope.raw(), selector.impl()) : std::vector<Element>();
}

Element select_first(Element scope, const Selector& selector) {
    return scope ? select_first_range(scope.raw(), selector.impl()) : Element();
}

std::vector<Element> select(const Document& doc, const Selector& selector) {
    // The scope is the document entry itself, so skipping it still leaves the root element in the
    // range.
    return select_range(doc.node().raw(), selector.impl());
}

Element select_first(const Document& doc, const Selector& selector) {
    return select_first_range(doc.node().raw(), selector.impl());
}

std::size_t count(Element scope, const Selector& selector) {
    std::size_t n = 0;
    if (!scope) return n;
    scan(scope.raw() + 1, scope.raw()->end(), selector.impl(), [&](const detail::NodeData*) {
        ++n;
        return true;
    });
    return n;
}

void select_first_each(Element scope, std::span<const Selector* const> selectors,
                       std::span<Element> found) {
    // Cleared before the null check, so results from an earlier row can't remain. `found` must
    // have at least as many entries as `selectors`.
    std::fill(found.begin(), found.end(), Element());
    if (!scope) return;
    // The selectors still unanswered, packed: a found one leaves the list.
    struct Pending {
        const Selector::Impl* impl;
        std::size_t index;
    };
    // Up to 16 selectors are tracked in the local array without a heap allocation; a 17th switches
    // to the vector.
    constexpr std::size_t kLocal = 16;
    std::array<Pending, kLocal> local;
    std::vector<Pending> more;
    Pending* pending = local.data();
    if (selectors.size() > kLocal) {
        more.resize(selectors.size());
        pending = more.data();
    }
    std::size_t missing = selectors.size();
    // The original position is stored because entries change slots as others are answered.
    for (std::size_t i = 0; i < missing; ++i) pending[i] = {&selectors[i]->impl(), i};

    const detail::NodeData* end = scope.raw()->end();
    // The walk ends early once every selector has its match.
    for (const detail::NodeData* n = scope.raw() + 1; n < end && missing > 0; ++n) {
        if (!detail::is_element(n)) continue;
        for (std::size_t k = 0; k < missing;) {
            const Selector::Impl& impl = *pending[k].impl;
            if (!impl.may_match(n) || !impl.matches(n)) {
                ++k;
                continue;
            }
            found[pending[k].index] = Element(n);
            // The last pending entry fills the gap and k stays put, so that entry is tested on
            // this same node too. With A, B, C pending and B found at k = 1, C moves to slot 1,
            // missing drops to 2, and C is tried next. One element can thus answer several
            // selectors.
            pending[k] = pending[--missing];
        }
    }
}

}  // namespace zl::html
