// The rent section: its golden default, the reading rules of the section, its lot
// bindings and its lot creator, the three written forms, and the extension-hint checks.

#include "autopilot/rent_settings.hpp"
#include "autopilot/rent_settings_json.hpp"
#include "autopilot/settings.hpp"
#include "record_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using test::ReadCase;

// Pins the default section down to the byte. The pretty text is compared with the stored golden
// text, and the compact text with that same pretty text stripped of its layout, so both forms have
// to agree on field order and number spelling.
TEST(RentDefaults, GoldenSectionInBothTextForms) {
    const Rent rent = default_rent_settings();
    const std::string pretty = core::write_record_pretty(rent);
    // Stops the test when the golden text comes back empty, so that a failed lookup is reported by
    // itself and not as a difference across the whole section.
    ASSERT_FALSE(test::golden_section("rent").empty());
    EXPECT_EQ(pretty, test::golden_section("rent"));

    const std::string compact = core::write_record_compact(rent);
    EXPECT_EQ(compact, test::without_layout(pretty));
    // A search with rfind from position 0 can match only at the very start, so the result is 0 for
    // a record that begins with this text and npos otherwise.
    EXPECT_EQ(
        compact.rfind(R"({"enabled":false,"payCurrency":"RUB","lots":[],"warnMinutes":15,)", 0),
        0u);
    // Amounts are doubles and keep a decimal point even when whole, as in 0.0 and 50.0, while
    // warnMinutes above is an integer and is written as plain 15.
    EXPECT_NE(compact.find(R"("balanceAlert":0.0,"pauseOnLow":false,)"), std::string::npos);
    // The last brace closes the record itself, so this also fixes repriceGames as the final field.
    EXPECT_NE(compact.find(R"("repriceMarkup":50.0,"repriceMin":0.0,"repriceGames":{}})"),
              std::string::npos);

    const std::string creator = core::write_record_compact(rent.creator);
    // Empty maps are written as {} and not left out, which keeps the position of the fields after
    // them unchanged.
    EXPECT_EQ(
        creator.rfind(
            R"({"nodeId":89,"gameId":45,"game":"Steam","section":"Аккаунты с играми","fields":{},"places":{},)",
            0),
        0u);
    const std::string tail =
        R"(,"hours":[3,6,12,24],"mode":"market","markup":50.0,"floor":20.0,"active":true})";
    // Takes as many bytes from the end as the tail has, so the record must finish with exactly
    // these fields. A new creator field placed after active fails here.
    EXPECT_EQ(creator.substr(creator.size() - tail.size()), tail);
}

TEST(RentDefaults, TextsAreJoinedLinesAndCarryTheHints) {
    const Rent rent = default_rent_settings();
    // The extension hints are whole lines of the default descriptions.
    const std::string hint_ru(rent_extend_hint_ru);
    const std::string hint_en(rent_extend_hint_en);
    // Sizes are counted in UTF-8 bytes, where a Cyrillic letter takes two, so 139 is not the
    // number of characters in the Russian hint.
    EXPECT_EQ(hint_ru.size(), 139u);
    EXPECT_EQ(hint_en.size(), 84u);
    // The break on each side means that the hint is neither the first nor the last line of the
    // description, and that nothing else shares its line.
    EXPECT_NE(rent.creator.desc_ru.find("\n" + hint_ru + "\n"), std::string::npos);
    EXPECT_NE(rent.creator.desc_en.find("\n" + hint_en + "\n"), std::string::npos);

    // A text of n lines holds n - 1 breaks, so one is added: ten breaks give the 11 lines expected
    // of a description. By this count an empty text is one line.
    const auto lines = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    };
    EXPECT_EQ(lines(rent.creator.desc_ru), 11u);
    EXPECT_EQ(lines(rent.creator.desc_en), 11u);
    EXPECT_EQ(lines(rent.delivery_text), 7u);
    EXPECT_EQ(lines(rent.extend_lot_text), 2u);
    EXPECT_EQ(lines(rent.help_text), 7u);
    for (const std::string* text : {&rent.delivery_text, &rent.extend_lot_text, &rent.help_text,
                                    &rent.creator.desc_ru, &rent.creator.desc_en}) {
        // The lambda above would count a trailing break as one more, empty line, so this check
        // makes the expected counts stand for lines that are really there.
        EXPECT_NE(text->back(), '\n');
    }
    EXPECT_EQ(rent.creator.hours, (std::vector<std::uint32_t>{3, 6, 12, 24}));
}

