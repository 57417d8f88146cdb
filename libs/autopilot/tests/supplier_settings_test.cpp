// The top-up and goods-supplier sections: golden defaults with the lengths of their texts,
// the reading rules of both sections and their lot bindings, and the written forms.

#include "autopilot/supplier_settings.hpp"
#include "autopilot/settings.hpp"
#include "autopilot/supplier_settings_json.hpp"
#include "record_cases.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using test::ReadCase;

// Compares both default sections with their golden texts in pretty form, then checks that the
// compact form is the same text without its layout.
TEST(SupplierDefaults, GoldenSectionsInBothTextForms) {
    const Topup topup = default_topup_settings();
    const std::string topup_pretty = core::write_record_pretty(topup);
    ASSERT_FALSE(test::golden_section("topup").empty());
    EXPECT_EQ(topup_pretty, test::golden_section("topup"));
    const std::string topup_compact = core::write_record_compact(topup);
    EXPECT_EQ(topup_compact, test::without_layout(topup_pretty));
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "starts with". Only the members up to askText are spelled out here; the texts after it are
    // covered by the golden comparison above.
    EXPECT_EQ(
        topup_compact.rfind(
            R"({"enabled":false,"lots":[],"confirmLogin":true,"autoRefund":true,"orderLimit":100.0,"dailyLimit":300.0,"minUsd":1.0,"balanceAlert":10.0,"usdRub":0.0,"lotMarkup":5.0,"priceGuard":true,"askText":)",
            0),
        0u);
    // An empty list stays on one line as [] in the pretty form and is not opened over several
    // lines.
    EXPECT_NE(topup_pretty.find("\n  \"lots\": [],\n"), std::string::npos);

    const Fox fox = default_fox_settings();
    const std::string fox_pretty = core::write_record_pretty(fox);
    ASSERT_FALSE(test::golden_section("fox").empty());
    EXPECT_EQ(fox_pretty, test::golden_section("fox"));
    const std::string fox_compact = core::write_record_compact(fox);
    EXPECT_EQ(fox_compact, test::without_layout(fox_pretty));
    // The whole Fox section is written out, which fixes the order of its eleven members. Whole
    // limits carry a decimal part, such as 3000.0, and the blank line inside howText appears as
    // two escaped line breaks.
    EXPECT_EQ(
        fox_compact,
        R"({"enabled":false,"lots":[],"autoRefund":true,"orderLimit":3000.0,"dailyLimit":15000.0,"balanceAlert":500.0,"minMargin":10.0,"doneText":"Готово ✅ Ваш заказ «{товар}»:","howText":"{инструкция}\n\nЕсли всё получилось, подтвердите, пожалуйста, выполнение заказа.","refundText":"Выдать заказ сейчас не получается, поэтому вернул деньги. Извините за неудобство 🙏","failText":"Автоматически выдать не получилось, я уже разбираюсь и скоро напишу 🙏"})");
}

TEST(SupplierDefaults, TextLengthsAndSharedTexts) {
    const Fox fox = default_fox_settings();
    // These sizes are UTF-8 bytes, not characters. In done_text the 19 Cyrillic letters take 38
    // bytes, the check mark 3, the two angle quotes 4, and the spaces, braces and colon 7, which
    // gives 52.
    EXPECT_EQ(fox.done_text.size(), 52u);
    EXPECT_EQ(fox.how_text.size(), 142u);
    EXPECT_EQ(fox.refund_text.size(), 153u);
    EXPECT_EQ(fox.fail_text.size(), 129u);
    const Topup topup = default_topup_settings();
    // Two texts are the same in both sections, though under different names in the first pair:
    // Fox's refund text equals the top-up's empty text. Editing one section's wording alone breaks
    // these checks.
    EXPECT_EQ(fox.refund_text, topup.empty_text);
    EXPECT_EQ(fox.fail_text, topup.fail_text);
    EXPECT_EQ(topup.code_text,
              "Готово ✅ Ваш код:\n{коды}\n\n{активация}\n\nЕсли всё получилось, подтвердите, "
              "пожалуйста, выполнение заказа.");
    // By default a single order's limit stays below the daily one: 100 against 300 for top-up,
    // 3000 against 15000 for Fox.
    EXPECT_LT(topup.order_limit, topup.daily_limit);
    EXPECT_LT(fox.order_limit, fox.daily_limit);
}

