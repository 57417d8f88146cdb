#pragma once

// Shared checks of the section tests: a table of (JSON, outcome) cases run through the
// text reader and both value readers of one record type, round trips through the three
// written forms, and the golden default sections cut out of the golden settings file.

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/tests/build_paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot::test {

template <class T>
struct ReadCase {
    std::string name;
    std::string json;
    // Empty: every reader succeeds and `check` runs on each result. Otherwise the reason of
    // the text reader's error, which it reports at line 1 column `column`.
    std::string error = {};
    std::size_t column = 0;
    // The value readers' error, when it differs from `error`: "" means that they succeed
    // (a repeated key keeps its later value once parsed).
    std::optional<std::string> value_error = std::nullopt;
    std::function<void(const T&)> check = nullptr;
};

template <class T>
void expect_outcome(const core::JsonResult<T>& result, const std::string& want,
                    const std::function<void(const T&)>& check, std::string_view reader) {
    SCOPED_TRACE(reader);
    if (want.empty()) {
        if (!result.ok()) {
            ADD_FAILURE() << "unexpected error: " << result.error().message();
            return;
        }
        if (check) check(*result);
        return;
    }
    if (result.ok()) {
        ADD_FAILURE() << "read succeeded, expected: " << want;
        return;
    }
    EXPECT_EQ(result.error().message(), want);
}

template <class T>
void expect_reads(const std::vector<ReadCase<T>>& cases) {
    for (const ReadCase<T>& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.json);
        const std::string text_want =
            c.error.empty() ? std::string()
                            : c.error + " at line 1 column " + std::to_string(c.column);
        expect_outcome<T>(core::read_record_text<T>(c.json), text_want, c.check, "text");

        const auto parsed = core::parse_json_strict(c.json);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message();
        const std::string value_want = c.value_error ? *c.value_error : c.error;
        expect_outcome<T>(core::read_record_value<T>(*parsed), value_want, c.check, "borrowed");
        expect_outcome<T>(core::read_record_value<T>(nlohmann::json(*parsed)), value_want, c.check,
                          "owned");
    }
}

// Every form written and read back by its reader gives an equal record, and writing what
// was read gives the same text.
template <class T>
void expect_round_trips(const T& value) {
    const std::string pretty = core::write_record_pretty(value);
    const std::string compact = core::write_record_compact(value);
    const nlohmann::json tree = core::record_to_value(value);

    const auto from_pretty = core::read_record_text<T>(pretty);
    ASSERT_TRUE(from_pretty.ok()) << from_pretty.error().message();
    EXPECT_EQ(*from_pretty, value);
    EXPECT_EQ(core::write_record_pretty(*from_pretty), pretty);

    const auto from_compact = core::read_record_text<T>(compact);
    ASSERT_TRUE(from_compact.ok()) << from_compact.error().message();
    EXPECT_EQ(*from_compact, value);
    EXPECT_EQ(core::write_record_compact(*from_compact), compact);

    const auto from_value = core::read_record_value<T>(tree);
    ASSERT_TRUE(from_value.ok()) << from_value.error().message();
    EXPECT_EQ(*from_value, value);

    // The upload: the value sent as text and parsed again on the other side.
    const auto uploaded = core::parse_json_strict(core::dump_json_compact(tree));
    ASSERT_TRUE(uploaded.ok());
    const auto from_upload = core::read_record_value<T>(nlohmann::json(*uploaded));
    ASSERT_TRUE(from_upload.ok()) << from_upload.error().message();
    EXPECT_EQ(*from_upload, value);
}

// The keys of the value form as text made from it lists them.
template <class T>
std::vector<std::string> value_form_keys(const T& value) {
    const auto ordered =
        core::parse_json_strict_ordered(core::dump_json_compact(core::record_to_value(value)));
    std::vector<std::string> keys;
    if (!ordered.ok()) return keys;
    for (const auto& [key, member] : ordered->items()) keys.push_back(key);
    return keys;
}

// The keys of a text form in the order written.
inline std::vector<std::string> text_form_keys(const std::string& text) {
    const auto ordered = core::parse_json_strict_ordered(text);
    std::vector<std::string> keys;
    if (!ordered.ok()) return keys;
    for (const auto& [key, member] : ordered->items()) keys.push_back(key);
    return keys;
}

inline std::string golden_settings_file() {
    std::ifstream in(
        zl::build_paths::source_dir() + "/libs/autopilot/tests/data/default-settings.json",
        std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pretty text of one section of the golden file, as written on its own: the lines from
// the section's key to its closing brace, two spaces less indented.
inline std::string golden_section(std::string_view key) {
    const std::string file = golden_settings_file();
    const std::string opening = "\n  \"" + std::string(key) + "\": {\n";
    const std::size_t start = file.find(opening);
    if (start == std::string::npos) return {};
    const std::size_t end = file.find("\n  }", start + opening.size());
    if (end == std::string::npos) return {};
    std::string out = "{";
    for (std::size_t line = start + opening.size();;) {
        const std::size_t next = file.find('\n', line);
        out += '\n';
        out.append(file, line + 2, next - line - 2);
        if (next == end) break;
        line = next + 1;
    }
    out += "\n}";
    return out;
}

// The compact text of a pretty text: the white space outside strings removed.
inline std::string without_layout(std::string_view pretty) {
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (in_string) {
            out += c;
            if (c == '\\') {
                out += pretty[++i];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == ' ' || c == '\n') continue;
        if (c == '"') in_string = true;
        out += c;
    }
    return out;
}

// Unicode scalar values in UTF-8 text.
inline std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Every field given as null fails to read, except those listed.
template <class T>
void expect_null_refused(const std::vector<std::string_view>& nullable = {}) {
    for (const std::string_view key : core::JsonRecordCodec<T>::keys()) {
        bool allowed = false;
        for (const std::string_view n : nullable) allowed = allowed || n == key;
        const std::string json = "{\"" + std::string(key) + "\":null}";
        const auto from_text = core::read_record_text<T>(json);
        const auto from_value = core::read_record_value<T>(core::parse_json_strict(json).value());
        EXPECT_EQ(from_text.ok(), allowed) << json;
        EXPECT_EQ(from_value.ok(), allowed) << json;
        if (!allowed && !from_value.ok()) {
            EXPECT_EQ(from_value.error().message().rfind("invalid type: null, expected ", 0), 0u)
                << from_value.error().message();
        }
    }
}

// A positional array of `count` elements: the record's own default values, in order, then
// `extra` surplus elements.
template <class T>
std::string positional_defaults(const T& defaults, std::size_t extra) {
    const auto ordered = core::parse_json_strict_ordered(core::write_record_compact(defaults));
    std::string out = "[";
    bool first = true;
    for (const auto& [key, member] : ordered->items()) {
        if (!first) out += ',';
        first = false;
        out += core::dump_json_compact(member);
    }
    for (std::size_t i = 0; i < extra; ++i) out += ",0";
    return out + "]";
}

}  // namespace zl::autopilot::test
