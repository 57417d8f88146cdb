// The reading rules every settings record follows, run through the whole-tree readers so
// that each case exercises the record's place in the tree as well as the record itself.

#include "autopilot/settings.hpp"
#include "core/json_value.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using Check = std::function<void(const Settings&)>;

// One row of the table that drives both suites. Rows may leave off trailing members: a row that
// ends with its text_error expects the same fault, minus its position, from the value readers.
// With text_error empty and value_error left at nullopt, both reads have to succeed.
struct ReadCase {
    // Becomes the test's name through case_name, so two names must still differ once spaces and
    // punctuation are turned into underscores; gtest refuses duplicate parameter names.
    std::string name;
    std::string document;
    // Empty: the read succeeds and `check` runs on the tree.
    std::string text_error;
    // The same fault read from a parsed value carries no position. nullopt: the text
    // error without its position; "" : the value read succeeds (a repeated key keeps its
    // later value once parsed).
    std::optional<std::string> value_error = std::nullopt;
    // Runs after a successful read, in the value suite once for each of the two value readers.
    // Left null, the row asks for success alone.
    Check check = nullptr;
    // Faults of the text itself, which never reach a parsed value.
    bool text_only = false;
};

std::string without_position(const std::string& message) {
    // The search runs from the end because a message can quote the document's own text, and a
    // quoted " at line " must not be taken for the position.
    const auto at = message.rfind(" at line ");
    return at == std::string::npos ? message : message.substr(0, at);
}

