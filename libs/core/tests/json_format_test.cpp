#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/float_format.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"

namespace zl::core {
namespace {

TEST(FloatFormat, WritesShortestDigitsInTheSharedLayout) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {3.0, "3.0"},
        {150.0, "150.0"},
        {3000.0, "3000.0"},
        {-2.5, "-2.5"},
        {0.5, "0.5"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-5, "0.00001"},
        {1.25e-5, "0.0000125"},
        {9.9e-6, "9.9e-6"},
        {2.5e-7, "2.5e-7"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {-1e300, "-1e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_f64(c.value), c.text) << c.text;
    }
}

TEST(FloatFormat, MessageFormHasNoPlusInTheExponent) {
    EXPECT_EQ(format_f64_for_message(1e16), "1e16");
    EXPECT_EQ(format_f64_for_message(2.5e-7), "2.5e-7");
    EXPECT_EQ(format_f64_for_message(3.0), "3.0");
    EXPECT_EQ(format_f64_for_message(std::nan("")), "NaN");
}

TEST(JsonString, EscapesOnlyQuoteBackslashAndControls) {
    std::string out;
    append_json_string(out, "a\"b\\c/\b\f\n\r\t\x01\x1f\x7f Привет 😀");
    EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f Привет 😀\"");
    out.clear();
    append_json_string(out, std::string_view("\0x", 2));
    EXPECT_EQ(out, "\"\\u0000x\"");
}

TEST(JsonTextWriter, PrettyAndCompactLayouts) {
    const auto write = [](JsonStyle style) {
        std::string out;
        JsonTextWriter w(out, style);
        w.begin_object();
        w.key("a");
        w.number(std::uint64_t{1});
        w.key("empty");
        w.begin_array();
        w.end_array();
        w.key("list");
        w.begin_array();
        w.boolean(true);
        w.begin_object();
        w.end_object();
        w.begin_object();
        w.key("x");
        w.null();
        w.end_object();
        w.end_array();
        w.key("f");
        w.number(-3.0);
        w.end_object();
        return out;
    };
    EXPECT_EQ(write(JsonStyle::Pretty),
              "{\n"
              "  \"a\": 1,\n"
              "  \"empty\": [],\n"
              "  \"list\": [\n"
              "    true,\n"
              "    {},\n"
              "    {\n"
              "      \"x\": null\n"
              "    }\n"
              "  ],\n"
              "  \"f\": -3.0\n"
              "}");
    EXPECT_EQ(write(JsonStyle::Compact),
              R"({"a":1,"empty":[],"list":[true,{},{"x":null}],"f":-3.0})");
}

TEST(JsonValueDump, UsesSharedNumberAndStringForms) {
    nlohmann::json v = {
        {"b", 3.0}, {"a", nlohmann::json::array({1e16, -1, std::nan("")})}, {"c", "x\ny"}};
    EXPECT_EQ(dump_json_compact(v), R"({"a":[1e+16,-1,null],"b":3.0,"c":"x\ny"})");
    nlohmann::ordered_json o;
    o["z"] = 1;
    o["a"] = nlohmann::ordered_json::object();
    EXPECT_EQ(dump_json_pretty(o), "{\n  \"z\": 1,\n  \"a\": {}\n}");
}

}  // namespace
}  // namespace zl::core
