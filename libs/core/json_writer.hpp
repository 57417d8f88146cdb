#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zl::core {

// Appends `text` as a JSON string: only the quotation mark, the backslash and the control
// characters below 0x20 are escaped (\b \f \n \r \t, the rest as \u00xx in lower-case
// hex); every other byte, Cyrillic and emoji included, is copied as it is.
void append_json_string(std::string& out, std::string_view text);

enum class JsonStyle : std::uint8_t {
    Compact,  // no whitespace at all
    Pretty,   // one member or element per line, two spaces per level, ": " after keys
};

// Streaming writer of JSON text into a string. The pretty style never ends with a line
// break and writes empty containers as {} and [].
// Given a value in place of a string, it builds that value instead, members in the order
// written: a record becomes a command's answer without being written out and read back.
class JsonTextWriter {
  public:
    JsonTextWriter(std::string& out, JsonStyle style) : out_(out), style_(style) {}
    explicit JsonTextWriter(nlohmann::ordered_json& tree);

    // `members`, when known, is how many the object gets: a value being built keeps room
    // for them, so its members are not copied as it grows. Giving it promises distinct keys
    // (a record's, a map's); without it a key written again replaces its value in place.
    void begin_object(std::size_t members = 0);
    void end_object();
    // `items`, when known, is how many the array gets (room kept, as for an object).
    void begin_array(std::size_t items = 0);
    void end_array();
    // A member key; the member's value is written next.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void string(std::string_view value);
    // The same, the text moved into a value being built rather than copied.
    void string_moved(std::string&& value);
    void number(std::uint64_t value);
    void number(std::int64_t value);
    void number(double value);  // format_f64: 3.0, 1e+16, null when not finite
    // Other integer types, so that number(5) or number(std::uint32_t{5}) is not ambiguous.
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> &&
             !std::is_same_v<I, std::uint64_t> &&
             !std::is_same_v<I, std::int64_t>) void number(I value) {
        if constexpr (std::is_unsigned_v<I>) {
            number(static_cast<std::uint64_t>(value));
        } else {
            number(static_cast<std::int64_t>(value));
        }
    }

    JsonStyle style() const { return style_; }
    std::string& output() { return out_; }

  private:
    void before_value();
    void newline_indent(std::size_t depth);
    // The place of the next value in the tree being built.
    nlohmann::ordered_json& tree_slot();
    template <class V>
    void tree_value(V&& value);

    std::string unused_;
    std::string& out_;
    JsonStyle style_;
    std::vector<bool> has_entry_;  // per open container
    bool after_key_ = false;
    nlohmann::ordered_json* tree_ = nullptr;
    std::vector<nlohmann::ordered_json*> open_;  // the tree's open containers
    std::vector<bool> distinct_keys_;            // per open container: appended unsearched
    std::string pending_key_;
};

}  // namespace zl::core