// Runs the table through the readers, then tries an array one element too long, which is generated
// from the defaults because the section has nineteen members.
TEST(SupplierReading, Topup) {
    const Topup d = default_topup_settings();
    // Keys match only in their exact written form. "currency" belongs to a lot and not to this
    // section, "Enabled" differs in case and "lot_markup" is not the written "lotMarkup", so all
    // three are skipped without an error and leave the defaults in place. An empty text, by
    // contrast, is a given value and replaces the default.
    const std::vector<ReadCase<Topup>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const Topup& t) { EXPECT_EQ(t, d); }},
        {"only orderLimit", R"({"orderLimit":250})", "", 0, std::nullopt,
         [d](const Topup& t) {
             Topup want = d;
             want.order_limit = 250;
             EXPECT_EQ(t, want);
         }},
        {"number as text", R"({"orderLimit":"250"})", "invalid type: string \"250\", expected f64",
         19},
        {"flag as text", R"({"priceGuard":"true"})",
         "invalid type: string \"true\", expected a boolean", 20},
        {"text null", R"({"doneText":null})", "invalid type: null, expected a string", 16},
        {"lots null", R"({"lots":null})", "invalid type: null, expected a sequence", 12},
        {"empty text kept", R"({"askText":""})", "", 0, std::nullopt,
         [](const Topup& t) { EXPECT_EQ(t.ask_text, ""); }},
        {"enabled twice", R"({"enabled":true,"enabled":true})", "duplicate field `enabled`", 25, "",
         [](const Topup& t) { EXPECT_TRUE(t.enabled); }},
        {"keys of no field", R"({"currency":"USD","Enabled":true,"lot_markup":9})", "", 0,
         std::nullopt, [d](const Topup& t) { EXPECT_EQ(t, d); }},
        {"numbers as they stand", R"({"minUsd":-1,"dailyLimit":1e300})", "", 0, std::nullopt,
         [](const Topup& t) {
             // Reading checks the type of a number, not its range: a negative minimum and a limit
             // of 1e300 are stored as they stand.
             EXPECT_EQ(t.min_usd, -1.0);
             EXPECT_EQ(t.daily_limit, 1e300);
         }},
        {"two by position", "[true,[]]", "", 0, std::nullopt,
         [d](const Topup& t) {
             // The array stops after two of the members, so only enabled changes; the empty list
             // given for lots equals its default.
             Topup want = d;
             want.enabled = true;
             EXPECT_EQ(t, want);
         }},
        {"section null", "null", "invalid type: null, expected struct Topup", 4},
    };
    test::expect_reads(cases);
    test::expect_null_refused<Topup>();

    // One element beyond the nineteen members makes twenty, the length named in the value reader's
    // message. The array is valid JSON, so the strict parse succeeds and the refusal comes from
    // reading the record.
    const std::string long_array = test::positional_defaults(d, 1);
    const auto value = core::read_record_value<Topup>(core::parse_json_strict(long_array).value());
    // Has to hold before error() is asked for its message on the next line.
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().message(), "invalid length 20, expected fewer elements in array");
    // The text reader must refuse the same array, but here only the refusal is checked, not its
    // message or column.
    EXPECT_FALSE(core::read_record_text<Topup>(long_array).ok());
}

