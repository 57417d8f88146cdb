// The SMM section: golden default, reading rules of the section, its lot bindings and its
// lot creator, and the written form.

#include "autopilot/smm_settings.hpp"
#include "autopilot/smm_settings_json.hpp"
#include "record_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using test::ReadCase;

TEST(SmmDefaults, GoldenSectionInBothTextForms) {
    const Smm smm = default_smm_settings();
    const std::string pretty = core::write_record_pretty(smm);
    ASSERT_FALSE(test::golden_section("smm").empty());
    EXPECT_EQ(pretty, test::golden_section("smm"));
    EXPECT_EQ(core::write_record_compact(smm), test::without_layout(pretty));
    // Empty containers are written closed up, with no line break inside, at two spaces of indent
    // per level: lots sits one level deep, the creator's maps two.
    EXPECT_NE(pretty.find("\n  \"lots\": [],\n"), std::string::npos);
    EXPECT_NE(pretty.find("\n    \"fields\": {},\n    \"places\": {}\n  }\n}"), std::string::npos);
    // Whole doubles keep a decimal point, 30.0 and not 30, and the fragment ends with the
    // creator's closing brace, so places is its last key.
    EXPECT_NE(
        core::write_record_compact(smm.creator)
            .find(
                R"("mode":"market","floor":30.0,"markup":100.0,"active":true,"fields":{},"places":{}})"),
        std::string::npos);
}

TEST(SmmDefaults, DescriptionsAreNineteenLines) {
    const SmmCreator creator = default_smm_creator();
    EXPECT_EQ(test::scalar_count(creator.desc_ru), 637u);
    EXPECT_EQ(test::scalar_count(creator.desc_en), 643u);
    for (const std::string* text : {&creator.desc_ru, &creator.desc_en}) {
        // Eighteen line breaks with none at the end make nineteen lines. Counting bytes is exact
        // in UTF-8, where the newline byte never occurs inside a longer character.
        EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 18);
        EXPECT_NE(text->back(), '\n');
        // The warning sign carries the emoji variation selector; the refill line is one
        // optional part that closes at the start of the next line.
        EXPECT_NE(text->find("\n\n⚠\xEF\xB8\x8F "), std::string::npos);
    }
    EXPECT_NE(creator.desc_ru.find("\n[• {докрутка}.\n]• Прогресс"), std::string::npos);
    EXPECT_NE(creator.desc_en.find(
                  "\n3. The bot checks it with you. Reply \"+\" and the order starts.\n"),
              std::string::npos);
    // The placeholder touches the full stop and the space follows it, so replacing it with nothing
    // leaves a single space between the sentences.
    EXPECT_NE(default_smm_settings().done_text.find("выполнено.{докрутка} Если"),
              std::string::npos);
}