// Each function returns its candidate unchanged when the description contains the hint of its own
// language byte for byte, and nothing otherwise. Both run on every row, so a description with only
// the Russian hint must also leave the English result empty.
TEST(RentExtendHint, KeepsTheCandidateOnlyWhenTheDescriptionHoldsTheHint) {
    const std::string ru(rent_extend_hint_ru);
    const std::string en(rent_extend_hint_en);
    std::string changed = ru;
    // Replaces the last byte and keeps the length, so a match on all but the end of the hint is
    // still not enough.
    changed.back() = '!';
    // The capital and the small letter both take two bytes in UTF-8, so the text after the prefix
    // stays in place and the first letter's case is the only difference.
    const std::string lower_start =
        "🔁 чтобы продлить" + ru.substr(std::string("🔁 Чтобы продлить").size());
    struct Case {
        const char* name;
        // The last row has no candidate although its description holds both hints: there is
        // nothing to keep, so the result is empty for both languages.
        std::optional<std::string> candidate;
        std::string description;
        bool keep_ru;
        bool keep_en;
    };
    const std::vector<Case> cases = {
        {"exactly the hint", "new", ru, true, false},
        {"inside a description", "new", "line\n" + ru + "\nmore", true, false},
        {"english hint", "new", "a " + en, false, true},
        {"one character changed", "new", changed, false, false},
        {"cut short", "new", ru.substr(0, ru.size() - 1), false, false},
        {"other letter case", "new", lower_start, false, false},
        {"empty description", "new", "", false, false},
        {"absent candidate", std::nullopt, ru + en, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keep_if_extend_hint_ru(c.candidate, c.description),
                  c.keep_ru ? c.candidate : std::nullopt);
        EXPECT_EQ(keep_if_extend_hint_en(c.candidate, c.description),
                  c.keep_en ? c.candidate : std::nullopt);
    }
}

