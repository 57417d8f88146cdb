/*
 * Writes JSON either as text into a string or directly as an ordered value tree, with the choice
 * fixed by the constructor and read from whether tree_ is set. In text mode before_value puts the
 * separators in, steered by has_entry_ and after_key_. In tree mode tree_slot finds the place for
 * each value from the stack of open containers and the key last given. Begin and end calls must
 * pair up, since the end calls pop those stacks unchecked, and inside an object each value needs
 * its key call first.
 */
#include "core/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/float_format.hpp"

namespace zl::core {

// Plain bytes are gathered into runs and appended in one go; only a byte that needs escaping ends
// a run. For a"b the quote at index 1 flushes a, run becomes 2, and the append after the loop adds
// b.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a negative char would compare below 0x20 and bytes of multi-byte UTF-8
        // would be escaped.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(escape, sizeof escape);
            }
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

// The reference out_ must bind to something, so it takes the writer's own unused_, which is
// declared before it and stays empty in this mode.
JsonTextWriter::JsonTextWriter(nlohmann::ordered_json& tree)
    : out_(unused_), style_(JsonStyle::Compact), tree_(&tree) {}

// Pointers in open_ stay good because a container gets no new entry while a child of it is open;
// adding one may move the earlier entries. The returned reference likewise holds only until the
// next value is added beside it.
nlohmann::ordered_json& JsonTextWriter::tree_slot() {
    if (open_.empty()) return *tree_;
    nlohmann::ordered_json& container = *open_.back();
    if (container.is_array()) return container.emplace_back();
    if (distinct_keys_.back()) {
        // Finding the key first would cost every member a pass over those before it.
        auto& members = static_cast<std::vector<nlohmann::ordered_json::object_t::value_type>&>(
            container.get_ref<nlohmann::ordered_json::object_t&>());
        return members.emplace_back(std::move(pending_key_), nullptr).second;
    }
    // Finds the key or appends it with a null value, so a repeated key keeps its first position
    // and takes the later value.
    nlohmann::ordered_json& slot = container[pending_key_];
    pending_key_.clear();
    return slot;
}

template <class V>
void JsonTextWriter::tree_value(V&& value) {
    tree_slot() = std::forward<V>(value);
}

void JsonTextWriter::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

// Must run before anything is written for a value or key. In {"a":1,"b":2} the key a marks the
// object as having an entry, the 1 merely clears after_key_, and the key b writes the comma.
void JsonTextWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_entry_.empty()) return;
    if (has_entry_.back()) out_ += ',';
    has_entry_.back() = true;
    // The number of open containers is the depth, so an entry of the outermost one is indented by
    // two spaces.
    if (style_ == JsonStyle::Pretty) newline_indent(has_entry_.size());
}

void JsonTextWriter::begin_object(std::size_t members) {
    if (tree_) {
        nlohmann::ordered_json& slot = tree_slot();
        slot = nlohmann::ordered_json::object();
        // The ordered object is a vector of pairs with a const key, which a vector copies,
        // whole values and all, when it grows.
        if (members) slot.get_ref<nlohmann::ordered_json::object_t&>().reserve(members);
        open_.push_back(&slot);
        // A count of 0 means unknown, so such an object looks its keys up instead of appending
        // them.
        distinct_keys_.push_back(members != 0);
        return;
    }
    // Before the push, so that the comma and indent belong to the parent container.
    before_value();
    out_ += '{';
    has_entry_.push_back(false);
}

void JsonTextWriter::end_object() {
    if (tree_) {
        open_.pop_back();
        distinct_keys_.pop_back();
        return;
    }
    const bool had_entry = has_entry_.back();
    // Popped before indenting, so the closing brace lines up with the parent's level; an object
    // without entries skips the line break and stays {}.
    has_entry_.pop_back();
    if (had_entry && style_ == JsonStyle::Pretty) newline_indent(has_entry_.size());
    out_ += '}';
}

void JsonTextWriter::begin_array(std::size_t items) {
    if (tree_) {
        nlohmann::ordered_json& slot = tree_slot();
        slot = nlohmann::ordered_json::array();
        if (items) slot.get_ref<nlohmann::ordered_json::array_t&>().reserve(items);
        open_.push_back(&slot);
        // Not read for arrays, but keeps this stack as deep as open_, as both are popped together.
        distinct_keys_.push_back(false);
        return;
    }
    before_value();
    out_ += '[';
    has_entry_.push_back(false);
}

void JsonTextWriter::end_array() {
    if (tree_) {
        open_.pop_back();
        distinct_keys_.pop_back();
        return;
    }
    const bool had_entry = has_entry_.back();
    has_entry_.pop_back();
    if (had_entry && style_ == JsonStyle::Pretty) newline_indent(has_entry_.size());
    out_ += ']';
}

void JsonTextWriter::key(std::string_view name) {
    if (tree_) {
        // Held until the value comes, when tree_slot uses it to make the member.
        pending_key_.assign(name);
        return;
    }
    before_value();
    append_json_string(out_, name);
    out_ += style_ == JsonStyle::Pretty ? ": " : ":";
    after_key_ = true;
}

void JsonTextWriter::null() {
    if (tree_) return tree_value(nullptr);
    before_value();
    out_ += "null";
}

void JsonTextWriter::boolean(bool value) {
    if (tree_) return tree_value(value);
    before_value();
    out_ += value ? "true" : "false";
}

void JsonTextWriter::string(std::string_view value) {
    if (tree_) return tree_value(std::string(value));
    before_value();
    append_json_string(out_, value);
}

void JsonTextWriter::string_moved(std::string&& value) {
    if (tree_) return tree_value(std::move(value));
    // A named rvalue reference is an lvalue, so this calls the view overload and the text is
    // copied out, leaving the caller's string unchanged.
    string(value);
}

void JsonTextWriter::number(std::uint64_t value) {
    if (tree_) return tree_value(value);
    before_value();
    // Enough for any 64-bit integer: at most 20 characters, sign included, so the conversion
    // cannot run out of room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void JsonTextWriter::number(std::int64_t value) {
    if (tree_) return tree_value(value);
    before_value();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void JsonTextWriter::number(double value) {
    // As the text: a value that is not finite is written null.
    if (tree_) return std::isfinite(value) ? tree_value(value) : tree_value(nullptr);
    before_value();
    append_f64(out_, value);
}

}  // namespace zl::core
