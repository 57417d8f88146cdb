// The Steam accounts section: golden default with the lengths of its texts, reading rules
// of the section and its section entries, and the written forms.

#include "autopilot/steam_settings.hpp"
#include "autopilot/steam_settings_json.hpp"
#include "record_cases.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using test::ReadCase;

// Checks the default record from three sides: against the stored golden text, against a compact
// literal that fixes member order and values, and by text length. A change to a default text has
// to be carried into the golden section and the numbers below as well.
TEST(SteamDefaults, GoldenSectionAndTextLengths) {
    const Steam steam = build_default_steam_settings();
    const std::string pretty = core::write_record_pretty(steam);
    // An empty golden text stops the test here, before anything is compared with it.
    ASSERT_FALSE(test::golden_section("steam").empty());
    EXPECT_EQ(pretty, test::golden_section("steam"));
    const std::string compact = core::write_record_compact(steam);
    EXPECT_EQ(compact, test::without_layout(pretty));
    // The three texts are spliced in exactly as held in memory, without JSON escaping. The
    // comparison therefore holds only while none of them contains a quote, a backslash or a line
    // break.
    EXPECT_EQ(compact,
              R"({"enabled":false,"delivery":")" + steam.delivery + R"(","paymentRu":")" +
                  steam.payment_ru + R"(","paymentEn":")" + steam.payment_en +
                  R"(","deactivateAfterSale":true,"skipKnown":true,"currency":"","sections":[]})");

    // Lengths are pinned both in Unicode scalars and in UTF-8 bytes. The delivery text has 56
    // Cyrillic letters of two bytes each, so its 92 scalars take 92 + 56 = 148 bytes.
    EXPECT_EQ(test::scalar_count(steam.delivery), 92u);
    EXPECT_EQ(steam.delivery.size(), 148u);
    EXPECT_EQ(test::scalar_count(steam.payment_ru), 91u);
    EXPECT_EQ(steam.payment_ru.size(), 159u);
    EXPECT_EQ(test::scalar_count(steam.payment_en), 119u);
    EXPECT_EQ(steam.delivery,
              "Логин Steam: {логин} | Пароль: {пароль}[ | Почта: {почта} | Пароль от почты: "
              "{пароль_почты}]");
}

TEST(SteamReading, Section) {
    const Steam d = build_default_steam_settings();
    // Each case gives a name, the JSON, the expected error of the text reader with its column,
    // then the error of the value reader where it differs, and a check of the record. An empty
    // error means the read succeeds. In the repeated-key case the text reader fails at column 25,
    // the end of the second key, while the value reader succeeds, because a parsed tree holds one
    // member per key.
    const std::vector<ReadCase<Steam>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const Steam& s) { EXPECT_EQ(s, d); }},
        {"only enabled", R"({"enabled":true})", "", 0, std::nullopt,
         [d](const Steam& s) {
             // Members left out of the JSON keep the section's defaults, so the expected record is
             // the default with one flag changed.
             Steam want = d;
             want.enabled = true;
             EXPECT_EQ(s, want);
         }},
        {"extra members of any type", R"({"a":5,"b":{"c":[]},"d":null})", "", 0, std::nullopt,
         [d](const Steam& s) { EXPECT_EQ(s, d); }},
        {"capital key skipped", R"({"Enabled":true})", "", 0, std::nullopt,
         [d](const Steam& s) { EXPECT_EQ(s, d); }},
        {"currency null", R"({"currency":null})", "invalid type: null, expected a string", 16},
        {"skipKnown as text", R"({"skipKnown":"false"})",
         "invalid type: string \"false\", expected a boolean", 20},
        {"delivery as number", R"({"delivery":5})", "invalid type: integer `5`, expected a string",
         13},
        {"sections null", R"({"sections":null})", "invalid type: null, expected a sequence", 16},
        {"sections as object", R"({"sections":{}})", "invalid type: map, expected a sequence", 12},
        {"enabled twice", R"({"enabled":true,"enabled":true})", "duplicate field `enabled`", 25, "",
         [](const Steam& s) { EXPECT_TRUE(s.enabled); }},
        {"enabled by position", "[true]", "", 0, std::nullopt,
         [d](const Steam& s) {
             // A section may also be an array in member order. A short one is accepted and the
             // rest stay at their defaults, but a ninth element is refused, since the section has
             // eight members.
             Steam want = d;
             want.enabled = true;
             EXPECT_EQ(s, want);
         }},
        {"nine by position", R"([true,"","","",true,true,"",[],0])", "trailing characters", 32,
         "invalid length 9, expected fewer elements in array"},
        {"section null", "null", "invalid type: null, expected struct Steam", 4},
        {"section as text", R"("steam")", "invalid type: string \"steam\", expected struct Steam",
         7},
    };
    test::expect_reads(cases);
    test::expect_null_refused<Steam>();
}