// Reading starts from the default settings and replaces what the JSON supplies. A wrong type, null
// or a number outside the field's range is refused with a message that names what was expected,
// and unknown keys are passed over whatever they hold.
TEST(RentReading, Section) {
    const Rent d = default_rent_settings();
    // An empty error text with column 0 stands for a successful read. Columns count from 1 and
    // point at the last character of the refused value: {"warnMinutes": takes 15 characters, so
    // 15.0 ends at 19. A repeated field is reported at the closing quote of its second name, which
    // for enabled is 16 + 9 = 25.
    const std::vector<ReadCase<Rent>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const Rent& r) { EXPECT_EQ(r, d); }},
        {"empty array", "[]", "", 0, std::nullopt, [d](const Rent& r) { EXPECT_EQ(r, d); }},
        {"only enabled", R"({"enabled":true})", "", 0, std::nullopt,
         [d](const Rent& r) {
             // The wanted record is a copy of the defaults with one change, and the whole records
             // are compared, so a field that lost its default would show up too.
             Rent want = d;
             want.enabled = true;
             EXPECT_EQ(r, want);
         }},
        {"three by position", R"([true,"USD",[]])", "", 0, std::nullopt,
         [d](const Rent& r) {
             // An array fills the fields in their written order. Its three elements go to enabled,
             // payCurrency and lots, and the fields after them keep their defaults.
             Rent want = d;
             want.enabled = true;
             want.pay_currency = "USD";
             EXPECT_EQ(r, want);
         }},
        {"payCurrency of any text", R"({"payCurrency":"EUR"})", "", 0, std::nullopt,
         [](const Rent& r) { EXPECT_EQ(r.pay_currency, "EUR"); }},
        {"null section", "null", "invalid type: null, expected struct Rent", 4},
        {"number section", "15", "invalid type: integer `15`, expected struct Rent", 2},
        {"warnMinutes 15.0", R"({"warnMinutes":15.0})",
         "invalid type: floating point `15.0`, expected u32", 19},
        {"warnMinutes 15.5", R"({"warnMinutes":15.5})",
         "invalid type: floating point `15.5`, expected u32", 19},
        {"warnMinutes 1e1", R"({"warnMinutes":1e1})",
         "invalid type: floating point `10.0`, expected u32", 18},
        {"warnMinutes -1", R"({"warnMinutes":-1})", "invalid value: integer `-1`, expected u32",
         17},
        {"warnMinutes beyond 32 bits", R"({"warnMinutes":4294967296})",
         "invalid value: integer `4294967296`, expected u32", 25},
        {"warnMinutes as digits", R"({"warnMinutes":"15"})",
         "invalid type: string \"15\", expected u32", 19},
        {"stockMin 0 reads", R"({"stockMin":0,"repriceMarkup":-5})", "", 0, std::nullopt,
         [](const Rent& r) {
             // Reading checks types and integer ranges only. A zero stock limit and a negative
             // markup come through as given, without being clamped.
             EXPECT_EQ(r.stock_min, 0u);
             EXPECT_EQ(r.reprice_markup, -5.0);
         }},
        {"balanceAlert whole", R"({"balanceAlert":100})", "", 0, std::nullopt,
         [](const Rent& r) { EXPECT_EQ(r.balance_alert, 100.0); }},
        {"amount as text", R"({"repriceMin":"5"})", "invalid type: string \"5\", expected f64", 17},
        {"empty help text", R"({"helpText":""})", "", 0, std::nullopt,
         [](const Rent& r) { EXPECT_EQ(r.help_text, ""); }},
        {"null help text", R"({"helpText":null})", "invalid type: null, expected a string", 16},
        {"flag as number", R"({"reprice":1})", "invalid type: integer `1`, expected a boolean", 12},
        {"enabled twice", R"({"enabled":true,"enabled":false})", "duplicate field `enabled`", 25,
         "", [](const Rent& r) { EXPECT_FALSE(r.enabled); }},
        {"unknown keys skipped", R"({"x":{"a":[1,{"b":null}]},"Enabled":true,"x":null})", "", 0,
         std::nullopt, [d](const Rent& r) { EXPECT_EQ(r, d); }},
        {"repriceGames read", R"({"repriceGames":{"9":30.5,"123":40}})", "", 0, std::nullopt,
         [](const Rent& r) {
             // The keys are texts and sort as texts, so "123" comes before "9". A whole 40 is
             // accepted for a double.
             EXPECT_EQ(r.reprice_games, (std::map<std::string, double>{{"123", 40}, {"9", 30.5}}));
         }},
        {"repriceGames repeated key", R"({"repriceGames":{"9":1,"9":2}})", "", 0, std::nullopt,
         [](const Rent& r) {
             // Inside a map a repeated key is no error and the later value wins, in contrast to a
             // repeated field of the record itself, as in the "enabled twice" row.
             EXPECT_EQ(r.reprice_games, (std::map<std::string, double>{{"9", 2}}));
         }},
        {"repriceGames value as text", R"({"repriceGames":{"9":"30"}})",
         "invalid type: string \"30\", expected f64", 25},
        {"repriceGames as array", R"({"repriceGames":[]})",
         "invalid type: sequence, expected a map", 16},
        {"lots and creator absent", R"({"enabled":false})", "", 0, std::nullopt,
         [d](const Rent& r) {
             // A missing creator becomes the complete default creator, with its texts and hours,
             // and not an empty record.
             EXPECT_TRUE(r.lots.empty());
             EXPECT_EQ(r.creator, d.creator);
         }},
        {"lots null", R"({"lots":null})", "invalid type: null, expected a sequence", 12},
        {"creator empty", R"({"creator":{}})", "", 0, std::nullopt,
         [d](const Rent& r) { EXPECT_EQ(r.creator, d.creator); }},
        {"creator null", R"({"creator":null})", "invalid type: null, expected struct RentCreator",
         15},
        {"creator with only hours", R"({"creator":{"hours":[1]}})", "", 0, std::nullopt,
         [d](const Rent& r) {
             RentCreator want = d.creator;
             // The given list replaces the default hours and is not appended to them, so the
             // result is {1} and not {3, 6, 12, 24, 1}. The creator's other fields keep their
             // defaults.
             want.hours = {1};
             EXPECT_EQ(r.creator, want);
         }},
    };
    test::expect_reads(cases);
    test::expect_null_refused<Rent>();
}

