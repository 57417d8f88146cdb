// The Steam trade section: golden default, reading rules of the section, its lot bindings
// and its lot creator, and the written forms.

#include "autopilot/trade_settings.hpp"
#include "autopilot/settings.hpp"
#include "autopilot/trade_settings_json.hpp"
#include "record_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using test::ReadCase;

// The pretty form is compared with the stored golden text, and the compact form with that same
// text stripped of layout, so a changed default or key order shows up in both.
TEST(TradeDefaults, GoldenSectionInBothTextForms) {
    const Trade trade = default_trade_settings();
    const std::string pretty = core::write_record_pretty(trade);
    // Stops with a clear failure when the golden section is missing, before a comparison against
    // nothing.
    ASSERT_FALSE(test::golden_section("trade").empty());
    EXPECT_EQ(pretty, test::golden_section("trade"));
    const std::string compact = core::write_record_compact(trade);
    EXPECT_EQ(compact, test::without_layout(pretty));
    // rfind with start position 0 can match at the very beginning only, so a result of 0 means the
    // text starts with this prefix.
    EXPECT_EQ(
        compact.rfind(
            R"({"enabled":false,"lots":[],"confirmPartner":true,"expireHours":12,"stockSync":true,"autoRefund":true,"offerMessage":"Zuvelo заказ #{заказ}",)",
            0),
        0u);
}

// The placeholder in braces is part of the stored default and must stay unfilled here.
TEST(TradeDefaults, AskTextEndsWithThePrivacyPage) {
    const std::string ask = default_trade_settings().ask_text;
    const std::string head =
        "Спасибо за покупку! 🎁 Пришлите сюда вашу ссылку на обмен Steam, и я сразу отправлю "
        "{предмет}. Ссылка есть в Steam: Инвентарь → Предложения обмена → «Кто может отправлять "
        "мне предложения обмена?», или на странице ";
    EXPECT_EQ(ask, head + "steamcommunity.com/my/tradeoffers/privacy");
}