TEST(SupplierReading, TopupLots) {
    using Lots = std::vector<TopupLot>;
    // A default lot is not blank: its kind is "login", its currency "RUB" and its serviceId 1.
    // Expected lots therefore start from this record.
    const TopupLot d = build_default_topup_lot();
    // The list is read by itself, so columns count from its opening bracket. A lot has seven
    // members, so an eighth element fails: the text reader points at that element, column 30,
    // while the value reader names the length 8. A null element is refused and does not become a
    // default lot.
    const std::vector<ReadCase<Lots>> cases = {
        {"empty list", "[]", "", 0, std::nullopt, [](const Lots& l) { EXPECT_TRUE(l.empty()); }},
        {"empty object and empty array", "[{},[]]", "", 0, std::nullopt,
         [d](const Lots& l) {
             // An empty object and an empty array mean the same thing, a lot with every member at
             // its default.
             EXPECT_EQ(l, (Lots{d, d}));
         }},
        {"id and title by position", R"([[5,"Пополнение"]])", "", 0, std::nullopt,
         [d](const Lots& l) {
             // Two elements set lotId and title, the first two members in written order; the other
             // five stay at their defaults.
             TopupLot want = d;
             want.lot_id = 5;
             want.title = "Пополнение";
             EXPECT_EQ(l, Lots{want});
         }},
        {"eight by position", R"([[5,"","login","RUB",1,"","",0]])", "trailing characters", 30,
         "invalid length 8, expected fewer elements in array"},
        {"key in another case", R"([{"Kind":"code","x":{"y":[[]]}}])", "", 0, std::nullopt,
         [d](const Lots& l) { EXPECT_EQ(l, Lots{d}); }},
        {"id as digits", R"([{"serviceId":"5"}])", "invalid type: string \"5\", expected u64", 17},
        {"id 5.0", R"([{"lotId":5.0}])", "invalid type: floating point `5.0`, expected u64", 13},
        {"id -1", R"([{"serviceId":-1}])", "invalid value: integer `-1`, expected u64", 16},
        {"id 0 and any kind", R"([{"serviceId":0,"kind":"gift"}])", "", 0, std::nullopt,
         [](const Lots& l) {
             // An explicit 0 is kept and not replaced by the default service 1, and a kind is
             // stored as any text. The reader does not look for repeated lots either, as the next
             // case shows with two entries for lot 3.
             EXPECT_EQ(l.at(0).service_id, 0u);
             EXPECT_EQ(l.at(0).kind, "gift");
         }},
        {"same lot twice", R"([{"lotId":3},{"lotId":3}])", "", 0, std::nullopt,
         [](const Lots& l) { EXPECT_EQ(l.size(), 2u); }},
        {"kind twice", R"([{"kind":"code","kind":"code"}])", "duplicate field `kind`", 22, "",
         [](const Lots& l) { EXPECT_EQ(l.at(0).kind, "code"); }},
        {"null list", "null", "invalid type: null, expected a sequence", 4},
        {"null element", "[null]", "invalid type: null, expected struct TopupLot", 5},
    };
    test::expect_reads(cases);
    test::expect_null_refused<TopupLot>();
}