TEST(SmmReading, Section) {
    const Smm d = default_smm_settings();
    // The error text and its column are given apart, with 0 where the text read succeeds. A wrong
    // scalar is reported at its last character, so the quoted 500 in {"balanceAlert":"500"},
    // columns 17 to 21, gives 21. For the repeated enabled key the value error is "": once parsed,
    // the repeat is gone and the read succeeds.
    const std::vector<ReadCase<Smm>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const Smm& s) { EXPECT_EQ(s, d); }},
        {"only enabled", R"({"enabled":true})", "", 0, std::nullopt,
         [d](const Smm& s) {
             // The expected section differs from the defaults in one member, so the comparison
             // also proves that naming one key leaves the others as they were.
             Smm want = d;
             want.enabled = true;
             EXPECT_EQ(s, want);
         }},
        {"enabled by position", "[true]", "", 0, std::nullopt,
         [d](const Smm& s) {
             Smm want = d;
             want.enabled = true;
             EXPECT_EQ(s, want);
         }},
        {"capital key skipped", R"({"Enabled":true})", "", 0, std::nullopt,
         [d](const Smm& s) { EXPECT_EQ(s, d); }},
        {"deep unknown value", R"({"x":{"y":[[{"z":null}]]}})", "", 0, std::nullopt,
         [d](const Smm& s) { EXPECT_EQ(s, d); }},
        {"enabled twice", R"({"enabled":false,"enabled":false})", "duplicate field `enabled`", 26,
         "", [d](const Smm& s) { EXPECT_EQ(s, d); }},
        {"unknown key twice", R"({"x":1,"x":2})", "", 0, std::nullopt,
         [d](const Smm& s) { EXPECT_EQ(s, d); }},
        {"balanceAlert whole", R"({"balanceAlert":500})", "", 0, std::nullopt,
         [](const Smm& s) { EXPECT_EQ(s.balance_alert, 500.0); }},
        {"balanceAlert negative", R"({"balanceAlert":-5})", "", 0, std::nullopt,
         [](const Smm& s) { EXPECT_EQ(s.balance_alert, -5.0); }},
        {"balanceAlert as text", R"({"balanceAlert":"500"})",
         "invalid type: string \"500\", expected f64", 21},
        {"flag as text", R"({"refill":"true"})",
         "invalid type: string \"true\", expected a boolean", 16},
        {"empty text kept", R"({"doneText":""})", "", 0, std::nullopt,
         [](const Smm& s) { EXPECT_EQ(s.done_text, ""); }},
        {"creator absent", R"({"lots":[]})", "", 0, std::nullopt,
         [d](const Smm& s) { EXPECT_EQ(s.creator, d.creator); }},
        {"creator without floor and markup", R"({"creator":{"active":false}})", "", 0, std::nullopt,
         [](const Smm& s) {
             // Giving the creator in part does not reset it: floor and markup are still filled
             // from the creator's own defaults, not with zero.
             EXPECT_EQ(s.creator.floor, 30.0);
             EXPECT_EQ(s.creator.markup, 100.0);
             EXPECT_FALSE(s.creator.active);
         }},
        {"null section", "null", "invalid type: null, expected struct Smm", 4},
    };
    test::expect_reads(cases);
    test::expect_null_refused<Smm>();

    const std::string long_array = test::positional_defaults(d, 1);
    // The same array without its surplus element has to read, which shows that the extra length
    // alone causes the failures below.
    EXPECT_TRUE(core::read_record_text<Smm>(test::positional_defaults(d, 0)).ok());
    const auto text = core::read_record_text<Smm>(long_array);
    ASSERT_FALSE(text.ok());
    // The fault is at the surplus element's first character. That element is one character long
    // and the closing bracket follows it, so for an array of n characters the column is n - 1.
    EXPECT_EQ(text.error().message(),
              "trailing characters at line 1 column " + std::to_string(long_array.size() - 1));
    const auto value = core::read_record_value<Smm>(core::parse_json_strict(long_array).value());
    ASSERT_FALSE(value.ok());
    // A parsed array has a known length, so the message gives the count instead of a place:
    // eighteen members and one surplus make 19.
    EXPECT_EQ(value.error().message(), "invalid length 19, expected fewer elements in array");
}