// An array may be shorter than the record but not longer. The same surplus element gives different
// messages in the two forms: reading from text stops where the extra element begins, while reading
// from a parsed value reports the full length.
TEST(RentReading, ArrayLongerThanTheFieldsFails) {
    const Rent d = default_rent_settings();
    // The second argument is the number of elements added after the record's own fields. With 0
    // the array fits exactly and has to read back as the defaults.
    const std::string fits = test::positional_defaults(d, 0);
    const auto read = core::read_record_text<Rent>(fits);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, d);

    const std::string long_array = test::positional_defaults(d, 1);
    const auto text = core::read_record_text<Rent>(long_array);
    ASSERT_FALSE(text.ok());
    // The surplus element sits just before the closing bracket, so its column is the length of the
    // text minus one.
    EXPECT_EQ(text.error().message(),
              "trailing characters at line 1 column " + std::to_string(long_array.size() - 1));
    const auto value = core::read_record_value<Rent>(core::parse_json_strict(long_array).value());
    ASSERT_FALSE(value.ok());
    // The section has 38 fields, as the key order test below also counts, and one extra element
    // makes 39. A new field in the section raises this number.
    EXPECT_EQ(value.error().message(), "invalid length 39, expected fewer elements in array");
}

// The same reading rules for one lot. Here the default record is an empty RentLot, so absent keys
// give zeros and empty texts. The bounds differ by field: lotId takes the full 64 bits, up to
// 18446744073709551615, while hours stops below 4294967296.
TEST(RentReading, LotBindings) {
    const std::vector<ReadCase<RentLot>> cases = {
        {"empty object", "{}", "", 0, std::nullopt,
         [](const RentLot& lot) { EXPECT_EQ(lot, RentLot{}); }},
        {"unknown key skipped", R"({"lotId":12,"hours":24,"more":[1,{"a":[]}]})", "", 0,
         std::nullopt,
         [](const RentLot& lot) {
             // The unknown key holds an array with an object inside, and all of it has to be
             // skipped as one value for the read to succeed.
             EXPECT_EQ(lot.lot_id, 12u);
             EXPECT_EQ(lot.hours, 24u);
             EXPECT_EQ(lot.title, "");
         }},
        {"by position", R"([1,2,"t",3,"p",24])", "", 0, std::nullopt,
         [](const RentLot& lot) {
             // Fixes the order of the fields for the array form: lotId comes first, title third
             // and hours sixth. Reordering the members of the struct would change what stored
             // arrays mean.
             EXPECT_EQ(lot, (RentLot{1, 2, "t", 3, "p", 24}));
         }},
        {"seven by position", R"([1,2,"t",3,"p",24,0])", "trailing characters", 19,
         "invalid length 7, expected fewer elements in array"},
        {"lotId twice", R"({"lotId":1,"lotId":1})", "duplicate field `lotId`", 18, "",
         [](const RentLot& lot) { EXPECT_EQ(lot.lot_id, 1u); }},
        {"LotId is another key", R"({"LotId":5})", "", 0, std::nullopt,
         [](const RentLot& lot) { EXPECT_EQ(lot.lot_id, 0u); }},
        {"hours 24.0", R"({"hours":24.0})", "invalid type: floating point `24.0`, expected u32",
         13},
        {"hours -1", R"({"hours":-1})", "invalid value: integer `-1`, expected u32", 11},
        {"hours beyond 32 bits", R"({"hours":4294967296})",
         "invalid value: integer `4294967296`, expected u32", 19},
        {"lotId as text", R"({"lotId":"12"})", "invalid type: string \"12\", expected u64", 13},
        {"largest lotId", R"({"lotId":18446744073709551615})", "", 0, std::nullopt,
         [](const RentLot& lot) { EXPECT_EQ(lot.lot_id, 18446744073709551615u); }},
        {"title null", R"({"title":null})", "invalid type: null, expected a string", 13},
        {"string element", R"("lot")", "invalid type: string \"lot\", expected struct RentLot", 5},
    };
    test::expect_reads(cases);
    test::expect_null_refused<RentLot>();
}

