#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>

#include "core/json_error.hpp"
#include "core/json_reader.hpp"
#include "core/json_value.hpp"
#include "core/tests/build_paths.hpp"

namespace zl::core {
namespace {

std::string parse_error(std::string_view text) {
    auto result = parse_json_strict(text);
    return result ? std::string("ok") : result.error().message();
}

TEST(JsonStrictParse, ReportsSyntaxErrorsWithPositions) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"(["abc)", "EOF while parsing a string at line 1 column 5"},
        {"[\"a\x01\"]",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {R"(["\x"])", "invalid escape at line 1 column 4"},
        {R"(["\u12G4"])", "invalid escape at line 1 column 7"},
        {R"(["\uD800"])", "unexpected end of hex escape at line 1 column 9"},
        {R"(["\uD800\u0041"])", "lone leading surrogate in hex escape at line 1 column 14"},
        {R"(["\uDC00"])", "lone leading surrogate in hex escape at line 1 column 8"},
        {"[\"\xff\"]", "invalid unicode code point at line 1 column 4"},
        {"[\"\xed\xa0\x80\"]", "invalid unicode code point at line 1 column 6"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[-]", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[1e]", "invalid number at line 1 column 4"},
        {"[1e400]", "number out of range at line 1 column 6"},
        {"[-1e400]", "number out of range at line 1 column 7"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"[nul", "EOF while parsing a value at line 1 column 4"},
        {"[NaN]", "expected value at line 1 column 2"},
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"{\n\"a\":\n\n  []]", "expected `,` or `}` at line 4 column 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
    }
}

TEST(JsonStrictParse, KeepsIntegerKindsApartFromFloats) {
    auto v = parse_json_strict(
        R"([0, 3, -1, 3.0, 1e3, -0, 18446744073709551615, 18446744073709551616,
           -9223372036854775808, -9223372036854775809, 1e-400, 0.1])");
    ASSERT_TRUE(v) << v.error().message();
    const auto& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_TRUE(a[1].is_number_unsigned());
    EXPECT_TRUE(a[2].is_number_integer() && !a[2].is_number_unsigned());
    EXPECT_EQ(a[2].get<std::int64_t>(), -1);
    EXPECT_TRUE(a[3].is_number_float());
    EXPECT_TRUE(a[4].is_number_float());
    EXPECT_TRUE(a[5].is_number_float());
    EXPECT_TRUE(std::signbit(a[5].get<double>()));
    EXPECT_EQ(a[6].get<std::uint64_t>(), 18446744073709551615ULL);
    EXPECT_TRUE(a[7].is_number_float());
    EXPECT_EQ(a[7].get<double>(), 18446744073709551616.0);
    EXPECT_EQ(a[8].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(a[9].is_number_float());
    EXPECT_EQ(a[10].get<double>(), 0.0);
    EXPECT_EQ(a[11].get<double>(), 0.1);
}

TEST(JsonStrictParse, DecodesEscapesAndKeepsTheLaterOfRepeatedKeys) {
    auto v = parse_json_strict(R"({"b":1,"a":"\u00e9\ud83d\ude00\/\n","b":2})");
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ((*v)["a"], "é😀/\n");
    EXPECT_EQ((*v)["b"], 2);
    EXPECT_EQ(v->begin().key(), "a");

    auto o = parse_json_strict_ordered(R"({"b":1,"a":0,"b":2})");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->dump(), R"({"b":2,"a":0})");
}

// Objects of any size keep document order, and a key given again keeps its first place with
// the later value, whether it is found by comparing members or through the key index.
TEST(JsonStrictParse, OrderedObjectsOfAnySizeKeepFirstPlaceAndLaterValue) {
    for (const int size : {1, 2, 16, 17, 1000}) {
        SCOPED_TRACE(size);
        std::string text = "{";
        for (int i = 0; i < size; ++i)
            text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        // The first and the last key again, then one nested object with its own repeat.
        text += "\"k0\":\"again\",\"k" + std::to_string(size - 1) + "\":\"last\",";
        text += "\"inner\":{\"a\":1,\"b\":2,\"a\":3}}";
        auto ordered = parse_json_strict_ordered(text);
        ASSERT_TRUE(ordered) << ordered.error().message();
        ASSERT_EQ(ordered->size(), static_cast<std::size_t>(size) + 1);
        int position = 0;
        for (const auto& [key, value] : ordered->items()) {
            if (position < size) {
                EXPECT_EQ(key, "k" + std::to_string(position));
            }
            ++position;
        }
        EXPECT_EQ((*ordered)["k0"], size == 1 ? "last" : "again");
        EXPECT_EQ((*ordered)["k" + std::to_string(size - 1)], "last");
        if (size > 2) {
            EXPECT_EQ((*ordered)["k1"], 1);
        }
        EXPECT_EQ((*ordered)["inner"].dump(), R"({"a":3,"b":2})");
        // The map form agrees on every value.
        auto mapped = parse_json_strict(text);
        ASSERT_TRUE(mapped);
        EXPECT_EQ(nlohmann::json(*ordered), *mapped);
    }
}