// Reads the list as a whole, so a fault in one binding refuses the list even after good ones: in
// [{},{},{"title":1}] the first two elements are fine, and the 1 at column 17 still fails the
// read.
TEST(SmmReading, LotBindings) {
    using Lots = std::vector<SmmLot>;
    // A binding has nine members, so the 5 at column 31 of the ten-element row is surplus. Integer
    // fields want plain whole numbers: 12.0 and the text "12" are both refused for serviceId.
    const std::vector<ReadCase<Lots>> cases = {
        {"empty list", "[]", "", 0, std::nullopt, [](const Lots& l) { EXPECT_TRUE(l.empty()); }},
        {"null list", "null", "invalid type: null, expected a sequence", 4},
        {"number element", "[5]", "invalid type: integer `5`, expected struct SmmLot", 2},
        {"string element", R"(["x"])", "invalid type: string \"x\", expected struct SmmLot", 4},
        {"empty binding", "[{}]", "", 0, std::nullopt,
         [](const Lots& l) { EXPECT_EQ(l, Lots{SmmLot{}}); }},
        {"key in another case", R"([{"serviceid":12}])", "", 0, std::nullopt,
         [](const Lots& l) { EXPECT_EQ(l.at(0).service_id, 0u); }},
        {"deep unknown value", R"([{"x":[{"y":[1,2,{}]}],"pack":3}])", "", 0, std::nullopt,
         [](const Lots& l) { EXPECT_EQ(l.at(0).pack, 3u); }},
        {"pack twice", R"([{"pack":2,"pack":2}])", "duplicate field `pack`", 17, "",
         [](const Lots& l) { EXPECT_EQ(l.at(0).pack, 2u); }},
        {"serviceId as digits", R"([{"serviceId":"12"}])",
         "invalid type: string \"12\", expected u64", 18},
        {"serviceId 12.0", R"([{"serviceId":12.0}])",
         "invalid type: floating point `12.0`, expected u64", 18},
        {"serviceId -1", R"([{"serviceId":-1}])", "invalid value: integer `-1`, expected u64", 16},
        {"pack bounds", R"([{"pack":0},{"pack":4294967295}])", "", 0, std::nullopt,
         [](const Lots& l) {
             // The reader limits pack by its 32-bit type and nothing else. A given 0 stays 0, so
             // code that divides by pack cannot take a positive value for granted.
             EXPECT_EQ(l.at(0).pack, 0u);
             EXPECT_EQ(l.at(1).pack, 4294967295u);
         }},
        {"pack beyond 32 bits", R"([{"pack":4294967296}])",
         "invalid value: integer `4294967296`, expected u32", 19},
        {"by position", "[[7,703]]", "", 0, std::nullopt,
         [](const Lots& l) {
             SmmLot want;
             want.lot_id = 7;
             want.node_id = 703;
             EXPECT_EQ(l, Lots{want});
         }},
        {"ten by position", R"([[1,2,"t",3,"s","n","c","l",4,5]])", "trailing characters", 31,
         "invalid length 10, expected fewer elements in array"},
        {"repeated lotId kept", R"([{"lotId":4,"title":"a"},{"lotId":4,"title":"b"}])", "", 0,
         std::nullopt,
         [](const Lots& l) {
             // Bindings are not keyed by lotId: two with the same one both stay, in document
             // order, so a lookup by lotId has to reckon with more than one match.
             ASSERT_EQ(l.size(), 2u);
             EXPECT_EQ(l[0].title, "a");
             EXPECT_EQ(l[1].title, "b");
         }},
        {"later element fails", R"([{},{},{"title":1}])",
         "invalid type: integer `1`, expected a string", 17},
    };
    test::expect_reads(cases);
    test::expect_null_refused<SmmLot>();
}