// Reads the list of entries by itself, so columns count from the list's own opening bracket. In
// [{"nodeId":-1}] the bad number ends at column 13, and that is the column reported.
TEST(SteamReading, SectionEntries) {
    using Entries = std::vector<SteamSection>;
    // The u64 ids take whole numbers only: 89.0 and 1e2 are both refused as floating point, the
    // latter shown as 100.0. A wrong scalar is reported at its last character, but a wrong
    // container just before its opening bracket, which is why "fields as array" gives 11 and not
    // 12.
    const std::vector<ReadCase<Entries>> cases = {
        {"empty list", "[]", "", 0, std::nullopt, [](const Entries& e) { EXPECT_TRUE(e.empty()); }},
        {"empty entry", "[{}]", "", 0, std::nullopt,
         [](const Entries& e) { EXPECT_EQ(e, Entries{SteamSection{}}); }},
        {"largest nodeId", R"([{"nodeId":18446744073709551615}])", "", 0, std::nullopt,
         [](const Entries& e) { EXPECT_EQ(e.at(0).node_id, 18446744073709551615u); }},
        {"nodeId -1", R"([{"nodeId":-1}])", "invalid value: integer `-1`, expected u64", 13},
        {"nodeId 89.0", R"([{"nodeId":89.0}])", "invalid type: floating point `89.0`, expected u64",
         15},
        {"nodeId 1e2", R"([{"nodeId":1e2}])", "invalid type: floating point `100.0`, expected u64",
         14},
        {"nodeId as digits", R"([{"nodeId":"89"}])", "invalid type: string \"89\", expected u64",
         15},
        {"price whole and negative", R"([{"price":150},{"price":-5}])", "", 0, std::nullopt,
         [](const Entries& e) {
             // The reverse mix of number types is allowed: a whole number is accepted for a price
             // and stored as a double, and a negative one is not rejected by the reader.
             EXPECT_EQ(e.at(0).price, 150.0);
             EXPECT_EQ(e.at(1).price, -5.0);
         }},
        {"price as digits", R"([{"price":"150"}])", "invalid type: string \"150\", expected f64",
         15},
        {"price null", R"([{"price":null}])", "invalid type: null, expected f64", 14},
        {"fields value as number", R"([{"fields":{"fields[type]":1}}])",
         "invalid type: integer `1`, expected a string", 28},
        {"fields as array", R"([{"fields":[]}])", "invalid type: sequence, expected a map", 11},
        {"fields empty", R"([{"fields":{}}])", "", 0, std::nullopt,
         [](const Entries& e) { EXPECT_TRUE(e.at(0).fields.empty()); }},
        {"fields key repeated", R"([{"fields":{"a":"1","a":"2"}}])", "", 0, std::nullopt,
         [](const Entries& e) {
             // Keys inside the fields map are data and not record members, so a repeat is no error
             // and the last value wins. Repeating the "fields" member itself is still a duplicate
             // field for the text reader.
             EXPECT_EQ(e.at(0).fields, (std::map<std::string, std::string>{{"a", "2"}}));
         }},
        {"fields given twice", R"([{"fields":{},"fields":{}}])", "duplicate field `fields`", 22, "",
         [](const Entries& e) { EXPECT_TRUE(e.at(0).fields.empty()); }},
        {"other keys skipped", R"([{"title":{"a":[]},"NodeId":5}])", "", 0, std::nullopt,
         [](const Entries& e) { EXPECT_EQ(e, Entries{SteamSection{}}); }},
        {"four by position", R"([[89,45,"Steam","Аккаунты с играми"]])", "", 0, std::nullopt,
         [](const Entries& e) {
             // Four elements fill the first four members in written order; titles, price and
             // fields keep the values of a default entry.
             SteamSection want;
             want.node_id = 89;
             want.game_id = 45;
             want.game = "Steam";
             want.name = "Аккаунты с играми";
             EXPECT_EQ(e, Entries{want});
         }},
        {"nine by position", R"([[0,0,"","","","",0,{},1]])", "trailing characters", 24,
         "invalid length 9, expected fewer elements in array"},
        {"number entry", "[5]", "invalid type: integer `5`, expected struct SteamSection", 2},
    };
    test::expect_reads(cases);
    test::expect_null_refused<SteamSection>();
}

