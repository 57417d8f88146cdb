/*
 * Tests text templates from names to finished line. Names in braces are normalised into keys, the
 * parser splits a template into literal, placeholder and optional parts, and rendering asks a
 * lookup function for the value of a key. The listing functions return the keys a template uses.
 * Tables in the code cover the rules one by one, and a JSON file of shared cases then runs through
 * the same functions.
 */
#include "autopilot/template_syntax.hpp"
#include "core/tests/build_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace zl::autopilot {
namespace {

using Kind = TemplatePart::Kind;

TemplatePart literal(std::string text) {
    return {Kind::Literal, std::move(text), {}};
}
// The name must be given in its normalised form, since the parser stores `{Логин}` as `логин`.
TemplatePart placeholder(std::string name) {
    return {Kind::Placeholder, std::move(name), {}};
}

TEST(NormalizeKey, Table) {
    // Letters become lower case, `ё` becomes `е`, and a run of other characters turns into one
    // underscore, with none left at the ends. So `a__ -b` gives `a_b`, and `---` gives an empty
    // key.
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"Пароль почты", "пароль_почты"},
        {"пароль-почты", "пароль_почты"},
        {"Ник (в игре)", "ник_в_игре"},
        {"E-mail", "e_mail"},
        {"Ёмкость", "емкость"},
        {"---", ""},
        {" Логин ", "логин"},
        {"a__ -b", "a_b"},
        {"пароль_почты", "пароль_почты"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_key(c.text), c.key) << c.text;
}

TEST(ParseTemplate, Structure) {
    EXPECT_EQ(parse_template("Аккаунт {Логин}"),
              (TextTemplate{literal("Аккаунт "), placeholder("логин")}));
    // Optional brackets do not nest. The outer bracket meets a second one before it closes, so it
    // stays as text and only the inner pair becomes optional.
    EXPECT_EQ(parse_template("a [b [{c}] d]"),
              (TextTemplate{literal("a "),
                            literal("["),
                            literal("b "),
                            {Kind::Optional, {}, {placeholder("c")}},
                            literal(" d]")}));
    EXPECT_EQ(parse_template("[без переменных]"), (TextTemplate{literal("[без переменных]")}));
    // Empty braces are text, and `{a` is cut off by the next opening brace, so only `b` is a
    // placeholder.
    EXPECT_EQ(parse_template("{}{a{b}"), (TextTemplate{literal("{}{a"), placeholder("b")}));
    EXPECT_EQ(parse_template("{x[y]}"),
              (TextTemplate{literal("{x"), literal("[y]"), literal("}")}));
}

TEST(ListTemplatePlaceholders, DistinctInOrder) {
    EXPECT_EQ(list_template_placeholders("{a}[{b} {a}]{c}"),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list_template_placeholders("нет переменных"), std::vector<std::string>{});
    // Duplicates are found after normalising, so three spellings count as one name.
    EXPECT_EQ(list_template_placeholders("{логин}, { Логин }, {ЛОГИН}"),
              std::vector<std::string>{"логин"});
    // Names are gathered across several templates, but `steamid` and `x` are left out of the
    // result.
    EXPECT_EQ(account_placeholders({"{Логин} {почта} {steamid}", "[{Пароль почты}]", "{x}"}),
              (std::vector<std::string>{"логин", "почта", "пароль_почты"}));
}

TEST(RenderTemplate, Table) {
    const std::map<std::string, std::string> values{{"lvl", "10"}, {"blank", "   "},
                                                    {"a", "A"},    {"b", "B"},
                                                    {"c", "x"},    {"spaced", " v1 \t v2 "}};
    // The map is keyed by strings, so the view is copied into one for the search.
    const TemplateLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
        const auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
    // One missing or blank value removes its whole optional bracket; outside brackets it leaves
    // nothing. Whitespace is then tidied over the whole line, values included: runs become one
    // space and the ends are trimmed.
    const struct {
        const char* text;
        const char* rendered;
    } cases[] = {
        {"Steam [уровень {lvl}]", "Steam уровень 10"},
        {"Steam [уровень {missing}]", "Steam"},
        {"Steam [уровень {blank}]", "Steam"},
        {"[{a} и {b}]", "A и B"},
        {"[{a} и {missing}]", ""},
        {"[без переменных]", "[без переменных]"},
        {"a[b", "a[b"},
        {"a{b", "a{b"},
        {"{}", "{}"},
        {"a [b [{c}] d]", "a [b x d]"},
        {"  x \n\t y {spaced} ", "x y v1 v2"},
        {" \n ", ""},
        {"{missing} end", "end"},
    };
    for (const auto& c : cases) EXPECT_EQ(render_template(c.text, lookup), c.rendered) << c.text;
}

// The cases the interface's own template code is tested with too.
nlohmann::json template_cases() {
    // If the file cannot be opened, parsing the empty stream throws and the test fails.
    std::ifstream in(zl::build_paths::source_dir() +
                     "/libs/autopilot/tests/data/template-cases.json");
    return nlohmann::json::parse(in);
}

TEST(TemplateSyntax, SharedCases) {
    const auto cases = template_cases();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(cases["normalize"].empty());
    for (const auto& c : cases["normalize"]) {
        EXPECT_EQ(normalize_key(c["text"].get<std::string>()), c["key"].get<std::string>())
            << c["text"];
    }
    for (const auto& c : cases["placeholders"]) {
        EXPECT_EQ(list_template_placeholders(c["text"].get<std::string>()),
                  c["names"].get<std::vector<std::string>>())
            << c["text"];
    }
    for (const auto& c : cases["render"]) {
        const auto values = c["values"].get<std::map<std::string, std::string>>();
        // The lookup refers to the values of the current case, so it is built anew inside the
        // loop.
        const TemplateLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
            const auto it = values.find(std::string(name));
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(render_template(c["text"].get<std::string>(), lookup),
                  c["line"].get<std::string>())
            << c["text"];
    }
}

}  // namespace
}  // namespace zl::autopilot