TEST(JsonStrictParse, ReadErrorsQuoteAnOutsizedValueByItsStartOnly) {
    const std::string long_text(100, 'x');
    const std::string cut = std::string(64, 'x') + "…";
    EXPECT_EQ(json_found_string(long_text), "string \"" + cut + "\"");
    EXPECT_EQ(json_found_string(std::string(64, 'x')), "string \"" + std::string(64, 'x') + "\"");
    // Counted in characters, not bytes.
    std::string cyrillic;
    for (int i = 0; i < 70; ++i) cyrillic += "ж";
    EXPECT_EQ(json_found_string(cyrillic), "string \"" + cyrillic.substr(0, 128) + "…\"");
    EXPECT_EQ(json_duplicate_field_text(long_text), "duplicate field `" + cut + "`");
    const std::string_view names[] = {"a", "b"};
    EXPECT_EQ(json_unknown_variant_text(long_text, names),
              "unknown variant `" + cut + "`, expected `a` or `b`");
    EXPECT_EQ(json_found_string("a\"b"), R"(string "a\"b")");
}

TEST(JsonStrictParse, HugeNumbersAsInfinityWhenAsked) {
    const auto parsed = parse_json_strict_huge_infinite(R"([1e400,-1e400,1e308,1e-400,5])");
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ((*parsed)[0].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ((*parsed)[1].get<double>(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ((*parsed)[2].get<double>(), 1e308);
    EXPECT_EQ((*parsed)[3].get<double>(), 0.0);
    EXPECT_TRUE((*parsed)[4].is_number_unsigned());
    // Everything else stays as strict as ever.
    EXPECT_FALSE(parse_json_strict_huge_infinite("[1e400,]"));
    EXPECT_FALSE(parse_json_strict("[1e400]"));
}

TEST(JsonStrictParse, NestingLimitIs128) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_TRUE(parse_json_strict(nested(128)));
    EXPECT_EQ(parse_error(nested(129)), "recursion limit exceeded at line 1 column 129");
    // Far deeper input fails at the same place instead of exhausting the stack.
    EXPECT_EQ(parse_error(std::string(1'000'000, '[')),
              "recursion limit exceeded at line 1 column 129");
    std::string objects;
    for (int i = 0; i < 129; ++i) objects += "{\"a\":";
    EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonReader, SkipsValuesIterativelyWithinTheDepthLimit) {
    // 126 arrays, the object and its array: 128 levels.
    const std::string deep =
        std::string(126, '[') + "{\"k\":[1,\"\\u0041\",null]}" + std::string(126, ']');
    const std::string text = deep + " 5";
    JsonReader r(text);
    ASSERT_TRUE(r.skip_value()) << r.error().message();
    std::uint64_t after = 0;
    ASSERT_TRUE(r.read_unsigned(after, 10, "u64"));
    EXPECT_EQ(after, 5u);
    for (const std::size_t depth : {std::size_t{129}, std::size_t{200'000}}) {
        const std::string deeper = std::string(depth, '[') + std::string(depth, ']');
        JsonReader too_deep(deeper);
        ASSERT_FALSE(too_deep.skip_value());
        EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded at line 1 column 129");
    }

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"[1,]", "expected value at line 1 column 4"},
        {"{\"a\":1,}", "key must be a string at line 1 column 8"},
        {"[[1] 2]", "expected `,` or `]` at line 1 column 6"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[[[", "EOF while parsing a list at line 1 column 3"},
    };
    for (const auto& c : bad) {
        JsonReader reader(c.text);
        EXPECT_FALSE(reader.skip_value()) << c.text;
        EXPECT_EQ(reader.error().message(), c.error) << c.text;
    }
}

// The public parser conformance cases: y_ accepted, n_ refused, i_ either way.
TEST(JsonStrictParse, ConformanceSuite) {
    const std::filesystem::path dir = std::filesystem::path(zl::build_paths::source_dir()) /
                                      "libs/core/tests/data/json-conformance";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    // y_ files that the strict reader refuses on purpose, with the reason.
    const std::set<std::string> refused_on_purpose = {};
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto result = parse_json_strict(text);
        if (name.starts_with("y_") && !refused_on_purpose.contains(name)) {
            EXPECT_TRUE(result) << name << ": " << result.error().message();
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(result) << name;
        }
        ++checked;
    }
    EXPECT_GT(checked, 300);
}

}  // namespace
}  // namespace zl::core
