/*
 * Drives JSON reading and writing of C++ structs through compile-time tables, with small sample
 * structs as subjects. Each sample struct gets a JsonRecord specialization giving its keys, member
 * pointers and defaults. The library reads such a record from text or from a parsed nlohmann
 * value, and writes it as pretty text, compact text, a key-sorted value or an ordered one. The
 * tests pin exact messages, columns and outputs, so a changed word or key order in the library
 * shows up here. The specializations stand before the tests because the templates look them up
 * when instantiated.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/json_shape.hpp"
#include "core/json_value.hpp"

namespace zl::core::json_record_test {

// Enumerator values double as positions in the JsonEnum name arrays below: Usdt is 1 and its name
// is the second entry, "usdt". Reordering one side without the other would change what is read and
// written.
enum class Coin { Ton, Usdt };
enum class Mode { Off, Guard, Top };

// Member order matters to the tests, which build values as Lot{9, "nine", 0}. The defaulted
// comparison lets them check a whole record with one EXPECT_EQ.
struct Lot {
    std::uint64_t lot_id = 0;
    std::string title;
    std::uint8_t months = 0;
    bool operator==(const Lot&) const = default;
};

// Mixes a flag, text, a double, integers of several widths, optionals, a list, a map, enums and a
// nested record. Where the initial value is not zero, a member that kept its default can be told
// from one that was cleared.
struct Sample {
    bool enabled = false;
    std::string name = "default";
    double rate = 1.5;
    std::uint8_t stars = 1;
    std::uint32_t interval = 120;
    std::int64_t delta = -5;
    std::optional<std::uint32_t> limit;
    std::vector<Lot> lots;
    std::map<std::string, double> prices;
    Coin coin = Coin::Ton;
    std::optional<Mode> mode;
    // Differs from a plain Lot{}, so a test can tell the parent's default from the nested record's
    // own: an absent "main" leaves 7, "main", 1, while "main": [9, "nine"] ends with months 0, not
    // 1.
    Lot main{7, "main", 1};
    bool operator==(const Sample&) const = default;
};

// A stored record whose "kind" must be present.
struct Entry {
    std::uint32_t kind = 0;
    std::optional<std::string> details;
    bool operator==(const Entry&) const = default;
};

// An id that arrives as a number or as a string of digits, kept as text.
struct LooseIdCodec {
    // Peeking picks the form without consuming anything. A quoted id is taken as it stands, with
    // no check that it holds digits, so "x7" passes; a bare number has to fit in 64 unsigned bits
    // and comes out in decimal, 5 as "5". The last argument of read_unsigned is the phrase a
    // refusal prints after "expected".
    static bool read_text(JsonReader& r, std::string& out) {
        if (r.peek() == '"') return r.read_string(out);
        std::uint64_t number = 0;
        if (!r.read_unsigned(number, UINT64_MAX, "a string or u64")) return false;
        out = std::to_string(number);
        return true;
    }
    // The same choice for an already parsed value: the value's type replaces the peek, and the
    // reading itself is handed to the stock string and integer codecs.
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, std::string& out) {
        if (v.is_string()) return JsonCodec<std::string>::read_value(cx, v, out);
        std::uint64_t number = 0;
        if (!JsonCodec<std::uint64_t>::read_value(cx, v, number)) return false;
        out = std::to_string(number);
        return true;
    }
    // Writing has one form: an id that came in as the number 5 goes out as the string "5".
    static void write_text(JsonTextWriter& w, const std::string& v) { w.string(v); }
    static nlohmann::json to_value(const std::string& v) { return v; }
};

struct Tagged {
    std::string id;
    bool on = false;
    bool operator==(const Tagged&) const = default;
};

struct Holder {
    std::vector<Tagged> items;
    bool operator==(const Holder&) const = default;
};

// A record that nests itself, to reach the nesting limit through known fields.
struct Node {
    // A vector may be declared with a type that is still incomplete, which makes the self-nesting
    // possible.
    std::vector<Node> c;
};

struct Passed {
    std::string name;
    // An ordered_json keeps its members in arrival order, so a "z" before an "a" stays there; a
    // plain nlohmann::json, as in extra, sorts them by key.
    nlohmann::ordered_json report;
    std::optional<nlohmann::json> extra;
};

// Members whose keys are left out while they are empty, around ones always written.
struct Sparse {
    std::optional<std::uint32_t> first;
    std::string name = "n";
    // An optional list has two vacant states that must stay apart: nullopt drops the key, while a
    // set but empty vector is written as [].
    std::optional<std::vector<Lot>> middle;
    std::uint32_t count = 1;
    std::optional<std::string> last;
    bool operator==(const Sparse&) const = default;
};

// Nothing but such members, so that all of them empty leave an empty object.
struct OnlySparse {
    std::optional<bool> a;
    std::optional<Lot> b;
    bool operator==(const OnlySparse&) const = default;
};

}  // namespace zl::core::json_record_test

namespace t = zl::core::json_record_test;

// The specializations sit at global scope under qualified names, because a template of zl::core
// can't be specialized from inside the nested test namespace.
template <>
struct zl::core::JsonEnum<t::Coin> {
    // The number of names also picks the wording of a refusal: two give "expected `ton` or
    // `usdt`", while the three of Mode give "expected one of".
    static constexpr std::array<std::string_view, 2> names{"ton", "usdt"};
};

template <>
struct zl::core::JsonEnum<t::Mode> {
    static constexpr std::array<std::string_view, 3> names{"off", "guard", "top"};
};

template <>
struct zl::core::JsonRecord<t::Lot> {
    // The phrase a refusal prints after "expected" when the input is neither an object nor an
    // array, as in "invalid type: null, expected struct Lot".
    static constexpr std::string_view expecting = "struct Lot";
    // Table order is the order of writing and also of the positional form: [4] sets lotId and
    // leaves title and months at their defaults. Moving an entry changes both.
    static constexpr auto fields = std::tuple{
        field("lotId", &t::Lot::lot_id),
        field("title", &t::Lot::title),
        field("months", &t::Lot::months),
    };
    static t::Lot defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<t::Sample> {
    static constexpr std::string_view expecting = "struct Sample";
    // Twelve entries at positions 0 to 11, with "enabled" at 0 and "main" at 11; the key index
    // test and the array inputs depend on these positions.
    static constexpr auto fields = std::tuple{
        field("enabled", &t::Sample::enabled),   field("name", &t::Sample::name),
        field("rate", &t::Sample::rate),         field("stars", &t::Sample::stars),
        field("interval", &t::Sample::interval), field("delta", &t::Sample::delta),
        field("limit", &t::Sample::limit),       field("lots", &t::Sample::lots),
        field("prices", &t::Sample::prices),     field("coin", &t::Sample::coin),
        field("mode", &t::Sample::mode),         field("main", &t::Sample::main),
    };
    // The empty braces run the member initializers, so an absent "interval" reads as 120 and an
    // absent "name" as "default".
    static t::Sample defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<t::Entry> {
    static constexpr std::string_view expecting = "struct Entry";
    // required_field turns an absent key into an error instead of taking the default 0. Since
    // "details" may be missing and comes last, the short array [3] is enough for an Entry.
    static constexpr auto fields = std::tuple{
        required_field("kind", &t::Entry::kind),
        field("details", &t::Entry::details),
    };
    static t::Entry defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<t::Tagged> {
    static constexpr std::string_view expecting = "struct Tagged";
    // The template argument replaces the codec a std::string would otherwise get, for this one
    // member; other string members are not affected.
    static constexpr auto fields = std::tuple{
        field<t::LooseIdCodec>("id", &t::Tagged::id),
        field("on", &t::Tagged::on),
    };
    static t::Tagged defaults() { return {}; }
};

// Hand-written around the table: the record carries its variant name under "type".
template <>
struct zl::core::JsonCodec<t::Tagged> : zl::core::JsonRecordCodec<t::Tagged> {
    // Replaces the writing and inherits the reading, so an incoming "type" is just an unknown key
    // and is skipped. write_members adds the table's members to the object already open, which
    // puts "type" first.
    static void write_text(JsonTextWriter& w, const t::Tagged& v) {
        w.begin_object();
        w.key("type");
        w.string("tagged");
        write_members(w, v);
        w.end_object();
    }
};

// Reaches the codec of Tagged through the list member. The JsonCodec specialization has to be
// declared before anything instantiates that codec, or the program would be ill-formed.
template <>
struct zl::core::JsonRecord<t::Holder> {
    static constexpr std::string_view expecting = "struct Holder";
    static constexpr auto fields = std::tuple{field("items", &t::Holder::items)};
    static t::Holder defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<t::Node> {
    static constexpr std::string_view expecting = "struct Node";
    static constexpr auto fields = std::tuple{field("c", &t::Node::c)};
    static t::Node defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<t::Passed> {
    using T = t::Passed;
    static constexpr std::string_view expecting = "struct Passed";
    static constexpr auto fields =
        std::tuple{field("name", &T::name), field("report", &T::report), field("extra", &T::extra)};
    static T defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<t::Sparse> {
    using T = t::Sparse;
    static constexpr std::string_view expecting = "struct Sparse";
    // field_if_set differs from field on writing: an empty optional drops its key instead of
    // giving null. The two plain fields are written regardless, so even Sparse{} gives
    // {"name":"n","count":1}.
    static constexpr auto fields = std::tuple{
        field_if_set("first", &T::first),   field("name", &T::name),
        field_if_set("middle", &T::middle), field("count", &T::count),
        field_if_set("last", &T::last),
    };
    static T defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<t::OnlySparse> {
    using T = t::OnlySparse;
    static constexpr std::string_view expecting = "struct OnlySparse";
    static constexpr auto fields = std::tuple{field_if_set("a", &T::a), field_if_set("b", &T::b)};
    static T defaults() { return {}; }
};

namespace zl::core::json_record_test {
namespace {

// Folds success and refusal into one string, so that a table row can state either.
std::string text_error(std::string_view text) {
    auto result = read_record_text<Sample>(text);
    return result ? std::string("ok") : result.error().message();
}

// The prefix keeps a syntax error of the strict parse apart from a refusal by the record reader: a
// row that expects a reader's message can't be met by a parse failure.
std::string value_error(std::string_view text) {
    auto value = parse_json_strict(text);
    if (!value) return "parse: " + value.error().message();
    auto result = read_record_value<Sample>(*value);
    return result ? std::string("ok") : result.error().message();
}

TEST(JsonRecordText, RefusalsCarryTheStandardTextsAndPositions) {
    // A record given as an array may be shorter than its table but not longer. In
    // "main":[1,"t",2,3] column 18 is the fourth value for a Lot of three fields; in the row of
    // thirteen values, column 44 is the one past Sample's twelve.
    struct Case {
        const char* text;
        const char* error;
    };
    // Columns count from 1, and where they fall depends on the refusal. In {"interval":3.0} the
    // number fills columns 13 to 15 and the error names its end, 15. In {"lots":{}} the wrong
    // container is refused before its brace is consumed, so the column is 8, the colon. In
    // {"coin":null} the enum is refused at the first character of the value, 9, not at its end. A
    // repeated key gives its closing quote, 25, or 26 when a space follows it. Empty input gives
    // column 0.
    const Case cases[] = {
        {R"({"enabled":true,"enabled":false})", "duplicate field `enabled` at line 1 column 25"},
        {R"({"enabled":true,"enabled" :true})", "duplicate field `enabled` at line 1 column 26"},
        {R"({"interval":3.0})",
         "invalid type: floating point `3.0`, expected u32 at line 1 column 15"},
        {R"({"interval":1e3})",
         "invalid type: floating point `1000.0`, expected u32 at line 1 column 15"},
        {R"({"interval":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {R"({"interval":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
        {R"({"interval":"120"})", "invalid type: string \"120\", expected u32 at line 1 column 17"},
        {R"({"stars":256})", "invalid value: integer `256`, expected u8 at line 1 column 12"},
        {R"({"delta":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
        {R"({"rate":"5"})", "invalid type: string \"5\", expected f64 at line 1 column 11"},
        {R"({"rate":null})", "invalid type: null, expected f64 at line 1 column 12"},
        {R"({"name":3})", "invalid type: integer `3`, expected a string at line 1 column 9"},
        {R"({"name":["a"]})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"enabled":null})", "invalid type: null, expected a boolean at line 1 column 15"},
        {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {R"({"lots":{}})", "invalid type: map, expected a sequence at line 1 column 8"},
        {R"({"lots":[null]})", "invalid type: null, expected struct Lot at line 1 column 13"},
        {R"({"prices":[]})", "invalid type: sequence, expected a map at line 1 column 10"},
        {R"({"main":5})", "invalid type: integer `5`, expected struct Lot at line 1 column 9"},
        {R"({"main":null})", "invalid type: null, expected struct Lot at line 1 column 12"},
        {R"({"main":[1,"t",2,3]})", "trailing characters at line 1 column 18"},
        {R"({"main":[1,"t",2,]})", "trailing comma at line 1 column 18"},
        {R"({"coin":"btc"})",
         "unknown variant `btc`, expected `ton` or `usdt` at line 1 column 13"},
        {R"({"mode":"x"})",
         "unknown variant `x`, expected one of `off`, `guard`, `top` at line 1 column 11"},
        {R"({"coin":{}})", "expected value at line 1 column 10"},
        {R"({"coin":{"ton":null,"usdt":null}})", "expected value at line 1 column 19"},
        {R"({"coin":{"ton":1}})", "invalid type: integer `1`, expected unit at line 1 column 16"},
        {R"({"coin":{1:null}})", "key must be a string at line 1 column 10"},
        {R"({"coin":{"btc":null}})",
         "unknown variant `btc`, expected `ton` or `usdt` at line 1 column 14"},
        {R"({"coin":null})", "expected value at line 1 column 9"},
        {R"({"coin":5})", "expected value at line 1 column 9"},
        {R"({"zzz":[1,]})", "expected value at line 1 column 11"},
        {R"({"zzz":})", "expected value at line 1 column 8"},
        {R"({"enabled":true,})", "trailing comma at line 1 column 17"},
        {R"({"enabled":true} x)", "trailing characters at line 1 column 18"},
        {R"({"enabled":true},)", "trailing characters at line 1 column 17"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
        {"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        {"[true,\"a\",1,2,3,4,null,[],{},\"ton\",null,[],5]",
         "trailing characters at line 1 column 44"},
        {"{\n  \"name\": \"a\",\n  \"stars\": 2.5\n}",
         "invalid type: floating point `2.5`, expected u8 at line 3 column 14"},
    };
    // The input is streamed into the check because the row has no other label when it fails.
    for (const auto& c : cases) {
        EXPECT_EQ(text_error(c.text), c.error) << c.text;
    }
}

TEST(JsonRecordText, MissingKeysTakeTheDefaultsAndUnknownKeysAreSkipped) {
    // "General" and "zzz" are unknown keys, and repeating one is not the duplicate error a known
    // key gets. The integer 3 is accepted for a double, {"guard": null} is the object form of an
    // enum name, and the repeated "b" inside the map keeps its later value, 3.
    auto r = read_record_text<Sample>(
        R"({"General":1, "rate": 3, "zzz": [[{"a":[1,{"b":null}]}]], "zzz": "again",
            "stars": 0, "limit": 7, "mode": {"guard": null}, "coin": "usdt",
            "prices": {"b": 1, "a": 2, "b": 3}, "main": [9, "nine"], "lots": [{}, [4]]})");
    ASSERT_TRUE(r) << r.error().message();
    Sample expected;
    expected.rate = 3.0;
    expected.stars = 0;
    expected.limit = 7;
    expected.mode = Mode::Guard;
    expected.coin = Coin::Usdt;
    expected.prices = {{"a", 2.0}, {"b", 3.0}};
    expected.main = Lot{9, "nine", 0};  // the record's own defaults, not the parent's
    expected.lots = {Lot{}, Lot{4, "", 0}};
    EXPECT_EQ(*r, expected);

    // Whitespace around the top-level value is accepted, and {} is a complete Sample because its
    // table has no required field.
    auto empty = read_record_text<Sample>(" {} ");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Sample{});
    // Two values fill the first two fields and the other ten keep Sample's defaults, so main is
    // still 7, "main", 1 here.
    auto positional = read_record_text<Sample>(R"([true, "n"])");
    ASSERT_TRUE(positional);
    EXPECT_TRUE(positional->enabled);
    EXPECT_EQ(positional->name, "n");
    EXPECT_EQ(positional->main, Sample{}.main);
}

TEST(JsonRecordText, SkippedMembersObeyTheNestingLimit) {
    // Builds {"x":...,"enabled":true} with the given number of containers inside the unknown
    // member. The known key behind it shows that skipping ends at the right bracket, since enabled
    // is false by default.
    const auto with_unknown = [](std::size_t levels, char open, char close) {
        std::string member;
        for (std::size_t i = 0; i < levels; ++i) member += open == '{' ? R"({"k":)" : "[";
        member += "0";
        member += std::string(levels, close);
        return R"({"x":)" + member + R"(,"enabled":true})";
    };
    // The record's own object is the first level: 127 more reach the limit of 128.
    for (const char open : {'[', '{'}) {
        const char close = open == '[' ? ']' : '}';
        SCOPED_TRACE(open);
        auto at_limit = read_record_text<Sample>(with_unknown(127, open, close));
        ASSERT_TRUE(at_limit) << at_limit.error().message();
        EXPECT_TRUE(at_limit->enabled);
        auto deeper = read_record_text<Sample>(with_unknown(128, open, close));
        ASSERT_FALSE(deeper);
        // The refusal falls on the opening of the 128th inner container. The prefix {"x": takes 5
        // columns and each level before that one takes 1 for [ or 5 for {"k":, giving 5 + 127 + 1
        // = 133 or 5 + 635 + 1 = 641.
        const std::size_t column = 5 + 127 * (open == '[' ? 1 : 5) + 1;
        EXPECT_EQ(deeper.error().message(),
                  "recursion limit exceeded at line 1 column " + std::to_string(column));
    }
    // Far deeper input fails the same way, without a stack to match.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    auto huge = read_record_text<Sample>(R"({"x":)" + deep + R"(,"enabled":true})");
    ASSERT_FALSE(huge);
    // The same column as with 128 brackets, so the reader gave up at the limit and not further
    // into the input.
    EXPECT_EQ(huge.error().message(), "recursion limit exceeded at line 1 column 133");
    // Inside a skipped member of a nested record too.
    auto nested = read_record_text<Sample>(R"({"main":{"x":)" + std::string(127, '[') +
                                           std::string(127, ']') + "}}");
    ASSERT_FALSE(nested);
    EXPECT_NE(nested.error().message().find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonRecordText, KnownFieldsObeyTheNestingLimit) {
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += R"({"c":[)";
        for (int i = 0; i < levels; ++i) text += "]}";
        return text;
    };
    // Each level is two containers: 64 levels reach the limit of 128 exactly.
    EXPECT_TRUE(read_record_text<Node>(nested(64)));
    // The 65th object would be container 129. Each of the 64 levels before it takes 6 columns for
    // {"c":[, so it opens at 64 * 6 + 1 = 385.
    auto deeper = read_record_text<Node>(nested(65));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().message(), "recursion limit exceeded at line 1 column 385");
}

TEST(JsonRecordText, RequiredFields) {
    // The missing key is noticed at the closing brace, so the second row gives column 16 and not
    // the space after it. An empty array fails by its length instead, and the message names the
    // size of the whole table, 2, although one element is enough.
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"{}", "missing field `kind` at line 1 column 2"},
        {R"({"details":null} )", "missing field `kind` at line 1 column 16"},
        {"[]", "invalid length 0, expected struct Entry with 2 elements at line 1 column 2"},
        {"[3]", "ok"},
        {R"({"kind":3,"details":"d"})", "ok"},
    };
    for (const auto& c : cases) {
        auto r = read_record_text<Entry>(c.text);
        EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.result) << c.text;
    }
    // The same refusal from a parsed value ends after the key name, as a value has no line or
    // column to report.
    auto value = parse_json_strict(R"({"details":"x"})");
    auto from_value = read_record_value<Entry>(*value);
    ASSERT_FALSE(from_value);
    EXPECT_EQ(from_value.error().message(), "missing field `kind`");
}

TEST(JsonRecordValue, RefusalsCarryNoPositionAndComeInKeyOrder) {
    struct Case {
        const char* text;
        const char* error;
    };
    // nlohmann::json keeps object keys sorted, so the smallest offending key is reported:
    // "stars":256 comes first in the text, yet the refusal is about enabled. The parse has already
    // merged repeated keys, which is why the last row passes here while the text reader refuses a
    // repeated "enabled". A surplus array element is reported by total length, where the text
    // reader speaks of trailing characters.
    const Case cases[] = {
        {R"({"interval":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {R"({"interval":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"stars":256,"enabled":5})", "invalid type: integer `5`, expected a boolean"},
        {R"({"stars":256,"zzz":5})", "invalid value: integer `256`, expected u8"},
        {R"({"interval":"a\"b\n"})", "invalid type: string \"a\\\"b\\n\", expected u32"},
        {R"({"main":[1,"t",2,3]})", "invalid length 4, expected fewer elements in array"},
        {R"({"main":null})", "invalid type: null, expected struct Lot"},
        {R"({"coin":{}})", "invalid value: map, expected map with a single key"},
        {R"({"coin":{"ton":null,"usdt":null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"coin":1})", "invalid type: integer `1`, expected string or map"},
        {R"({"coin":null})", "invalid type: null, expected string or map"},
        {R"({"coin":{"ton":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"coin":"btc"})", "unknown variant `btc`, expected `ton` or `usdt`"},
        {R"({"lots":{}})", "invalid type: map, expected a sequence"},
        {R"({"prices":[]})", "invalid type: sequence, expected a map"},
        {"[1]", "invalid type: integer `1`, expected a boolean"},
        {"5", "invalid type: integer `5`, expected struct Sample"},
        {R"({"enabled":false,"enabled":true,"coin":{"usdt":null},"main":[1]})", "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_error(c.text), c.error) << c.text;
    }
    // Swap the first case's field: the string one is first in key order.
    EXPECT_EQ(value_error(R"({"rate":true,"name":1})"),
              "invalid type: integer `1`, expected a string");
}

// Sits at the edges of the types: stars, interval and the first lot_id hold their largest values
// and delta its smallest. limit is 0, which must not be taken for empty, and name needs both
// escapes and multi-byte UTF-8. main keeps its default.
Sample rich_sample() {
    Sample s;
    s.enabled = true;
    s.name = "Привет, мир 😀\n\"quoted\"\t\\";
    // The sum is not the double nearest to 0.3; it prints as 0.30000000000000004, so a writer that
    // drops digits would be noticed.
    s.rate = 0.1 + 0.2;
    s.stars = 255;
    s.interval = 4294967295u;
    // Written as a subtraction because 9223372036854775808 doesn't fit in a long long, and a
    // leading minus is not part of the literal.
    s.delta = -9223372036854775807LL - 1;
    s.limit = 0;
    s.lots = {Lot{18446744073709551615ULL, "a", 1}, Lot{}};
    s.prices = {{"я", 1e16}, {"b", 2.5e-7}, {"a", 3.0}};
    s.coin = Coin::Usdt;
    s.mode = Mode::Top;
    return s;
}

TEST(JsonRecordWrite, PrettyCompactAndValueForms) {
    Lot lot{5, "x\ny", 2};
    EXPECT_EQ(write_record_pretty(lot),
              "{\n  \"lotId\": 5,\n  \"title\": \"x\\ny\",\n  \"months\": 2\n}");
    EXPECT_EQ(write_record_compact(lot), R"({"lotId":5,"title":"x\ny","months":2})");

    Sample s;
    // The int becomes a double and is written as 3.0, so a whole number in a floating-point field
    // still reads as one.
    s.rate = 3;
    const std::string pretty = write_record_pretty(s);
    EXPECT_TRUE(
        pretty.starts_with("{\n  \"enabled\": false,\n  \"name\": \"default\",\n  \"rate\": 3.0,"))
        << pretty;
    EXPECT_NE(pretty.find(
                  "\n  \"limit\": null,\n  \"lots\": [],\n  \"prices\": {},\n  \"coin\": \"ton\","),
              std::string::npos)
        << pretty;
    EXPECT_TRUE(pretty.ends_with(
        "\n  \"main\": {\n    \"lotId\": 7,\n    \"title\": \"main\",\n    \"months\": 1\n  }\n}"))
        << pretty;

    // Members come in table order, but the map entries come in std::map order, which compares
    // bytes: "a", "b", then "я", whose UTF-8 bytes lie above ASCII.
    const std::string compact = write_record_compact(rich_sample());
    EXPECT_EQ(compact,
              "{\"enabled\":true,\"name\":\"Привет, мир 😀\\n\\\"quoted\\\"\\t\\\\\","
              "\"rate\":0.30000000000000004,\"stars\":255,\"interval\":4294967295,"
              "\"delta\":-9223372036854775808,\"limit\":0,"
              "\"lots\":[{\"lotId\":18446744073709551615,\"title\":\"a\",\"months\":1},"
              "{\"lotId\":0,\"title\":\"\",\"months\":0}],"
              "\"prices\":{\"a\":3.0,\"b\":2.5e-7,\"я\":1e+16},\"coin\":\"usdt\",\"mode\":\"top\","
              "\"main\":{\"lotId\":7,\"title\":\"main\",\"months\":1}}");

    // The plain value sorts its keys, so "coin" leads instead of "enabled". The 40 characters
    // compared end inside the number of "delta".
    const nlohmann::json value = record_to_value(rich_sample());
    EXPECT_EQ(dump_json_compact(value).substr(0, 40),
              R"({"coin":"usdt","delta":-9223372036854775)");
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"coin", "delta", "enabled", "interval", "limit", "lots",
                                        "main", "mode", "name", "prices", "rate", "stars"}));
}

TEST(JsonRecordWrite, EveryFormReadsBackToAnEqualRecord) {
    // An infinite rate has no place in this list: it is written as null, and a null rate is
    // refused on reading.
    for (const Sample& s : {Sample{}, rich_sample()}) {
        auto from_pretty = read_record_text<Sample>(write_record_pretty(s));
        ASSERT_TRUE(from_pretty) << from_pretty.error().message();
        EXPECT_EQ(*from_pretty, s);
        auto from_compact = read_record_text<Sample>(write_record_compact(s));
        ASSERT_TRUE(from_compact) << from_compact.error().message();
        EXPECT_EQ(*from_compact, s);
        auto from_value = read_record_value<Sample>(record_to_value(s));
        ASSERT_TRUE(from_value) << from_value.error().message();
        EXPECT_EQ(*from_value, s);
        // Here the value also passes through text, so the lot id 18446744073709551615 has to
        // survive a dump and a strict parse as well.
        auto from_value_text = parse_json_strict(dump_json_compact(record_to_value(s)));
        ASSERT_TRUE(from_value_text);
        EXPECT_EQ(*read_record_value<Sample>(std::move(*from_value_text)), s);
    }
}

// An answer built as a value holds what its text, read back, would hold: members in the
// written order, the same numbers, null for what is not finite.
TEST(JsonRecordWrite, TheOrderedValueIsTheTextReadBack) {
    Sample infinite = rich_sample();
    infinite.rate = std::numeric_limits<double>::infinity();
    Holder tagged;
    tagged.items = {{"5", true}, {"x7", false}};
    // Generic, so that the same checks run for records, a list, an optional and a string. An
    // ASSERT that fails leaves just this call of the lambda; the calls after it still run.
    const auto check = [](const auto& record) {
        const std::string text = write_record_compact(record);
        const nlohmann::ordered_json built = record_to_ordered(record);
        EXPECT_EQ(dump_json_compact(built), text);
        auto read_back = parse_json_strict_ordered(text);
        ASSERT_TRUE(read_back);
        EXPECT_EQ(built, *read_back) << text;
        // Given up, the record's strings move into the value: the same value.
        auto given = record;
        EXPECT_EQ(record_to_ordered(std::move(given)), built) << text;
    };
    check(Sample{});
    check(rich_sample());
    check(infinite);
    check(tagged);
    check(std::vector<Lot>{});
    check(std::optional<Lot>{});
    check(std::string("a"));
    EXPECT_TRUE(record_to_ordered(infinite)["rate"].is_null());
}

// Built as a value, an object given its member count appends its keys as they come; one
// written without a count, as a hand-written codec may, still keeps a repeated key once.
TEST(JsonRecordWrite, ARepeatedKeyKeepsOneMemberUnlessTheCountPromisedDistinctKeys) {
    // The key "a" stands on both sides of a nested object, so the second one has to find its place
    // after the writer has gone into another level and come back.
    const auto build = [](std::size_t members) {
        nlohmann::ordered_json tree;
        JsonTextWriter w(tree);
        w.begin_object(members);
        w.key("a");
        w.number(1);
        w.key("b");
        w.begin_object(2);
        w.key("x");
        w.boolean(true);
        w.key("y");
        w.null();
        w.end_object();
        w.key("a");
        w.number(2);
        w.end_object();
        return tree;
    };
    const nlohmann::ordered_json searched = build(0);
    EXPECT_EQ(dump_json_compact(searched), R"({"a":2,"b":{"x":true,"y":null}})");
    // As the text with the repeat reads back: the later value in the first one's place.
    auto read_back = parse_json_strict_ordered(R"({"a":1,"b":{"x":true,"y":null},"a":2})");
    ASSERT_TRUE(read_back);
    EXPECT_EQ(searched, *read_back);
    // The promise of 3 distinct keys is broken by the second "a", and the writer takes it at its
    // word: both members stay in the tree. Code that passes a count must make sure its keys
    // differ.
    EXPECT_EQ(dump_json_compact(build(3)), R"({"a":1,"b":{"x":true,"y":null},"a":2})");
}

// A member kept as the server wrote it goes out as it came and reads back whole, from text
// and from a value; a broken one is refused with the reader's position.
TEST(JsonRecordPassedOn, AJsonMemberIsWrittenAndReadAsItCame) {
    // "z" stands before "a" inside the report, an order that any sorting on the way would change.
    const std::string text =
        R"({"name":"a","report":{"z":1,"a":[2.5,"x",null,{"b":true}]},"extra":null})";
    auto read = read_record_text<Passed>(text);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->report.begin().key(), "z");
    // A null for an optional JSON member reads as an empty optional, not as a set one holding a
    // JSON null; writing turns it back into null, so the text still matches.
    EXPECT_FALSE(read->extra.has_value());
    EXPECT_EQ(write_record_compact(*read), text);
    EXPECT_EQ(dump_json_compact(record_to_ordered(*read)), text);
    // nlohmann::json::parse sorts the keys, so the report's order is gone before the reader sees
    // it. That is why a member is looked up here instead of the text being compared.
    auto from_value = read_record_value<Passed>(nlohmann::json::parse(text));
    ASSERT_TRUE(from_value) << from_value.error().message();
    EXPECT_EQ(from_value->report["a"][1], "x");
    EXPECT_FALSE(read_record_text<Passed>(R"({"name":"a","report":{"z":}})"));
    // A member of a JSON type has no fixed shape to describe, hence "unknown".
    EXPECT_EQ(json_shape<Passed>().dump(),
              R"({"record":{"name":"string","report":"unknown","extra":{"optional":"unknown"}}})");
}

// An empty member set with field_if_set leaves its key out of every written form, the
// commas between the rest staying right wherever it stood.
TEST(JsonRecordIfSet, AnEmptyMemberLeavesItsKeyOut) {
    const std::vector<Lot> lots{Lot{2, "b", 3}};
    struct Case {
        Sparse record;
        std::string compact;
        std::string pretty;
    };
    // The rows drop the first key, the middle one, the last, all three, and none. 0, [] and "" are
    // values and keep their keys; nullopt is what drops one.
    const Case cases[] = {
        {{std::nullopt, "n", lots, 1, "z"},
         R"({"name":"n","middle":[{"lotId":2,"title":"b","months":3}],"count":1,"last":"z"})",
         "{\n  \"name\": \"n\",\n  \"middle\": [\n    {\n      \"lotId\": 2,\n      \"title\": "
         "\"b\",\n      \"months\": 3\n    }\n  ],\n  \"count\": 1,\n  \"last\": \"z\"\n}"},
        {{7, "n", std::nullopt, 1, "z"},
         R"({"first":7,"name":"n","count":1,"last":"z"})",
         "{\n  \"first\": 7,\n  \"name\": \"n\",\n  \"count\": 1,\n  \"last\": \"z\"\n}"},
        {{7, "n", std::vector<Lot>{}, 1, std::nullopt},
         R"({"first":7,"name":"n","middle":[],"count":1})",
         "{\n  \"first\": 7,\n  \"name\": \"n\",\n  \"middle\": [],\n  \"count\": 1\n}"},
        {{}, R"({"name":"n","count":1})", "{\n  \"name\": \"n\",\n  \"count\": 1\n}"},
        {{0, "n", std::vector<Lot>{}, 1, ""},
         R"({"first":0,"name":"n","middle":[],"count":1,"last":""})",
         "{\n  \"first\": 0,\n  \"name\": \"n\",\n  \"middle\": [],\n  \"count\": 1,\n  "
         "\"last\": \"\"\n}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_record_compact(c.record), c.compact);
        EXPECT_EQ(write_record_pretty(c.record), c.pretty);
        EXPECT_EQ(record_to_value(c.record), nlohmann::json::parse(c.compact)) << c.compact;
        const nlohmann::ordered_json ordered = record_to_ordered(c.record);
        EXPECT_EQ(ordered, *parse_json_strict_ordered(c.compact)) << c.compact;
        EXPECT_EQ(dump_json_compact(ordered), c.compact);
        // The temporary copy lets the writer move the members out, while c.record stays whole for
        // the comparison below.
        EXPECT_EQ(dump_json_compact(record_to_ordered(Sparse(c.record))), c.compact);
        auto back = read_record_text<Sparse>(c.compact);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(*back, c.record);
    }

    const OnlySparse none;
    EXPECT_EQ(write_record_compact(none), "{}");
    EXPECT_EQ(write_record_pretty(none), "{}");
    EXPECT_EQ(dump_json_compact(record_to_value(none)), "{}");
    EXPECT_EQ(dump_json_compact(record_to_ordered(none)), "{}");
    // The second field is the first one written here, so whether a comma is due can't be told from
    // a field's position in the table.
    const OnlySparse last_only{std::nullopt, Lot{1, "a", 2}};
    EXPECT_EQ(write_record_compact(last_only), R"({"b":{"lotId":1,"title":"a","months":2}})");
    EXPECT_EQ(dump_json_compact(record_to_ordered(last_only)), write_record_compact(last_only));
    // false is a value: the optional is set, so the key stays.
    EXPECT_EQ(write_record_compact(OnlySparse{false, std::nullopt}), R"({"a":false})");
    EXPECT_EQ(write_record_pretty(OnlySparse{false, std::nullopt}), "{\n  \"a\": false\n}");

    // The shape is the one a plain optional field gets, as with "extra" in Passed; it doesn't tell
    // that the key may be left out.
    EXPECT_EQ(json_shape<Sparse>().dump(),
              R"({"record":{"first":{"optional":"number"},"name":"string",)"
              R"("middle":{"optional":{"list":{"record":{"lotId":"number","title":"string",)"
              R"("months":"number"}}}},"count":"number","last":{"optional":"string"}}})");
}

// Read, an absent key leaves the member empty and a given one holds its value; null empties
// it as for any optional member, and a value of the wrong type is refused.
TEST(JsonRecordIfSet, ReadsAbsentAsEmptyAndAGivenKeyAsItsValue) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> first;
        std::optional<std::string> last;
    };
    // In the array form each member keeps its slot, so an empty one needs a null there: "y"
    // reaches last from the fifth place. Rows leave name and count at their defaults or give the
    // same values.
    const Case cases[] = {
        {R"({})", std::nullopt, std::nullopt},
        {R"({"first":3})", 3, std::nullopt},
        {R"({"last":"x","first":0})", 0, "x"},
        {R"({"first":null,"last":null})", std::nullopt, std::nullopt},
        {R"([null,"n",null,1,"y"])", std::nullopt, "y"},
    };
    for (const auto& c : cases) {
        auto text = read_record_text<Sparse>(c.text);
        ASSERT_TRUE(text) << c.text << ": " << text.error().message();
        EXPECT_EQ(text->first, c.first) << c.text;
        EXPECT_EQ(text->last, c.last) << c.text;
        EXPECT_EQ(text->middle, std::nullopt) << c.text;
        auto value = read_record_value<Sparse>(nlohmann::json::parse(c.text));
        ASSERT_TRUE(value) << c.text << ": " << value.error().message();
        EXPECT_EQ(*value, *text) << c.text;
    }
    auto wrong = read_record_text<Sparse>(R"({"first":"3"})");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(),
              "invalid type: string \"3\", expected u32 at line 1 column 12");
}

TEST(JsonRecordCustom, HandWrittenCodecsNestInsideTables) {
    // One list holds both id forms. The second item's "type" is not in the table and is skipped
    // whatever it says, and its absent "on" stays false.
    auto r = read_record_text<Holder>(R"({"items":[{"id":5,"on":true},{"id":"x7","type":"?"}]})");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->items, (std::vector<Tagged>{{"5", true}, {"x7", false}}));
    EXPECT_EQ(
        write_record_compact(*r),
        R"({"items":[{"type":"tagged","id":"5","on":true},{"type":"tagged","id":"x7","on":false}]})");
    // The phrase "a string or u64" is the one LooseIdCodec passes in, and column 18 is the end of
    // -5, counted from the start of the whole text.
    auto bad = read_record_text<Holder>(R"({"items":[{"id":-5}]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(),
              "invalid value: integer `-5`, expected a string or u64 at line 1 column 18");
    // The inner array is a Tagged by position, so the 7 goes through LooseIdCodec::read_value and
    // becomes text.
    auto from_value = read_record_value<Holder>(nlohmann::json::parse(R"({"items":[[7]]})"));
    ASSERT_TRUE(from_value) << from_value.error().message();
    EXPECT_EQ(from_value->items.at(0).id, "7");
}

TEST(JsonRecordKeys, MatchByteForByte) {
    // Index 0 is a real match and nullopt is the miss, so a caller has to test the optional and
    // not its number.
    EXPECT_EQ(json_record_key_index<Sample>("enabled"), 0u);
    EXPECT_EQ(json_record_key_index<Sample>("main"), 11u);
    EXPECT_EQ(json_record_key_index<Sample>("Enabled"), std::nullopt);
    EXPECT_EQ(json_enum_from_name<Mode>("guard"), Mode::Guard);
    EXPECT_EQ(json_enum_from_name<Mode>("Guard"), std::nullopt);
    EXPECT_EQ(json_enum_name(Coin::Usdt), "usdt");
}

}  // namespace
}  // namespace zl::core::json_record_test