// Builds a section that strays from the defaults where writing could lose something: an emptied
// text, non-ASCII characters, a fractional and a whole price, the largest 64-bit id, and both a
// filled and an empty fields map.
Steam rich_steam() {
    Steam steam = build_default_steam_settings();
    steam.currency = "₽";
    steam.payment_en = "";
    // The entries are filled by position, so these values depend on the order in which
    // SteamSection declares its members: nodeId, gameId, game, name, titleRu, titleEn, price,
    // fields.
    steam.sections = {{89,
                       45,
                       "Steam",
                       "Аккаунты с играми",
                       "[{игра} | ]Аккаунт Steam",
                       "",
                       0.01,
                       {{"fields[type]", "Аккаунт"}, {"fields[region]", "RU"}}},
                      {18446744073709551615u, 0, "", "", "", "", 150, {}}};
    return steam;
}

TEST(SteamForms, RoundTripsAndOrders) {
    test::expect_round_trips(build_default_steam_settings());
    test::expect_round_trips(rich_steam());

    const Steam steam = rich_steam();
    // The two forms order their keys differently: the value form lists them alphabetically, while
    // the written text keeps the record's own member order.
    EXPECT_EQ(test::value_form_keys(steam),
              (std::vector<std::string>{"currency", "deactivateAfterSale", "delivery", "enabled",
                                        "paymentEn", "paymentRu", "sections", "skipKnown"}));
    EXPECT_EQ(test::text_form_keys(core::write_record_compact(steam.sections[0])),
              (std::vector<std::string>{"nodeId", "gameId", "game", "name", "titleRu", "titleEn",
                                        "price", "fields"}));
    const std::string compact = core::write_record_compact(steam);
    // The fields map is sorted by key, so region comes out before type although rich_steam() lists
    // type first.
    EXPECT_NE(
        compact.find(R"("price":0.01,"fields":{"fields[region]":"RU","fields[type]":"Аккаунт"}})"),
        std::string::npos);
    // A whole double is written with a decimal part, 150 as 150.0. The closing brackets in the
    // fragment also show that this entry ends the list and that the list ends the section.
    EXPECT_NE(compact.find(R"("price":150.0,"fields":{}}]})"), std::string::npos);
}

// The matchers turn a key into its zero-based place in the written order, so 7 is the last of
// eight members. Inserting or moving a member shifts these numbers. A key differing only in case,
// or one that is merely the start of real keys such as "title", gives nullopt.
TEST(SteamKeys, MatchersCompareWholeKeysExactly) {
    EXPECT_EQ(match_steam_settings_key("enabled"), std::optional<std::size_t>(0));
    EXPECT_EQ(match_steam_settings_key("sections"), std::optional<std::size_t>(7));
    EXPECT_EQ(match_steam_settings_key("Enabled"), std::nullopt);
    EXPECT_EQ(match_steam_section_key("fields"), std::optional<std::size_t>(7));
    EXPECT_EQ(match_steam_section_key("title"), std::nullopt);
}

}  // namespace
}  // namespace zl::autopilot