// Applies the same reading rules to the Fox section, which has eleven members, so a positional
// array fails at its twelfth element.
TEST(SupplierReading, Fox) {
    const Fox d = default_fox_settings();
    const std::vector<ReadCase<Fox>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const Fox& f) { EXPECT_EQ(f, d); }},
        {"only enabled", R"({"enabled":true})", "", 0, std::nullopt,
         [d](const Fox& f) {
             // Only the flag differs from the defaults; the empty lot list, the limits and the
             // texts stay.
             Fox want = d;
             want.enabled = true;
             EXPECT_EQ(f, want);
         }},
        {"key in another case", R"({"Enabled":true})", "", 0, std::nullopt,
         [d](const Fox& f) { EXPECT_EQ(f, d); }},
        {"keys of no field", R"({"a":null,"b":3,"c":{"d":[{}]}})", "", 0, std::nullopt,
         [d](const Fox& f) { EXPECT_EQ(f, d); }},
        {"orderLimit forms", R"({"orderLimit":3e3,"dailyLimit":3000.0,"balanceAlert":-5})", "", 0,
         std::nullopt,
         [](const Fox& f) {
             // Exponent, decimal and whole notation all end up as doubles, so 3e3 and 3000.0 give
             // the same limit, and -5 is accepted. The same digits in quotes are refused, at
             // column 20 where the string ends.
             EXPECT_EQ(f.order_limit, 3000.0);
             EXPECT_EQ(f.daily_limit, 3000.0);
             EXPECT_EQ(f.balance_alert, -5.0);
         }},
        {"orderLimit as digits", R"({"orderLimit":"3000"})",
         "invalid type: string \"3000\", expected f64", 20},
        {"enabled 1", R"({"enabled":1})", "invalid type: integer `1`, expected a boolean", 12},
        {"lots empty", R"({"lots":[]})", "", 0, std::nullopt,
         [](const Fox& f) { EXPECT_TRUE(f.lots.empty()); }},
        {"enabled twice", R"({"enabled":true,"enabled":true})", "duplicate field `enabled`", 25, "",
         [](const Fox& f) { EXPECT_TRUE(f.enabled); }},
        {"enabled by position", "[true]", "", 0, std::nullopt,
         [d](const Fox& f) {
             // One element sets the first member, enabled, and the array may end there.
             Fox want = d;
             want.enabled = true;
             EXPECT_EQ(f, want);
         }},
        {"twelve by position", R"([true,[],true,0,0,0,0,"","","","",1])", "trailing characters", 35,
         "invalid length 12, expected fewer elements in array"},
        {"section as text", R"("fox")", "invalid type: string \"fox\", expected struct Fox", 5},
    };
    test::expect_reads(cases);
    test::expect_null_refused<Fox>();
}

TEST(SupplierReading, FoxLots) {
    using Lots = std::vector<FoxLot>;
    // Duplicates are reported only for known keys: a second lotId stops the text reader at column
    // 19, while a repeated unknown key is skipped both times. A list that is an object fails at
    // column 0, before its brace is read, and a number fails at column 1, after it. One bad entry
    // fails the whole list: in "first bad entry" the third of four gives the error, at column 15.
    const std::vector<ReadCase<Lots>> cases = {
        {"empty object and empty array", "[{},[]]", "", 0, std::nullopt,
         [](const Lots& l) {
             // Unlike a top-up lot, a Fox lot has plain empty defaults, so a value-initialised
             // FoxLot is the expected record.
             EXPECT_EQ(l, (Lots{FoxLot{}, FoxLot{}}));
         }},
        {"only lotId", R"([{"lotId":4}])", "", 0, std::nullopt,
         [](const Lots& l) {
             // Spelled out in full, which also shows the defaults of the other members: empty
             // texts, product id 0 and sale 0.0.
             EXPECT_EQ(l, (Lots{FoxLot{4, "", 0, "", "", 0.0}}));
         }},
        {"key in another case", R"([{"LotId":4,"x":null}])", "", 0, std::nullopt,
         [](const Lots& l) { EXPECT_EQ(l, Lots{FoxLot{}}); }},
        {"lotId twice", R"([{"lotId":4,"lotId":4}])", "duplicate field `lotId`", 19, "",
         [](const Lots& l) { EXPECT_EQ(l.at(0).lot_id, 4u); }},
        {"unknown key twice", R"([{"x":1,"x":2}])", "", 0, std::nullopt,
         [](const Lots& l) { EXPECT_EQ(l, Lots{FoxLot{}}); }},
        {"lotId as digits", R"([{"lotId":"5"}])", "invalid type: string \"5\", expected u64", 13},
        {"lotId 5.0", R"([{"lotId":5.0}])", "invalid type: floating point `5.0`, expected u64", 13},
        {"lotId -1", R"([{"lotId":-1}])", "invalid value: integer `-1`, expected u64", 12},
        {"largest lotId", R"([{"lotId":18446744073709551615}])", "", 0, std::nullopt,
         [](const Lots& l) { EXPECT_EQ(l.at(0).lot_id, 18446744073709551615u); }},
        {"sale whole", R"([{"sale":150}])", "", 0, std::nullopt,
         [](const Lots& l) { EXPECT_EQ(l.at(0).sale, 150.0); }},
        {"sale null", R"([{"sale":null}])", "invalid type: null, expected f64", 13},
        {"three by position", R"([[1,"Лот",2]])", "", 0, std::nullopt,
         [](const Lots& l) {
             // The third element goes to the product id, so the order is lotId, title, productId.
             // The three members after it keep their defaults.
             EXPECT_EQ(l, (Lots{FoxLot{1, "Лот", 2, "", "", 0.0}}));
         }},
        {"seven by position", R"([[1,"",2,"","",0.5,0]])", "trailing characters", 20,
         "invalid length 7, expected fewer elements in array"},
        {"lots as object", "{}", "invalid type: map, expected a sequence", 0},
        {"lots as number", "5", "invalid type: integer `5`, expected a sequence", 1},
        {"string entry", R"(["lot"])", "invalid type: string \"lot\", expected struct FoxLot", 6},
        {"first bad entry", R"([{},{},{"how":5},{}])",
         "invalid type: integer `5`, expected a string", 15},
    };
    test::expect_reads(cases);
    test::expect_null_refused<FoxLot>();
}