// The lot creator's reading rules, including every reading case of the acceptance list.
TEST(RentReading, Creator) {
    const RentCreator d = default_rent_creator();
    const std::vector<ReadCase<RentCreator>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const RentCreator& c) { EXPECT_EQ(c, d); }},
        {"empty array", "[]", "", 0, std::nullopt, [d](const RentCreator& c) { EXPECT_EQ(c, d); }},
        {"three by position", R"([7,8,"Игра"])", "", 0, std::nullopt,
         [d](const RentCreator& c) {
             // In the array form the creator begins with nodeId, gameId and game. The section name
             // and everything after it stay at their defaults.
             RentCreator want = d;
             want.node_id = 7;
             want.game_id = 8;
             want.game = "Игра";
             EXPECT_EQ(c, want);
         }},
        {"only mode", R"({"mode":"auction"})", "", 0, std::nullopt,
         [d](const RentCreator& c) {
             RentCreator want = d;
             // The mode is read as free text, so a word other than the default "market" is
             // accepted at this stage.
             want.mode = "auction";
             EXPECT_EQ(c, want);
         }},
        {"hours kept as given", R"({"hours":[24,3,3,0,900]})", "", 0, std::nullopt,
         [](const RentCreator& c) {
             // Order, repeats, zero and large values survive reading. Nothing is sorted, merged or
             // dropped here, so code that uses the hours cannot count on a tidy list.
             EXPECT_EQ(c.hours, (std::vector<std::uint32_t>{24, 3, 3, 0, 900}));
         }},
        {"hours 3.0", R"({"hours":[3.0]})", "invalid type: floating point `3.0`, expected u32", 13},
        {"markup whole", R"({"markup":50})", "", 0, std::nullopt,
         [](const RentCreator& c) { EXPECT_EQ(c.markup, 50.0); }},
        {"markup with a point", R"({"markup":50.0,"floor":-1.5})", "", 0, std::nullopt,
         [](const RentCreator& c) {
             EXPECT_EQ(c.markup, 50.0);
             EXPECT_EQ(c.floor, -1.5);
         }},
        {"markup as text", R"({"markup":"50"})", "invalid type: string \"50\", expected f64", 14},
        {"markup null", R"({"markup":null})", "invalid type: null, expected f64", 14},
        {"nodeId -1", R"({"nodeId":-1})", "invalid value: integer `-1`, expected u64", 12},
        {"nodeId 1.5", R"({"nodeId":1.5})", "invalid type: floating point `1.5`, expected u64", 13},
        {"nodeId 1e3", R"({"nodeId":1e3})", "invalid type: floating point `1000.0`, expected u64",
         13},
        {"nodeId 0 reads", R"({"nodeId":0})", "", 0, std::nullopt,
         [](const RentCreator& c) { EXPECT_EQ(c.node_id, 0u); }},
        {"fields of texts", R"({"fields":{"89":{"fields[type]":"Аккаунт"}}})", "", 0, std::nullopt,
         [](const RentCreator& c) {
             // The brackets in "fields[type]" are ordinary characters of the key. The outer key
             // "89" leads to an inner map from text to text, and numbers are refused as inner
             // values.
             EXPECT_EQ(c.fields, (FieldsMap{{"89", {{"fields[type]", "Аккаунт"}}}}));
         }},
        {"fields value as number", R"({"fields":{"89":{"a":5}}})",
         "invalid type: integer `5`, expected a string", 22},
        {"fields section as text", R"({"fields":{"12":"x"}})",
         "invalid type: string \"x\", expected a map", 19},
        {"places read", R"({"places":{"123":89}})", "", 0, std::nullopt,
         [](const RentCreator& c) {
             EXPECT_EQ(c.places, (PlacesMap{{"123", 89}}));
         }},
        {"places -1", R"({"places":{"123":-1}})", "invalid value: integer `-1`, expected u64", 19},
        {"repeated keys inside the maps",
         R"({"fields":{"9":{"a":"1","a":"2"},"9":{"b":"3"}},"places":{"5":1,"5":2}})", "", 0,
         std::nullopt,
         [](const RentCreator& c) {
             // The second "9" replaces the whole inner map of the first, and the two are not
             // merged: only {"b":"3"} is left, and the entries under "a" are gone.
             EXPECT_EQ(c.fields, (FieldsMap{{"9", {{"b", "3"}}}}));
             EXPECT_EQ(c.places, (PlacesMap{{"5", 2}}));
         }},
        {"field of the record twice", R"({"places":{},"places":{}})", "duplicate field `places`",
         21, "", [](const RentCreator& c) { EXPECT_TRUE(c.places.empty()); }},
        {"null record", "null", "invalid type: null, expected struct RentCreator", 4},
    };
    test::expect_reads(cases);
    test::expect_null_refused<RentCreator>();

    // The creator has 15 fields, so one surplus element gives the length 16 in the message below.
    const std::string long_array = test::positional_defaults(d, 1);
    const auto value =
        core::read_record_value<RentCreator>(core::parse_json_strict(long_array).value());
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().message(), "invalid length 16, expected fewer elements in array");
    EXPECT_FALSE(core::read_record_text<RentCreator>(long_array).ok());
}