// Mode and floor are read without being judged: "MARKET", an empty mode and a floor of -5 come
// through unchanged, so code using these fields cannot assume a known mode or a positive floor.
TEST(SmmReading, Creator) {
    const SmmCreator d = default_smm_creator();
    // A container of the wrong kind is reported one character before its bracket: in {"places":[]}
    // the bracket is the eleventh character and the column is 10. Scalars are reported at their
    // last character, so the null in {"places":{"a":null}} gives 19.
    const std::vector<ReadCase<SmmCreator>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const SmmCreator& c) { EXPECT_EQ(c, d); }},
        {"empty array", "[]", "", 0, std::nullopt, [d](const SmmCreator& c) { EXPECT_EQ(c, d); }},
        {"one string by position", R"(["Заголовок"])", "", 0, std::nullopt,
         [d](const SmmCreator& c) {
             SmmCreator want = d;
             want.title_ru = "Заголовок";
             EXPECT_EQ(c, want);
         }},
        {"mode kept as given", R"({"mode":"MARKET"})", "", 0, std::nullopt,
         [](const SmmCreator& c) { EXPECT_EQ(c.mode, "MARKET"); }},
        {"empty mode kept", R"({"mode":""})", "", 0, std::nullopt,
         [](const SmmCreator& c) { EXPECT_EQ(c.mode, ""); }},
        {"floor whole", R"({"floor":12})", "", 0, std::nullopt,
         [](const SmmCreator& c) { EXPECT_EQ(c.floor, 12.0); }},
        {"floor negative", R"({"floor":-5})", "", 0, std::nullopt,
         [](const SmmCreator& c) { EXPECT_EQ(c.floor, -5.0); }},
        {"floor as text", R"({"floor":"12"})", "invalid type: string \"12\", expected f64", 13},
        {"places bounds", R"({"places":{"a":7,"b":18446744073709551615}})", "", 0, std::nullopt,
         [](const SmmCreator& c) {
             // The largest 64-bit value is read exactly. One more no longer fits an integer and
             // arrives as a floating-point number, which is why its row expects a type error
             // naming 1.8446744073709552e19, and not an out-of-range integer as with the 32-bit
             // fields.
             EXPECT_EQ(c.places, (PlacesMap{{"a", 7}, {"b", 18446744073709551615u}}));
         }},
        {"places 7.0", R"({"places":{"a":7.0}})",
         "invalid type: floating point `7.0`, expected u64", 18},
        {"places 1e3", R"({"places":{"a":1e3}})",
         "invalid type: floating point `1000.0`, expected u64", 18},
        {"places -1", R"({"places":{"a":-1}})", "invalid value: integer `-1`, expected u64", 17},
        {"places beyond 64 bits", R"({"places":{"a":18446744073709551616}})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64", 35},
        {"places as array", R"({"places":[]})", "invalid type: sequence, expected a map", 10},
        {"key in another case", R"({"TitleRu":"x"})", "", 0, std::nullopt,
         [d](const SmmCreator& c) { EXPECT_EQ(c, d); }},
        {"deep unknown value", R"({"x":[{"a":{"b":[]}}]})", "", 0, std::nullopt,
         [d](const SmmCreator& c) { EXPECT_EQ(c, d); }},
        {"fields twice", R"({"fields":{},"fields":{}})", "duplicate field `fields`", 21, "",
         [](const SmmCreator& c) { EXPECT_TRUE(c.fields.empty()); }},
        {"section repeated inside fields", R"({"fields":{"9":{"a":"1"},"9":{"b":"2"}}})", "", 0,
         std::nullopt,
         [](const SmmCreator& c) {
             // The later section replaces the earlier one whole. The two are not merged, so "a" is
             // gone and just "b" is left.
             EXPECT_EQ(c.fields, (FieldsMap{{"9", {{"b", "2"}}}}));
         }},
        {"empty section kept", R"({"fields":{"9":{}}})", "", 0, std::nullopt,
         [](const SmmCreator& c) {
             // A section without fields keeps its key, which tells it apart from a section that
             // was not given.
             EXPECT_EQ(c.fields, (FieldsMap{{"9", {}}}));
         }},
        {"null section of fields", R"({"fields":{"9":null}})", "invalid type: null, expected a map",
         19},
        {"null inside a section", R"({"fields":{"9":{"a":null}}})",
         "invalid type: null, expected a string", 24},
        {"null places value", R"({"places":{"a":null}})", "invalid type: null, expected u64", 19},
        {"null template", "null", "invalid type: null, expected struct SmmCreator", 4},
        {"eleven by position", R"(["","","","","",0,0,true,{},{},1])", "trailing characters", 32,
         "invalid length 11, expected fewer elements in array"},
    };
    test::expect_reads(cases);
    test::expect_null_refused<SmmCreator>();
}

// Fills the section with values that are hard to write: the largest 64-bit and 32-bit integers,
// quotes, a backslash, a line break, an emoji, and map keys listed out of order. ValuesAsWritten
// spells out how several of these look in compact form, so a change here may need one there.
Smm rich_smm() {
    Smm smm = default_smm_settings();
    smm.enabled = true;
    smm.lots = {{18446744073709551615u, 703, "Подписчики \"TG\"", 12, "Followers", "Telegram",
                 "Подписчики", "подписчиков в Telegram", 4294967295u},
                {1, 0, "", 0, "", "", "", "шт.", 1}};
    smm.balance_alert = 500;
    smm.ask_text = "кавычка \" слэш \\ строка\nконец 🙌";
    // Listed as 92 then 108, but written as 108 then 92: keys are ordered as text, and "1" sorts
    // before "9". The same rule puts "10" ahead of "9" in places.
    smm.creator.fields = {{"92", {{"fields[type]", "x"}}}, {"108", {{"a", ""}}}};
    smm.creator.places = {{"9", 1}, {"10", 0}};
    smm.creator.mode = "markup";
    smm.creator.floor = 12.5;
    return smm;
}