TEST(TradeReading, Section) {
    const Trade d = default_trade_settings();
    // A row holds a name, the JSON, the expected error with its position, an error for the
    // parsed-value reader where it differs, and a check of the record read. Positions count
    // characters up to where reading stopped: in the expireHours 12.0 row the key and colon end at
    // 15 and the number at 19. A repeated key shows the split between the readers: the text reader
    // refuses it at the end of the second key, while the value reader accepts it and the last
    // value wins.
    const std::vector<ReadCase<Trade>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const Trade& t) { EXPECT_EQ(t, d); }},
        {"two by position", "[true,[]]", "", 0, std::nullopt,
         [d](const Trade& t) {
             // An array fills fields in declaration order, here enabled and lots. The default list
             // is empty already, so enabled is the one difference.
             Trade want = d;
             want.enabled = true;
             EXPECT_EQ(t, want);
         }},
        {"creator absent", R"({"enabled":false})", "", 0, std::nullopt,
         [d](const Trade& t) { EXPECT_EQ(t.creator, d.creator); }},
        {"creator without active", R"({"creator":{"titleRu":"x"}})", "", 0, std::nullopt,
         [d](const Trade& t) {
             // A partial creator is laid over the default creator; members not given keep their
             // default instead of becoming empty.
             TradeCreator want = d.creator;
             want.title_ru = "x";
             EXPECT_EQ(t.creator, want);
         }},
        {"expireHours 12.0", R"({"expireHours":12.0})",
         "invalid type: floating point `12.0`, expected u32", 19},
        {"expireHours out of the usual range", R"({"expireHours":1000})", "", 0, std::nullopt,
         [](const Trade& t) { EXPECT_EQ(t.expire_hours, 1000u); }},
        {"expireHours 0", R"({"expireHours":0})", "", 0, std::nullopt,
         [](const Trade& t) { EXPECT_EQ(t.expire_hours, 0u); }},
        {"askText null", R"({"askText":null})", "invalid type: null, expected a string", 15},
        {"askText empty", R"({"askText":""})", "", 0, std::nullopt,
         [](const Trade& t) { EXPECT_EQ(t.ask_text, ""); }},
        {"offerMessage without the order", R"({"offerMessage":"Заказ"})", "", 0, std::nullopt,
         [](const Trade& t) { EXPECT_EQ(t.offer_message, "Заказ"); }},
        {"unknown member skipped", R"({"colour":[1,{"a":null}]})", "", 0, std::nullopt,
         [d](const Trade& t) { EXPECT_EQ(t, d); }},
        {"enabled twice", R"({"enabled":false,"enabled":true})", "duplicate field `enabled`", 26,
         "", [](const Trade& t) { EXPECT_TRUE(t.enabled); }},
        {"lot as empty object", R"({"lots":[{}]})", "", 0, std::nullopt,
         [](const Trade& t) { EXPECT_EQ(t.lots, std::vector<TradeLot>{TradeLot{}}); }},
        {"lot with assets", R"({"lots":[{"lotId":7,"assets":["5","5","10"," 7",""]}]})", "", 0,
         std::nullopt,
         [](const Trade& t) {
             // Reading leaves the list as written: repeats, a leading space and an empty id all
             // survive.
             EXPECT_EQ(t.lots.at(0).assets, (std::vector<std::string>{"5", "5", "10", " 7", ""}));
         }},
        {"lot by position", R"({"lots":[[1,1906,"AK-47","AK-47 | Redline","AK","123",["9"]]]})", "",
         0, std::nullopt,
         [](const Trade& t) {
             // The array order is that of the lot's keys in the text form, so moving a field would
             // change the meaning of positional input.
             EXPECT_EQ(t.lots, (std::vector<TradeLot>{
                                   {1, 1906, "AK-47", "AK-47 | Redline", "AK", "123", {"9"}}}));
         }},
        {"lotId as digits", R"({"lots":[{"lotId":"123"}]})",
         "invalid type: string \"123\", expected u64", 23},
        {"lotId -1", R"({"lots":[{"lotId":-1}]})", "invalid value: integer `-1`, expected u64", 20},
        {"classId as number", R"({"lots":[{"classId":123}]})",
         "invalid type: integer `123`, expected a string", 23},
        {"asset as number", R"({"lots":[{"assets":[123]}]})",
         "invalid type: integer `123`, expected a string", 23},
        {"lots not an array", R"({"lots":"none"})",
         "invalid type: string \"none\", expected a sequence", 14},
        {"null section", "null", "invalid type: null, expected struct Trade", 4},
    };
    test::expect_reads(cases);
    test::expect_null_refused<Trade>();
    // Null is refused for a single lot as well as for the whole section; it doesn't stand for
    // defaults.
    test::expect_null_refused<TradeLot>();

    // The second argument is the number of extra elements. The section has 17 fields, so one extra
    // gives the 18 named in the error, while the exact length reads without error.
    const std::string long_array = test::positional_defaults(d, 1);
    EXPECT_TRUE(core::read_record_text<Trade>(test::positional_defaults(d, 0)).ok());
    // The same array goes through the value reader, which knows the full length and can name it.
    // For the text reader just the failure is tested.
    const auto value = core::read_record_value<Trade>(core::parse_json_strict(long_array).value());
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().message(), "invalid length 18, expected fewer elements in array");
    EXPECT_FALSE(core::read_record_text<Trade>(long_array).ok());
}

TEST(TradeReading, Creator) {
    const TradeCreator d = default_trade_creator();
    // Keys are compared with case, so "TitleRu" is skipped as unknown and the default title stays.
    // A repeated key is refused in text even when both values agree. In the row with six elements
    // the text reader stops at position 19, on the element after the fifth, while the value reader
    // reports the length.
    const std::vector<ReadCase<TradeCreator>> cases = {
        {"empty object", "{}", "", 0, std::nullopt,
         [d](const TradeCreator& c) { EXPECT_EQ(c, d); }},
        {"only active off", R"({"active":false})", "", 0, std::nullopt,
         [d](const TradeCreator& c) {
             TradeCreator want = d;
             want.active = false;
             EXPECT_EQ(c, want);
         }},
        {"key in another case", R"({"TitleRu":"x","descen":[{}]})", "", 0, std::nullopt,
         [d](const TradeCreator& c) { EXPECT_EQ(c, d); }},
        {"titleRu null", R"({"titleRu":null})", "invalid type: null, expected a string", 15},
        {"active 1", R"({"active":1})", "invalid type: integer `1`, expected a boolean", 11},
        {"active as text", R"({"active":"true"})",
         "invalid type: string \"true\", expected a boolean", 16},
        {"titleRu twice", R"({"titleRu":"a","titleRu":"a"})", "duplicate field `titleRu`", 24, "",
         [](const TradeCreator& c) { EXPECT_EQ(c.title_ru, "a"); }},
        {"one string by position", R"(["x"])", "", 0, std::nullopt,
         [d](const TradeCreator& c) {
             // One element sets the first field and leaves the other four at their defaults.
             TradeCreator want = d;
             want.title_ru = "x";
             EXPECT_EQ(c, want);
         }},
        {"six by position", R"(["","","","",true,1])", "trailing characters", 19,
         "invalid length 6, expected fewer elements in array"},
        {"number", "5", "invalid type: integer `5`, expected struct TradeCreator", 1},
        {"null", "null", "invalid type: null, expected struct TradeCreator", 4},
    };
    test::expect_reads(cases);
}