// Round-trips the default and the filled sections, then looks for exact fragments in the written
// text, since a round trip alone would not show how a number or an escape is spelled.
TEST(SupplierForms, RoundTripsAndValuesAsWritten) {
    Topup topup = default_topup_settings();
    // The first lot carries the largest 64-bit id, quotes in its title and a line break in its
    // activation text; the second is a default lot, so both a filled and an untouched entry are
    // written.
    topup.lots = {{18446744073709551615u, "Steam \"RU\"", "code", "USD", 2, "Ключ", "Шаг 1\nШаг 2"},
                  build_default_topup_lot()};
    // This value and min_usd below are of a size that the writer puts in exponent form, 1e+16 and
    // 2.5e-7, while 5.5 stays in plain decimals.
    topup.order_limit = 1e16;
    topup.lot_markup = 5.5;
    topup.min_usd = 2.5e-7;
    test::expect_round_trips(default_topup_settings());
    test::expect_round_trips(topup);

    Fox fox = default_fox_settings();
    fox.lots = {{1, "Лот", 2, "Товар", "", 150}, {3, "", 4, "", "Инструкция", 99.99}};
    test::expect_round_trips(default_fox_settings());
    test::expect_round_trips(fox);

    const std::string compact = core::write_record_compact(topup);
    // The fragments are raw strings, so a backslash in them is a character of the written JSON:
    // the quotes and the line break must come out escaped. The last fragment ends with the closing
    // bracket, which shows the default lot written in full as the final entry.
    for (
        const char* fragment : {
            R"("orderLimit":1e+16,)",
            R"("minUsd":2.5e-7,)",
            R"("lotMarkup":5.5,)",
            R"({"lotId":18446744073709551615,"title":"Steam \"RU\"","kind":"code","currency":"USD","serviceId":2,"product":"Ключ","activation":"Шаг 1\nШаг 2"},)",
            R"({"lotId":0,"title":"","kind":"login","currency":"RUB","serviceId":1,"product":"","activation":""}])",
        }) {
        EXPECT_NE(compact.find(fragment), std::string::npos) << fragment;
    }
    const std::string pretty = core::write_record_pretty(fox);
    // Nesting adds two spaces a level: the section's members stand at two, the lots at four and a
    // lot's members at six.
    EXPECT_NE(
        pretty.find("\n  \"lots\": [\n    {\n      \"lotId\": 1,\n      \"title\": \"Лот\",\n"),
        std::string::npos);
    // The sale price closes an entry, so no comma follows the number. After the first lot comes a
    // comma and another entry; after the second, the list closes and autoRefund follows.
    EXPECT_NE(pretty.find("\n      \"sale\": 150.0\n    },\n    {\n"), std::string::npos);
    EXPECT_NE(pretty.find("\n      \"sale\": 99.99\n    }\n  ],\n  \"autoRefund\""),
              std::string::npos);

    // A binding read without kind, currency or service is written back with their defaults.
    const auto read = core::read_record_text<Topup>(R"({"lots":[{"lotId":8}]})");
    // The record is dereferenced below, so a failed read has to end the test here.
    ASSERT_TRUE(read.ok());
    EXPECT_NE(core::write_record_compact(*read).find(
                  R"({"lotId":8,"title":"","kind":"login","currency":"RUB","serviceId":1,)"),
              std::string::npos);

    // JSON has no infinity, so the writer puts null in place of the number. This record is only
    // written, not read back, since the reader refuses null where it expects an f64.
    FoxLot odd;
    odd.sale = std::numeric_limits<double>::infinity();
    EXPECT_NE(core::write_record_compact(odd).find(R"("sale":null})"), std::string::npos);
    // The value form lists keys alphabetically and not in written order; "product" comes before
    // "productId" because the shorter key is its prefix.
    EXPECT_EQ(test::value_form_keys(fox.lots[0]),
              (std::vector<std::string>{"how", "lotId", "product", "productId", "sale", "title"}));
}