// An error inside one section fails the read of the whole settings text, even though both values
// here are the same. The column counts from the start of that text: 8 characters for {"rent": and
// 16 up to the second name, whose 9 characters end at 33.
TEST(RentReading, RepeatedKeyFailsTheWholeSettingsFile) {
    const auto read = read_settings_from_text(R"({"rent":{"enabled":true,"enabled":true}})");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), "duplicate field `enabled` at line 1 column 33");
}

// A section filled with values that are hard to write and read back, shared by the form tests
// below. Those tests look for its exact texts, so a change here has to be carried over to their
// expectations.
Rent rich_rent() {
    Rent rent = default_rent_settings();
    rent.enabled = true;
    rent.pay_currency = "USD";
    // The first lot has quotes inside its title. The second holds the largest 64-bit and 32-bit
    // numbers next to zeros and empty texts.
    rent.lots = {{1, 2, "Аренда \"Dota\"", 730, "CS2", 3},
                 {18446744073709551615u, 0, "", 0, "", 4294967295u}};
    rent.balance_alert = 5;
    // The sum is not exactly 0.3 in binary floating point but 0.30000000000000004, so a writer
    // that shortened the digits would fail the round trip.
    rent.reprice_min = 0.1 + 0.2;
    // Covers an empty key, a value large enough for exponent form and a negative zero. Since -0.0
    // == 0.0, comparing records cannot see a lost sign; the text checks below can.
    rent.reprice_games = {{"9", 30.5}, {"10", 1e16}, {"", -0.0}};
    // A backslash, a line break, a tab, an emoji outside the 16-bit range and a control byte, each
    // of which tests a different rule of JSON text.
    rent.help_text = "строка\\\nвторая\t🎮\x01";
    rent.delivery_text = "";
    rent.creator.fields = {{"89", {{"fields[type]", "x"}, {"", ""}}}, {"100", {}}};
    rent.creator.places = {{"9", 1}, {"10", 18446744073709551615u}};
    // The default has four hours, so an empty list that was dropped on writing would come back as
    // those four and break the round trip.
    rent.creator.hours = {};
    rent.creator.markup = 2.5e-7;
    return rent;
}

TEST(RentForms, RoundTripsInEveryForm) {
    test::expect_round_trips(default_rent_settings());
    test::expect_round_trips(rich_rent());
    test::expect_round_trips(default_rent_creator());
}

