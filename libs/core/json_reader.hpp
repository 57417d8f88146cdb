#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_error.hpp"

namespace zl::core {

// A number as read from JSON text: without fraction or exponent it stays an integer
// (unsigned, or signed when negative); everything else, "-0" and integers beyond 64 bits
// included, is a float.
struct JsonNumber {
    enum class Kind : std::uint8_t { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;

    // "integer `3`", "integer `-1`", "floating point `3.0`"
    std::string found() const;
};

// Strict pull reader over JSON text (RFC 8259, no byte-order mark, whitespace is only
// space, tab, line feed and carriage return). Every read step returns false on a fault and
// keeps the first error with its position; the reader is not used after that. Positions
// follow the usual convention: 1-based line, column = bytes consumed on that line.
//
// Containers: the caller peeks '{' or '[', calls enter() (nesting deeper than max_depth is
// refused), walks the members with next_key()/colon() or next_element(), calls leave() and
// then end_object()/end_array().
class JsonReader {
  public:
    static constexpr int end_of_input = -1;
    static constexpr std::size_t max_depth = 128;

    // The text is not copied: it must outlive the reader.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // From now on a number too large for a double reads as an infinity of its sign instead
    // of failing with "number out of range".
    void read_huge_numbers_as_infinity() { huge_infinite_ = true; }

    // The next byte after whitespace (which is consumed), or end_of_input.
    int peek() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++pos_;
                continue;
            }
            return static_cast<unsigned char>(c);
        }
        return end_of_input;
    }
    void eat() { ++pos_; }
    std::size_t offset() const { return pos_; }
    std::string_view text() const { return text_; }

    // Record an error at the end of what was consumed / at the next byte; return false.
    bool fail(std::string reason);
    bool fail_at_peek(std::string reason);
    bool failed() const { return failed_; }
    const JsonError& error() const { return error_; }
    JsonError take_error() { return std::move(error_); }

    // Scalars. `expected` names the wanted kind in the wrong-type error.
    bool read_bool(bool& out, std::string_view expected = "a boolean");
    // The view points into the input or into a scratch buffer valid until the next read.
    bool read_str(std::string_view& out, std::string_view expected = "a string");
    bool read_string(std::string& out, std::string_view expected = "a string");
    bool read_number(JsonNumber& out, std::string_view expected);
    // A whole number in [0, max]; a fraction or exponent is a wrong type, a negative or
    // too large integer an invalid value.
    bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
    bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                     std::string_view expected);
    bool read_f64(double& out, std::string_view expected = "f64");
    // Consumes a null when one comes next (was_null = true); otherwise consumes nothing.
    bool read_null(bool& was_null);
    // Requires null.
    bool read_unit(std::string_view expected = "unit");
    // A name out of `names`, given as a string or as {"name": null}; index into names.
    bool read_variant(std::span<const std::string_view> names, std::size_t& index);
    // Reads and discards one well-formed value without recursion; its nesting counts
    // towards max_depth like that of any value read.
    bool skip_value();
    // Skips one value (as skip_value) and gives its text, for a member kept as it came.
    bool read_raw(std::string_view& out) {
        peek();
        const std::size_t start = pos_;
        if (!skip_value()) return false;
        out = text_.substr(start, pos_ - start);
        return true;
    }
    // Reads the value that comes next only to describe it in a wrong-type error.
    bool invalid_type(std::string_view expected);

    // Containers.
    bool enter();
    void leave() { --depth_; }
    // has = false at the closing brace (left unconsumed for end_object).
    bool next_key(bool& first, bool& has, std::string_view& key);
    bool colon();
    bool end_object();
    // has = false at the closing bracket (left unconsumed for end_array).
    bool next_element(bool& first, bool& has);
    bool end_array();
    // Only whitespace may follow the top-level value.
    bool finish();

  private:
    bool parse_ident(std::string_view rest);
    bool parse_number(bool positive, JsonNumber& out);
    bool parse_str(std::string_view& out);
    bool ignore_str();
    bool decode_hex(std::uint32_t& out);
    bool parse_escape(std::string& out);
    bool ignore_escape();
    bool fail_at(std::size_t index, std::string reason);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::string scratch_;
    std::vector<char> frames_;
    JsonError error_;
    bool failed_ = false;
    bool huge_infinite_ = false;
};

}  // namespace zl::core