std::vector<ReadCase> read_cases() {
    // The lambdas below capture d by value: gtest runs them after this function has returned, when
    // a reference would dangle.
    const Settings d = default_settings();
    // Columns count from 1. A scalar of the wrong kind is reported at its last character: in
    // {"general":null} the null fills columns 12 to 15, so the fault is at 15. A repeated key is
    // reported at its closing quote, a surplus array element at its first character. For the
    // nesting limit, the outer brace is level one and the brackets start at column 6, so 127 of
    // them fit, up to column 132, and the bracket at 133 is refused.
    std::vector<ReadCase> cases = {
        // Missing keys take the record's default, not zero.
        {"empty object", "{}", "", std::nullopt,
         [](const Settings& s) { EXPECT_EQ(s, default_settings()); }},
        {"empty array", "[]", "", std::nullopt,
         [](const Settings& s) { EXPECT_EQ(s, default_settings()); }},
        {"orders with only ticket", R"({"orders":{"ticket":true}})", "", std::nullopt,
         [d](const Settings& s) {
             EXPECT_TRUE(s.orders.ticket);
             // The literal pins the default itself; the next two lines compare with
             // default_settings() and so show that the read left those values alone.
             EXPECT_EQ(s.orders.ticket_hours, 24u);
             EXPECT_EQ(s.orders.ticket_text, d.orders.ticket_text);
             EXPECT_EQ(s.withdraw, d.withdraw);
         }},
        {"promo chat defaults", R"({"promo":{"chats":[{"gameId":5,"texts":["Скупаю золото"]}]}})",
         "", std::nullopt,
         [](const Settings& s) {
             ASSERT_EQ(s.promo.chats.size(), 1u);
             const PromoChat& chat = s.promo.chats[0];
             EXPECT_EQ(chat.id, 0u);
             EXPECT_FALSE(chat.enabled);
             EXPECT_EQ(chat.game_id, 5u);
             EXPECT_EQ(chat.interval_minutes, 60u);
             EXPECT_EQ(chat.texts, std::vector<std::string>{"Скупаю золото"});
         }},
        {"reply rule defaults", R"({"autoreply":{"rules":[{}],"enabled":true}})", "", std::nullopt,
         [d](const Settings& s) {
             // The list in the document takes the place of the default list and is not appended to
             // it, so one empty object gives exactly one rule.
             EXPECT_EQ(s.autoreply.rules, std::vector<ReplyRule>{ReplyRule{}});
             // The comparison with ReplyRule{} would still pass if the struct's own defaults
             // changed, so two of them are pinned here as literals.
             EXPECT_TRUE(s.autoreply.rules[0].enabled);
             EXPECT_EQ(s.autoreply.rules[0].cooldown_minutes, 60u);
             EXPECT_TRUE(s.autoreply.enabled);
             EXPECT_EQ(s.autoreply.greeting, d.autoreply.greeting);
         }},
        {"empty list is kept", R"({"autoreply":{"rules":[]},"reviews":{"templates":[]}})", "",
         std::nullopt,
         [](const Settings& s) {
             // An empty list is a given value, not a missing one, so it does not fall back to the
             // defaults.
             EXPECT_TRUE(s.autoreply.rules.empty());
             EXPECT_TRUE(s.reviews.templates.empty());
         }},
        {"review template member defaults", R"({"reviews":{"templates":[{"text":"x"},[4,true]]}})",
         "", std::nullopt,
         [](const Settings& s) {
             // One list may mix both element forms. The object names just its text and keeps 5 and
             // false for the rest; the array fills the first two members and leaves the text
             // empty.
             EXPECT_EQ(s.reviews.templates,
                       (std::vector<ReviewTemplate>{{5, false, "x"}, {4, true, ""}}));
         }},
        {"dump lot defaults", R"({"dump":{"lots":[[7,3]]}})", "", std::nullopt,
         [](const Settings& s) {
             DumpLot want;
             want.lot_id = 7;
             want.node_id = 3;
             EXPECT_EQ(s.dump.lots, std::vector<DumpLot>{want});
             // The expected lot is itself built from DumpLot's defaults, so the comparison above
             // cannot notice a change to them; these literals do.
             EXPECT_EQ(s.dump.lots[0].step, 1.0);
             EXPECT_EQ(s.dump.lots[0].interval_secs, 120u);
         }},
        {"check rule defaults", R"({"checker":{"rules":[{}]}})", "", std::nullopt,
         [](const Settings& s) {
             ASSERT_EQ(s.checker.rules.size(), 1u);
             const CheckRule& rule = s.checker.rules[0];
             EXPECT_TRUE(rule.enabled);
             // A rule that names no action notifies; buying has to be asked for.
             EXPECT_EQ(rule.action, CheckAction::Notify);
             EXPECT_EQ(rule.quantity, 1u);
             EXPECT_EQ(rule.interval_secs, 20u);
             EXPECT_EQ(rule.resale_markup, 30.0);
         }},

        // Keys that no field declares are skipped with their value.
        {"capitalised section key", R"({"General":{"autostart":true}})", "", std::nullopt,
         [d](const Settings& s) { EXPECT_EQ(s.general, d.general); }},
        {"unknown keys inside records",
         R"({"checker":{"Enabled":true,"x":{"a":[1,{"b":null}]},"rules":[{"note":"x","GameId":5}]}})",
         "", std::nullopt,
         [](const Settings& s) {
             // Key matching is case-sensitive: Enabled is not enabled, so its true is skipped and
             // the flag keeps its default.
             EXPECT_FALSE(s.checker.enabled);
             ASSERT_EQ(s.checker.rules.size(), 1u);
             EXPECT_EQ(s.checker.rules[0].node_id, 0u);
         }},
        {"unknown key given twice", R"({"x":1,"x":[2],"raise":{"enabled":true}})", "", std::nullopt,
         [](const Settings& s) { EXPECT_TRUE(s.raise.enabled); }},
        // The nesting limit of 128 counts inside a skipped member too.
        {"unknown value nested to the limit",
         R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}", "", std::nullopt,
         [](const Settings& s) { EXPECT_EQ(s, default_settings()); },
         /*text_only=*/true},
        {"unknown value nested past the limit",
         R"({"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}",
         "recursion limit exceeded at line 1 column 133", std::nullopt, nullptr,
         /*text_only=*/true},

        // A declared key given twice fails the text read; a parsed value keeps the later.
        {"repeated section", R"({"general":{},"general":{}})",
         "duplicate field `general` at line 1 column 23", "",
         [d](const Settings& s) { EXPECT_EQ(s.general, d.general); }},
        {"repeated field", R"({"withdraw":{"wallet":"a","wallet":"b"}})",
         "duplicate field `wallet` at line 1 column 34", "",
         [](const Settings& s) { EXPECT_EQ(s.withdraw.wallet, "b"); }},
        {"repeated field in a list element", R"({"checker":{"rules":[{"name":"a","name":"a"}]}})",
         "duplicate field `name` at line 1 column 39", "",
         [](const Settings& s) { EXPECT_EQ(s.checker.rules.at(0).name, "a"); }},
        {"repeated map key keeps the later value",
         R"({"rent":{"creator":{"places":{"5":1,"5":2}}}})", "", "",
         [](const Settings& s) {
             // Map keys are data, not declared fields, so the repeat is accepted even from text:
             // "5" first gets 1, then 2. Both expected errors are therefore empty, unlike those of
             // the repeated fields above.
             EXPECT_EQ(s.rent.creator.places, (PlacesMap{{"5", 2}}));
         }},

        // null only where a field is optional.
        {"null section", R"({"general":null})",
         "invalid type: null, expected struct General at line 1 column 15"},
        {"null flag", R"({"general":{"autostart":null}})",
         "invalid type: null, expected a boolean at line 1 column 28"},
        {"null text", R"({"orders":{"ticketText":null}})",
         "invalid type: null, expected a string at line 1 column 28"},
        {"null list", R"({"reviews":{"templates":null}})",
         "invalid type: null, expected a sequence at line 1 column 28"},
        {"null list element", R"({"autoreply":{"rules":[null]}})",
         "invalid type: null, expected struct ReplyRule at line 1 column 27"},
        {"null optional text", R"({"withdraw":{"bank":null}})", "", std::nullopt,
         [](const Settings& s) { EXPECT_FALSE(s.withdraw.bank.has_value()); }},
        {"empty optional text", R"({"withdraw":{"bank":""}})", "", std::nullopt,
         [](const Settings& s) { EXPECT_EQ(s.withdraw.bank, std::optional<std::string>("")); }},

        // Values of the wrong kind.
        {"text for a decimal", R"({"checker":{"dailyBudget":"150"}})",
         "invalid type: string \"150\", expected f64 at line 1 column 31"},
        {"one string for a list", R"({"dump":{"friends":"a, b"}})",
         "invalid type: string \"a, b\", expected a sequence at line 1 column 25"},
        {"number in a text map", R"({"checker":{"rules":[{"filters":{"a":1}}]}})",
         "invalid type: integer `1`, expected a string at line 1 column 38"},
        {"number for a flag", R"({"raise":{"enabled":1}})",
         "invalid type: integer `1`, expected a boolean at line 1 column 21"},
        {"text for an integer", R"({"promo":{"chats":[{"gameId":"5"}]}})",
         "invalid type: string \"5\", expected u64 at line 1 column 32"},
        {"unknown action", R"({"checker":{"rules":[{"action":"Buy"}]}})",
         "unknown variant `Buy`, expected `notify` or `buy` at line 1 column 36"},
        {"action as an object", R"({"checker":{"rules":[{"action":{"buy":null}}]}})", "",
         std::nullopt,
         [](const Settings& s) { EXPECT_EQ(s.checker.rules.at(0).action, CheckAction::Buy); }},

        // Numbers: any number in a decimal field, only whole ones in range in an integer.
        {"whole number in a decimal", R"({"checker":{"dailyBudget":150}})", "", std::nullopt,
         [](const Settings& s) { EXPECT_EQ(s.checker.daily_budget, 150.0); }},
        {"3.0 in an integer", R"({"orders":{"ticketHours":3.0}})",
         "invalid type: floating point `3.0`, expected u32 at line 1 column 28"},
        {"1e3 in an integer", R"({"orders":{"ticketHours":1e3}})",
         "invalid type: floating point `1000.0`, expected u32 at line 1 column 28"},
        {"-1 in an integer", R"({"orders":{"ticketHours":-1}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 27"},
        {"beyond 32 bits", R"({"orders":{"ticketHours":4294967296}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 35"},
        {"largest 32-bit value", R"({"orders":{"ticketHours":4294967295}})", "", std::nullopt,
         [](const Settings& s) { EXPECT_EQ(s.orders.ticket_hours, 4294967295u); }},
        {"beyond 8 bits", R"({"reviews":{"templates":[{"stars":256}]}})",
         "invalid value: integer `256`, expected u8 at line 1 column 37"},
        {"negative list element", R"({"raise":{"excludedNodes":[5,5,-1]}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 33"},
        {"list elements kept in order", R"({"raise":{"excludedNodes":[5,5,3]}})", "", std::nullopt,
         [](const Settings& s) {
             // The list is neither sorted nor stripped of duplicates: the second 5 survives and 3
             // stays last.
             EXPECT_EQ(s.raise.excluded_nodes, (std::vector<std::uint64_t>{5, 5, 3}));
         }},

        // Positional arrays: missing tail at the defaults, surplus refused.
        {"section by position", R"({"general":[true]})", "", std::nullopt,
         [d](const Settings& s) {
             General want = d.general;
             want.autostart = true;
             EXPECT_EQ(s.general, want);
         }},
        {"element by position", R"({"promo":{"chats":[[1,true,5]]}})", "", std::nullopt,
         [](const Settings& s) {
             ASSERT_EQ(s.promo.chats.size(), 1u);
             EXPECT_EQ(s.promo.chats[0].id, 1u);
             EXPECT_TRUE(s.promo.chats[0].enabled);
             EXPECT_EQ(s.promo.chats[0].game_id, 5u);
             // The array stops after three of the chat's six members; the interval past its end
             // takes the same default as a missing key.
             EXPECT_EQ(s.promo.chats[0].interval_minutes, 60u);
         }},
        {"tree by position", R"([{"autostart":true},{"enabled":true},[true]])", "", std::nullopt,
         [d](const Settings& s) {
             EXPECT_TRUE(s.general.autostart);
             EXPECT_TRUE(s.withdraw.enabled);
             // The third section is itself an array, so position works at both levels: general,
             // withdraw and raise are the tree's first three members.
             EXPECT_TRUE(s.raise.enabled);
             EXPECT_EQ(s.dump, d.dump);
             EXPECT_EQ(s.fox, d.fox);
         }},
        {"element too long", R"({"promo":{"chats":[[1,true,5,"g",[],60,7]]}})",
         "trailing characters at line 1 column 40",
         "invalid length 7, expected fewer elements in array"},
        {"section too long", R"({"orders":[true,true,1,"t",null]})",
         "trailing characters at line 1 column 28",
         "invalid length 5, expected fewer elements in array"},
        {"tree too long",
         "[" +
             [] {
                 std::string items;
                 // Seventeen empty records, one more than the tree has members. Record i opens at
                 // column 2 + 3 * i, so the surplus one at i = 16 opens at column 50, the column
                 // expected below.
                 for (int i = 0; i < 17; ++i) items += i ? ",{}" : "{}";
                 return items;
             }() +
             "]",
         "trailing characters at line 1 column 50",
         "invalid length 17, expected fewer elements in array"},

        // Faults of the text itself.
        {"top-level null", "null",
         "invalid type: null, expected struct Settings at line 1 column 4", std::nullopt},
        {"top-level number", " 5 ",
         "invalid type: integer `5`, expected struct Settings at line 1 column 2", std::nullopt},
        {"top-level string", "\"{}\"",
         "invalid type: string \"{}\", expected struct Settings at line 1 column 4", std::nullopt},
        {"empty input", "", "EOF while parsing a value at line 1 column 0", "", nullptr, true},
        {"only whitespace", " \n\t", "EOF while parsing a value at line 2 column 1", "", nullptr,
         true},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1", "", nullptr,
         true},
        {"whitespace after the value", "{}\r\n \t", "", std::nullopt,
         [](const Settings& s) { EXPECT_EQ(s, default_settings()); }},
        {"second object", "{}{}", "trailing characters at line 1 column 3", "", nullptr, true},
        {"stray comma after", "{},", "trailing characters at line 1 column 3", "", nullptr, true},
        {"comma before closing brace", R"({"general":{},})", "trailing comma at line 1 column 15",
         "", nullptr, true},
        {"invalid UTF-8 in a text", "{\"orders\":{\"ticketText\":\"\xC3\x28\"}}",
         "invalid unicode code point at line 1 column 28", "", nullptr, true},
    };
    return cases;
}