TEST(RentForms, MapsAndTextsAsWritten) {
    const Rent rent = rich_rent();
    const std::string compact = core::write_record_compact(rent);
    // Keys are in text order, so "" comes first and "10" stands before "9". The sign of the zero
    // is kept, and 1e16 is written with an explicit plus.
    EXPECT_NE(compact.find(R"("repriceGames":{"":-0.0,"10":1e+16,"9":30.5}})"), std::string::npos);
    EXPECT_NE(compact.find(R"("places":{"10":18446744073709551615,"9":1})"), std::string::npos);
    EXPECT_NE(compact.find(R"("fields":{"100":{},"89":{"":"","fields[type]":"x"}})"),
              std::string::npos);
    EXPECT_NE(compact.find(R"("helpText":"строка\\\nвторая\t🎮\u0001")"), std::string::npos);
    EXPECT_NE(compact.find(R"("balanceAlert":5.0,)"), std::string::npos);
    EXPECT_NE(compact.find(R"("title":"Аренда \"Dota\"")"), std::string::npos);
    EXPECT_NE(compact.find(R"("hours":[],)"), std::string::npos);

    const std::string pretty = core::write_record_pretty(rent);
    // Ends with the closing brace of the record, which checks the two-space steps and also that no
    // comma follows the last field.
    EXPECT_NE(pretty.find("\n  \"repriceGames\": {\n    \"\": -0.0,\n    \"10\": 1e+16,\n"
                          "    \"9\": 30.5\n  }\n}"),
              std::string::npos);
    EXPECT_NE(pretty.find("\n  \"lots\": [\n    {\n      \"lotId\": 1,\n"), std::string::npos);
    EXPECT_NE(pretty.find("\n    \"hours\": [],\n"), std::string::npos);

    // The value form must give the same numbers as direct writing: the largest 64-bit integer
    // stays exact and does not pass through a double.
    const nlohmann::json value = core::record_to_value(rent);
    EXPECT_EQ(core::dump_json_compact(value.at("repriceGames")),
              R"({"":-0.0,"10":1e+16,"9":30.5})");
    EXPECT_EQ(core::dump_json_compact(value.at("creator").at("places")),
              R"({"10":18446744073709551615,"9":1})");

    Rent odd = default_rent_settings();
    // JSON has no spelling for NaN, so null is written. Null is refused for a number on reading,
    // so such a record does not survive a round trip, which is why it is kept out of rich_rent.
    odd.reprice_min = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(core::write_record_compact(odd).find(R"("repriceMin":null,)"), std::string::npos);
}

// The text forms list keys in the order of the record's fields, the value form in alphabetical
// order. Both must hold 38 keys, so a field missing from either form is noticed.
TEST(RentForms, KeyOrderOfEachForm) {
    const Rent rent = rich_rent();
    const auto text_keys = test::text_form_keys(core::write_record_compact(rent));
    ASSERT_EQ(text_keys.size(), 38u);
    EXPECT_EQ(text_keys.front(), "enabled");
    EXPECT_EQ(text_keys[26], "creator");
    EXPECT_EQ(text_keys.back(), "repriceGames");

    const auto value_keys = test::value_form_keys(rent);
    ASSERT_EQ(value_keys.size(), 38u);
    EXPECT_EQ(value_keys.front(), "autoRefund");
    EXPECT_EQ(value_keys.back(), "warnText");
    EXPECT_TRUE(std::is_sorted(value_keys.begin(), value_keys.end()));

    EXPECT_EQ(
        test::value_form_keys(rent.lots[0]),
        (std::vector<std::string>{"hours", "lotId", "nodeId", "product", "productId", "title"}));
    EXPECT_EQ(test::value_form_keys(rent.creator),
              (std::vector<std::string>{"active", "descEn", "descRu", "fields", "floor", "game",
                                        "gameId", "hours", "markup", "mode", "nodeId", "places",
                                        "section", "titleEn", "titleRu"}));
    const auto creator_text = test::text_form_keys(core::write_record_pretty(rent.creator));
    EXPECT_EQ(creator_text.front(), "nodeId");
    EXPECT_EQ(creator_text.back(), "active");
}

// A matcher returns the zero-based position of a key in the written order, or nothing. Position 37
// is the last of the 38 section keys, and 26 for creator agrees with the key order test above.
// Case, a trailing space or a missing last letter, as in "hour", prevents a match.
TEST(RentKeys, MatchersCompareWholeKeysExactly) {
    EXPECT_EQ(match_rent_settings_key("enabled"), std::optional<std::size_t>(0));
    EXPECT_EQ(match_rent_settings_key("creator"), std::optional<std::size_t>(26));
    EXPECT_EQ(match_rent_settings_key("repriceGames"), std::optional<std::size_t>(37));
    EXPECT_EQ(match_rent_settings_key("RepriceGames"), std::nullopt);
    EXPECT_EQ(match_rent_settings_key("enabled "), std::nullopt);
    EXPECT_EQ(match_rent_settings_key(""), std::nullopt);
    EXPECT_EQ(match_rent_lot_key("hours"), std::optional<std::size_t>(5));
    EXPECT_EQ(match_rent_lot_key("lotid"), std::nullopt);
    EXPECT_EQ(match_rent_creator_key("nodeId"), std::optional<std::size_t>(0));
    EXPECT_EQ(match_rent_creator_key("active"), std::optional<std::size_t>(14));
    EXPECT_EQ(match_rent_creator_key("hour"), std::nullopt);
}

}  // namespace
}  // namespace zl::autopilot
