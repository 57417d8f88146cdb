#include "core/json_writer.hpp"

#include <charconv>

#include "core/float_format.hpp"

namespace zl::core {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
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

void JsonTextWriter::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void JsonTextWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_entry_.empty()) return;
    if (has_entry_.back()) out_ += ',';
    has_entry_.back() = true;
    if (style_ == JsonStyle::Pretty) newline_indent(has_entry_.size());
}

void JsonTextWriter::begin_object() {
    before_value();
    out_ += '{';
    has_entry_.push_back(false);
}

void JsonTextWriter::end_object() {
    const bool had_entry = has_entry_.back();
    has_entry_.pop_back();
    if (had_entry && style_ == JsonStyle::Pretty) newline_indent(has_entry_.size());
    out_ += '}';
}

void JsonTextWriter::begin_array() {
    before_value();
    out_ += '[';
    has_entry_.push_back(false);
}

void JsonTextWriter::end_array() {
    const bool had_entry = has_entry_.back();
    has_entry_.pop_back();
    if (had_entry && style_ == JsonStyle::Pretty) newline_indent(has_entry_.size());
    out_ += ']';
}

void JsonTextWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += style_ == JsonStyle::Pretty ? ": " : ":";
    after_key_ = true;
}

void JsonTextWriter::null() {
    before_value();
    out_ += "null";
}

void JsonTextWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonTextWriter::string(std::string_view value) {
    before_value();
    append_json_string(out_, value);
}

void JsonTextWriter::number(std::uint64_t value) {
    before_value();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void JsonTextWriter::number(std::int64_t value) {
    before_value();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void JsonTextWriter::number(double value) {
    before_value();
    append_f64(out_, value);
}

}  // namespace zl::core