// The two sections complement each other: the default one has an empty list and empty maps, the
// rich one fills them.
TEST(SmmForms, RoundTripsInEveryForm) {
    test::expect_round_trips(default_smm_settings());
    test::expect_round_trips(rich_smm());
}

TEST(SmmForms, ValuesAsWritten) {
    const std::string compact = core::write_record_compact(rich_smm());
    // The comma or brace that ends a fragment is part of the check: without the comma, 500.0 would
    // also match 500.01.
    for (
        const char* fragment : {
            R"("balanceAlert":500.0,)",
            R"("askText":"кавычка \" слэш \\ строка\nконец 🙌",)",
            R"("fields":{"108":{"a":""},"92":{"fields[type]":"x"}},"places":{"10":0,"9":1}})",
            R"({"lotId":18446744073709551615,"nodeId":703,"title":"Подписчики \"TG\"","serviceId":12,)",
            R"("pack":4294967295},)",
            R"("floor":12.5,"markup":100.0,)",
        }) {
        EXPECT_NE(compact.find(fragment), std::string::npos) << fragment;
    }
    // JSON has no form for NaN, so it becomes null, both when the record is written directly and
    // when it first goes through a value.
    Smm odd = default_smm_settings();
    odd.balance_alert = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(core::write_record_compact(odd).find(R"("balanceAlert":null,)"), std::string::npos);
    EXPECT_NE(core::dump_json_compact(core::record_to_value(odd)).find(R"("balanceAlert":null,)"),
              std::string::npos);
}

// The text form starts with enabled and ends with creator, as the members are ordered, while the
// value form sorts its keys. The difference shows in the creator too: titleRu is its first member
// but comes last in its value form.
TEST(SmmForms, KeyOrderOfEachForm) {
    const Smm smm = rich_smm();
    const auto text_keys = test::text_form_keys(core::write_record_pretty(smm));
    ASSERT_EQ(text_keys.size(), 18u);
    EXPECT_EQ(text_keys.front(), "enabled");
    EXPECT_EQ(text_keys.back(), "creator");
    EXPECT_EQ(test::value_form_keys(smm.creator),
              (std::vector<std::string>{"active", "descEn", "descRu", "fields", "floor", "markup",
                                        "mode", "places", "titleEn", "titleRu"}));
    EXPECT_EQ(test::value_form_keys(smm.lots.at(0)),
              (std::vector<std::string>{"category", "label", "lotId", "network", "nodeId", "pack",
                                        "service", "serviceId", "title"}));
    const auto value_keys = test::value_form_keys(smm);
    EXPECT_TRUE(std::is_sorted(value_keys.begin(), value_keys.end()));
    EXPECT_EQ(value_keys.size(), 18u);
}

// A matcher returns the member's position, the same one positional arrays use: enabled is 0, and
// "[true]" sets it; creator is 17, the last of eighteen. Moving a member therefore changes these
// numbers and the meaning of positional documents alike. A key that differs in case matches
// nothing.
TEST(SmmKeys, MatchersCompareWholeKeysExactly) {
    EXPECT_EQ(match_smm_settings_key("enabled"), std::optional<std::size_t>(0));
    EXPECT_EQ(match_smm_settings_key("creator"), std::optional<std::size_t>(17));
    EXPECT_EQ(match_smm_settings_key("Enabled"), std::nullopt);
    EXPECT_EQ(match_smm_lot_key("pack"), std::optional<std::size_t>(8));
    EXPECT_EQ(match_smm_lot_key("serviceid"), std::nullopt);
    EXPECT_EQ(match_smm_creator_key("titleRu"), std::optional<std::size_t>(0));
    EXPECT_EQ(match_smm_creator_key("places"), std::optional<std::size_t>(9));
    EXPECT_EQ(match_smm_creator_key("TitleRu"), std::nullopt);
}

}  // namespace
}  // namespace zl::autopilot