// Builds a record of extreme values for the written forms: the largest integers, quotes that need
// escaping, an all-empty lot and empty strings.
Trade rich_trade() {
    Trade trade = default_trade_settings();
    // The id is 2^64 - 1, which a double can't hold exactly, so a detour through floating point
    // would show in the round trip.
    trade.lots = {{18446744073709551615u,
                   1906,
                   "AK-47 \"Redline\"",
                   "AK-47 | Redline (FT)",
                   "AK-47 | Redline",
                   "310776",
                   {"10", "5"}},
                  {0, 0, "", "", "", "", {}}};
    // The largest 32-bit unsigned value, 2^32 - 1.
    trade.expire_hours = 4294967295u;
    // An empty string must come back empty and not turn into the default text.
    trade.confirm_text = "";
    trade.creator = {"", "", "", "", false};
    return trade;
}

TEST(TradeForms, RoundTripsInEveryForm) {
    // The defaults and the extreme record are both needed: a field lost on writing would return as
    // its default and go unnoticed in the first.
    test::expect_round_trips(default_trade_settings());
    test::expect_round_trips(rich_trade());
}

// The text forms keep declaration order, which positional reading relies on too, while the value
// form has its keys sorted.
TEST(TradeForms, KeyOrderOfEachForm) {
    const Trade trade = rich_trade();
    const std::string pretty = core::write_record_pretty(trade);
    const auto text_keys = test::text_form_keys(pretty);
    ASSERT_EQ(text_keys.size(), 17u);
    EXPECT_EQ(text_keys.front(), "enabled");
    EXPECT_EQ(text_keys.back(), "creator");
    // Different values must give the same keys, so no member is left out for being empty, zero or
    // false.
    EXPECT_EQ(test::text_form_keys(core::write_record_compact(default_trade_settings())),
              text_keys);
    EXPECT_EQ(test::text_form_keys(core::write_record_compact(trade.creator)),
              (std::vector<std::string>{"titleRu", "titleEn", "descRu", "descEn", "active"}));
    EXPECT_EQ(test::text_form_keys(core::write_record_compact(trade.lots[0])),
              (std::vector<std::string>{"lotId", "nodeId", "title", "name", "label", "classId",
                                        "assets"}));
    const auto value_keys = test::value_form_keys(trade);
    EXPECT_TRUE(std::is_sorted(value_keys.begin(), value_keys.end()));
    EXPECT_EQ(value_keys.front(), "askText");
    // Two spaces per level put a lot's keys at six and its assets at eight. The bracket is
    // followed directly by a line break because assets is the lot's last key.
    EXPECT_NE(pretty.find("\n      \"assets\": [\n        \"10\",\n        \"5\"\n      ]\n"),
              std::string::npos);
    // An empty list stays on one line, without a break between the brackets.
    EXPECT_NE(pretty.find("\n      \"assets\": []\n"), std::string::npos);
}

// The index is the key's place in declaration order, counted from 0: 16 is the last of 17 section
// keys, 6 the last of 7 lot keys and 4 the last of 5 creator keys. A key in another case gives no
// index.
TEST(TradeKeys, MatchersCompareWholeKeysExactly) {
    EXPECT_EQ(match_trade_settings_key("enabled"), std::optional<std::size_t>(0));
    EXPECT_EQ(match_trade_settings_key("creator"), std::optional<std::size_t>(16));
    EXPECT_EQ(match_trade_lot_key("assets"), std::optional<std::size_t>(6));
    EXPECT_EQ(match_trade_creator_key("active"), std::optional<std::size_t>(4));
    EXPECT_EQ(match_trade_creator_key("Active"), std::nullopt);
}

}  // namespace
}  // namespace zl::autopilot