// Keeps the rows whose document can become a parsed value, for FromParsedValue, which asserts that
// the parse succeeds.
std::vector<ReadCase> value_cases() {
    std::vector<ReadCase> cases;
    for (ReadCase& c : read_cases()) {
        // Moving is fine because the vector belongs to this loop: read_cases returns by value, and
        // the range keeps that temporary alive until the loop ends.
        if (!c.text_only) cases.push_back(std::move(c));
    }
    return cases;
}

// There are two fixture types because gtest attaches a parameter list to a fixture: with a shared
// one, both tests would run over both lists and text-only rows would reach the value readers.
class SettingsReading : public ::testing::TestWithParam<ReadCase> {};
class SettingsReadingValue : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReading, FromText) {
    const ReadCase& c = GetParam();
    const auto result = read_settings_from_text(c.document);
    if (c.text_error.empty()) {
        ASSERT_TRUE(result.ok()) << result.error().message();
        if (c.check) c.check(*result);
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), c.text_error);
    }
    // The file reader is the same reader over the file's bytes.
    const auto file = parse_settings_json(c.document);
    // This compares the outcome alone; tree and message are checked on result above.
    EXPECT_EQ(file.ok(), result.ok());
}

// Faults of the text itself never reach a parsed value, so those cases are left out.
TEST_P(SettingsReadingValue, FromParsedValue) {
    const ReadCase& c = GetParam();
    const auto parsed = core::parse_json_strict(c.document);
    // A row whose document the strict parser refuses has to be marked text_only, or it fails here
    // before a reader is called.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();

    // Three outcomes: nullopt reuses the text message without its position, a non-empty
    // value_error stands for itself, and "" demands success. The row with the repeated wallet
    // fails as text but has "" here, so its check then runs and expects "b".
    const std::string want = c.value_error ? *c.value_error : without_position(c.text_error);
    const auto by_ref = read_settings_from_value_ref(*parsed);
    // This reader gets a temporary of its own built from *parsed, so parsed is unaffected by what
    // happens to it.
    const auto owned = read_settings_from_value(nlohmann::json(*parsed));
    for (const auto* result : {&by_ref, &owned}) {
        if (want.empty()) {
            ASSERT_TRUE(result->ok()) << result->error().message();
            if (c.check) c.check(**result);
        } else {
            ASSERT_FALSE(result->ok());
            EXPECT_EQ(result->error().message(), want);
        }
    }
}

// gtest accepts only letters, digits and underscores in a parameter name, so other characters
// become underscores: "-1 in an integer" gives "_1_in_an_integer".
std::string case_name(const ::testing::TestParamInfo<ReadCase>& info) {
    std::string name;
    for (char ch : info.param.name) {
        // The cast matters where char is signed: passing isalnum a negative value other than EOF
        // is undefined behaviour.
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rules, SettingsReading, ::testing::ValuesIn(read_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Rules, SettingsReadingValue, ::testing::ValuesIn(value_cases()),
                         case_name);

}  // namespace
}  // namespace zl::autopilot