// Writes the complete default settings and checks where the two supplier sections stand among the
// top-level members and how the file closes.
TEST(SupplierForms, FoxIsTheLastMemberOfTheSettingsFile) {
    const std::string file = write_settings_pretty(default_settings());
    const auto keys = test::text_form_keys(file);
    // The count must hold before keys 14 and 15 are indexed; sixteen members make 15 the last
    // index.
    ASSERT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys[14], "topup");
    EXPECT_EQ(keys[15], "fox");
    // Inside the file the section sits one level deeper, so failText is indented by four spaces
    // and the section's brace by two. The text is inserted without escaping, which works because
    // it has no quote, backslash or line break. The file ends at its closing brace, with no
    // newline after it.
    const std::string ending =
        "\n    \"failText\": \"" + default_fox_settings().fail_text + "\"\n  }\n}";
    // Without this check a file shorter than the ending would make the unsigned subtraction below
    // wrap to a huge position, and substr would throw.
    ASSERT_GE(file.size(), ending.size());
    EXPECT_EQ(file.substr(file.size() - ending.size()), ending);
}

// The indexes are zero-based places in the written order, so they also reflect the member counts:
// failText is 18 of nineteen in top-up but 10 of eleven in Fox, while activation and sale are the
// last of seven and six. Adding or moving a member means updating them. Keys in another case or in
// the underscore spelling match nothing.
TEST(SupplierKeys, MatchersCompareWholeKeysExactly) {
    EXPECT_EQ(match_topup_settings_key("enabled"), std::optional<std::size_t>(0));
    EXPECT_EQ(match_topup_settings_key("failText"), std::optional<std::size_t>(18));
    EXPECT_EQ(match_topup_settings_key("lot_markup"), std::nullopt);
    EXPECT_EQ(match_topup_lot_key("activation"), std::optional<std::size_t>(6));
    EXPECT_EQ(match_topup_lot_key("Kind"), std::nullopt);
    EXPECT_EQ(match_fox_settings_key("minMargin"), std::optional<std::size_t>(6));
    EXPECT_EQ(match_fox_settings_key("failText"), std::optional<std::size_t>(10));
    EXPECT_EQ(match_fox_lot_key("sale"), std::optional<std::size_t>(5));
    EXPECT_EQ(match_fox_lot_key("LotId"), std::nullopt);
}

}  // namespace
}  // namespace zl::autopilot
