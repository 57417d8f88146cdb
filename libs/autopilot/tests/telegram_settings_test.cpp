// The telegram section with its gifts subsection: golden defaults, the reading rules of
// the section, the subsection, the lot bindings and the enumerations, the written forms.

#include "autopilot/telegram_settings.hpp"
#include "autopilot/settings.hpp"
#include "autopilot/telegram_settings_json.hpp"
#include "record_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using test::ReadCase;

TEST(TelegramDefaults, GoldenSectionInBothTextForms) {
    const Telegram telegram = default_telegram_settings();
    const std::string pretty = core::write_record_pretty(telegram);
    // An empty golden text stops the test here, before the comparison with it.
    ASSERT_FALSE(test::golden_section("telegram").empty());
    EXPECT_EQ(pretty, test::golden_section("telegram"));

    // The two forms may differ only in layout: taking the line breaks and indentation out of the
    // pretty text has to give the compact one.
    const std::string compact = core::write_record_compact(telegram);
    EXPECT_EQ(compact, test::without_layout(pretty));
    // A reverse search that starts at position 0 can match only there, so this is a test for a
    // prefix. It fixes `gifts` as the first key of the section and `enabled` as the first key
    // inside it.
    EXPECT_EQ(compact.rfind(R"({"gifts":{"enabled":false,"lots":[],"nfts":[],"starRub":1.25,)", 0),
              0u);
    // Floating point fields keep their point even when whole, as in 30.0 and 0.0, while the
    // integer `tonRubAt` is written as a bare 0.
    EXPECT_NE(compact.find(R"("orderLimit":30.0,"dailyLimit":150.0,"tonRub":0.0,"tonRubAt":0,)"),
              std::string::npos);
    // An absent price mode is still written, as null, so the key is present in the text of a
    // default section.
    EXPECT_NE(compact.find(R"("priceGuard":true,"priceMode":null,"margin":1.0,)"),
              std::string::npos);
    EXPECT_NE(compact.find(R"("lowBalance":500,)"), std::string::npos);
}

TEST(TelegramDefaults, SharedAndPlainTexts) {
    const Settings d = default_settings();
    // No brace of either kind may occur in the default paid text, so it has no placeholder to fill
    // in.
    EXPECT_EQ(d.telegram.paid_text.find_first_of("{}"), std::string::npos);
    // These defaults are meant to be equal across sections; changing the wording in one place
    // alone breaks the test.
    EXPECT_EQ(d.telegram.missing_text, d.telegram.gifts.missing_text);
    EXPECT_EQ(d.telegram.fail_text, d.topup.fail_text);
    EXPECT_EQ(d.telegram.fail_text, d.fox.fail_text);
    // No price mode is a state of its own, different from `PriceMode::Off`, which has to be given
    // by name.
    EXPECT_FALSE(d.telegram.price_mode.has_value());
    EXPECT_TRUE(d.telegram.gifts.note.empty());
}

// The text form and the value form treat a repeated key differently. Reading text stops with a
// duplicate field error at the second key, even when both values are equal. The value form accepts
// it and the last value stands: `priceMode` given as null and then `off` ends as `PriceMode::Off`.
TEST(TelegramReading, Section) {
    const Telegram d = default_telegram_settings();
    // Applies one change to a fresh copy of the defaults. Comparing the whole section with the
    // result shows that the key was read and also that no other field moved.
    const auto with = [d](auto change) {
        Telegram t = d;
        change(t);
        return t;
    };
    // A case gives a name, the text, the expected error and its column, the error of the value
    // form where that differs, and a check of the result. An empty error means that the read
    // succeeds. Columns count from one: in `{"gifts":null}` the null ends at column 13, and in
    // `{"enabled":true,"enabled":true}` the second key ends at 25, before its value is read.
    const std::vector<ReadCase<Telegram>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const Telegram& t) { EXPECT_EQ(t, d); }},
        {"empty array", "[]", "", 0, std::nullopt, [d](const Telegram& t) { EXPECT_EQ(t, d); }},
        {"gifts and enabled by position", R"([{},true])", "", 0, std::nullopt,
         [with](const Telegram& t) { EXPECT_EQ(t, with([](Telegram& w) { w.enabled = true; })); }},
        {"only payWith", R"({"payWith":"usdt"})", "", 0, std::nullopt,
         [with](const Telegram& t) {
             // The one key given is set and the rest of the section keeps its defaults, so a
             // partial section is valid input.
             EXPECT_EQ(t, with([](Telegram& w) { w.pay_with = WalletCoin::Usdt; }));
         }},
        {"gifts given in part", R"({"gifts":{"enabled":true}})", "", 0, std::nullopt,
         [with](const Telegram& t) {
             // Defaults also apply inside the subsection: giving `gifts` with one key changes that
             // key and does not reset its neighbours to zero or empty.
             EXPECT_EQ(t, with([](Telegram& w) { w.gifts.enabled = true; }));
         }},
        {"gifts null", R"({"gifts":null})", "invalid type: null, expected struct Gifts", 13},
        {"section null", "null", "invalid type: null, expected struct Telegram", 4},
        {"section as text", R"("telegram")",
         "invalid type: string \"telegram\", expected struct Telegram", 10},

        // Enumerations: a name, or a one-member object whose value is null.
        {"priceMode null", R"({"priceMode":null})", "", 0, std::nullopt,
         [](const Telegram& t) { EXPECT_FALSE(t.price_mode.has_value()); }},
        {"priceMode top", R"({"priceMode":"top"})", "", 0, std::nullopt,
         [](const Telegram& t) { EXPECT_EQ(t.price_mode, PriceMode::Top); }},
        {"priceMode as object", R"({"priceMode":{"top":null}})", "", 0, std::nullopt,
         [](const Telegram& t) { EXPECT_EQ(t.price_mode, PriceMode::Top); }},
        {"version as object", R"({"version":{"v4r2":null}})", "", 0, std::nullopt,
         [](const Telegram& t) { EXPECT_EQ(t.version, WalletVersion::V4r2); }},
        {"scheme multichain", R"({"scheme":"multichain"})", "", 0, std::nullopt,
         [](const Telegram& t) { EXPECT_EQ(t.scheme, WalletScheme::Multichain); }},
        {"priceMode capitalised", R"({"priceMode":"Top"})",
         "unknown variant `Top`, expected one of `off`, `guard`, `top`", 18},
        {"priceMode empty name", R"({"priceMode":""})",
         "unknown variant ``, expected one of `off`, `guard`, `top`", 15},
        {"priceMode number", R"({"priceMode":1})", "expected value", 14,
         "invalid type: integer `1`, expected string or map"},
        {"priceMode object value not null", R"({"priceMode":{"top":1}})",
         "invalid type: integer `1`, expected unit", 21},
        {"priceMode object of an unknown name", R"({"priceMode":{"fast":null}})",
         "unknown variant `fast`, expected one of `off`, `guard`, `top`", 20},
        {"priceMode empty object", R"({"priceMode":{}})", "expected value", 15,
         "invalid value: map, expected map with a single key"},
        {"priceMode two members", R"({"priceMode":{"top":null,"off":null}})", "expected value", 24,
         "invalid value: map, expected map with a single key"},
        {"version capitals", R"({"version":"V4R2"})",
         "unknown variant `V4R2`, expected `v5r1` or `v4r2`", 17},
        {"version shortened", R"({"version":"v4"})",
         "unknown variant `v4`, expected `v5r1` or `v4r2`", 15},
        {"version null", R"({"version":null})", "expected value", 12,
         "invalid type: null, expected string or map"},
        {"scheme with a leading space", R"({"scheme":" multichain"})",
         "unknown variant ` multichain`, expected `ton` or `multichain`", 23},
        {"payWith capitals", R"({"payWith":"USDT"})",
         "unknown variant `USDT`, expected `ton` or `usdt`", 17},
        {"payWith null", R"({"payWith":null})", "expected value", 12,
         "invalid type: null, expected string or map"},

        // Keys.
        {"key in another case", R"({"orderlimit":5})", "", 0, std::nullopt,
         [d](const Telegram& t) { EXPECT_EQ(t, d); }},
        {"enabled twice", R"({"enabled":true,"enabled":true})", "duplicate field `enabled`", 25, "",
         [](const Telegram& t) { EXPECT_TRUE(t.enabled); }},
        {"priceMode null then off", R"({"priceMode":null,"priceMode":"off"})",
         "duplicate field `priceMode`", 29, "",
         [](const Telegram& t) { EXPECT_EQ(t.price_mode, PriceMode::Off); }},
        {"lots twice", R"({"lots":[],"lots":[]})", "duplicate field `lots`", 17, "",
         [](const Telegram& t) { EXPECT_TRUE(t.lots.empty()); }},
        {"unknown key twice", R"({"x":[1],"x":{"y":null}})", "", 0, std::nullopt,
         [d](const Telegram& t) { EXPECT_EQ(t, d); }},

        // Numbers.
        {"orderLimit whole", R"({"orderLimit":25})", "", 0, std::nullopt,
         [](const Telegram& t) { EXPECT_EQ(t.order_limit, 25.0); }},
        {"orderLimit negative", R"({"orderLimit":-3})", "", 0, std::nullopt,
         [](const Telegram& t) { EXPECT_EQ(t.order_limit, -3.0); }},
        {"orderLimit as text", R"({"orderLimit":"25"})",
         "invalid type: string \"25\", expected f64", 18},
        {"tonRubAt", R"({"tonRubAt":1700000000,"usdtRubAt":-1})", "", 0, std::nullopt,
         [](const Telegram& t) {
             // Both times are signed 64-bit integers, so -1 is accepted. In the next cases
             // 1700000000.0 is refused for its point although it is whole, and 9223372036854775808
             // is one more than the type can hold.
             EXPECT_EQ(t.ton_rub_at, 1700000000);
             EXPECT_EQ(t.usdt_rub_at, -1);
         }},
        {"tonRubAt with a fraction", R"({"tonRubAt":1700000000.0})",
         "invalid type: floating point `1700000000.0`, expected i64", 24},
        {"tonRubAt beyond 64 bits", R"({"tonRubAt":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64", 31},
        {"fundsWait large", R"({"fundsWait":100000})", "", 0, std::nullopt,
         [](const Telegram& t) { EXPECT_EQ(t.funds_wait, 100000u); }},
        {"fundsWait 30.0", R"({"fundsWait":30.0})",
         "invalid type: floating point `30.0`, expected u32", 17},
        {"fundsWait -1", R"({"fundsWait":-1})", "invalid value: integer `-1`, expected u32", 15},
        {"fundsWait beyond 32 bits", R"({"fundsWait":4294967296})",
         "invalid value: integer `4294967296`, expected u32", 23},
        {"skippedLots kept as given", R"({"skippedLots":[7,7,3,0]})", "", 0, std::nullopt,
         [](const Telegram& t) {
             // The list comes back as written: the repeated 7 stays, the order is not sorted and 0
             // is an ordinary element. Code that uses the list cannot count on unique or ordered
             // entries.
             EXPECT_EQ(t.skipped_lots, (std::vector<std::uint64_t>{7, 7, 3, 0}));
         }},
        {"skippedLots negative", R"({"skippedLots":[-1]})",
         "invalid value: integer `-1`, expected u64", 18},
        {"skippedLots null element", R"({"skippedLots":[null]})",
         "invalid type: null, expected u64", 20},
        {"empty text kept", R"({"paidText":"","fundsText":""})", "", 0, std::nullopt,
         [](const Telegram& t) {
             // An empty string is a given value, so it stays empty; the default text is used only
             // when the key is missing.
             EXPECT_EQ(t.paid_text, "");
             EXPECT_EQ(t.funds_text, "");
         }},

        // Bound lots.
        {"lot with only lotId", R"({"lots":[{"lotId":5}]})", "", 0, std::nullopt,
         [](const Telegram& t) {
             // Keys missing from a lot become zero or an empty string, and `lotId` itself is not
             // required.
             EXPECT_EQ(t.lots, (std::vector<TgLot>{TgLot{5, "", "", 0, 0}}));
         }},
        {"lot by position", R"({"lots":[[5,"100 звёзд","stars",0,100]]})", "", 0, std::nullopt,
         [](const Telegram& t) {
             // A lot given as an array takes its values in the order `lotId`, `title`, `kind`,
             // `months`, `stars`. The array may be shorter, but a sixth value is refused.
             EXPECT_EQ(t.lots, (std::vector<TgLot>{TgLot{5, "100 звёзд", "stars", 0, 100}}));
         }},
        {"lot kind of any text, skipped keys",
         R"({"lots":[{"kind":"Stars","pack":{"a":[1]},"LotId":3}]})", "", 0, std::nullopt,
         [](const Telegram& t) {
             // `kind` is free text here, not an enumeration, so a capitalised `Stars` is kept
             // unchanged. `LotId` differs in case from the real key, so it is skipped as unknown
             // and the lot number stays 0.
             EXPECT_EQ(t.lots, (std::vector<TgLot>{TgLot{0, "", "Stars", 0, 0}}));
         }},
        {"largest lot values", R"({"lots":[{"lotId":18446744073709551615,"months":255}]})", "", 0,
         std::nullopt,
         [](const Telegram& t) {
             // The lot number has to pass through as an unsigned 64-bit integer, since a double
             // could not hold this value exactly.
             EXPECT_EQ(t.lots.at(0).lot_id, 18446744073709551615u);
             // 255 is the largest value of the 8-bit month count; the next case shows 256 refused,
             // not wrapped round to 0.
             EXPECT_EQ(t.lots.at(0).months, 255);
         }},
        {"months 256", R"({"lots":[{"months":256}]})", "invalid value: integer `256`, expected u8",
         22},
        {"stars beyond 32 bits", R"({"lots":[{"stars":4294967296}]})",
         "invalid value: integer `4294967296`, expected u32", 28},
        {"lotId as digits", R"({"lots":[{"lotId":"5"}]})",
         "invalid type: string \"5\", expected u64", 21},
        {"lotId one point zero", R"({"lots":[{"lotId":1.0}]})",
         "invalid type: floating point `1.0`, expected u64", 21},
        {"kind twice", R"({"lots":[{"kind":"stars","kind":"stars"}]})", "duplicate field `kind`",
         31, "", [](const Telegram& t) { EXPECT_EQ(t.lots.at(0).kind, "stars"); }},
        {"lot of six by position", R"({"lots":[[5,"t","stars",0,100,1]]})", "trailing characters",
         31, "invalid length 6, expected fewer elements in array"},
        {"third lot fails", R"({"lots":[{},{},null]})", "invalid type: null, expected struct TgLot",
         19},
        {"lots as one object", R"({"lots":{"lotId":5}})", "invalid type: map, expected a sequence",
         8},
    };
    test::expect_reads(cases);
    // `priceMode` is named as the exception because it is the one key of the section for which
    // null means absent. A missing key and a null are otherwise different things: the first gives
    // the default, the second an error.
    test::expect_null_refused<Telegram>({"priceMode"});
    test::expect_null_refused<TgLot>();

    // The section has 33 keys, so the defaults by position plus one more value make an array of
    // 34.
    const std::string long_array = test::positional_defaults(d, 1);
    // An array of exactly the full length is still accepted; the limit lies one element further
    // on.
    EXPECT_TRUE(core::read_record_text<Telegram>(test::positional_defaults(d, 0)).ok());
    // The value form sees an array already parsed, so its error can state the full length, 34.
    const auto value =
        core::read_record_value<Telegram>(core::parse_json_strict(long_array).value());
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().message(), "invalid length 34, expected fewer elements in array");
    // Text with the extra element is refused as well; only the fact of refusal is checked here.
    EXPECT_FALSE(core::read_record_text<Telegram>(long_array).ok());
}

TEST(TelegramReading, Gifts) {
    const Gifts d = default_gifts_settings();
    // The cases have the same layout as those of the section. Number types decide what is
    // accepted: `starRub` and `cost` take whole and negative numbers, while `lowBalance` refuses
    // both -1 and 500.0. A `giftId` is text, so its digits must stand in quotes and the bare
    // number 5 is an error.
    const std::vector<ReadCase<Gifts>> cases = {
        {"empty object", "{}", "", 0, std::nullopt, [d](const Gifts& g) { EXPECT_EQ(g, d); }},
        {"only enabled", R"({"enabled":true})", "", 0, std::nullopt,
         [d](const Gifts& g) {
             Gifts want = d;
             want.enabled = true;
             EXPECT_EQ(g, want);
         }},
        {"enabled by position", "[true]", "", 0, std::nullopt,
         [d](const Gifts& g) {
             // By position the first value of the subsection is `enabled`, whereas in the section
             // it is `gifts`.
             Gifts want = d;
             want.enabled = true;
             EXPECT_EQ(g, want);
         }},
        {"key in another case", R"({"starrub":3})", "", 0, std::nullopt,
         [](const Gifts& g) { EXPECT_EQ(g.star_rub, 1.25); }},
        {"deep unknown value", R"({"x":[[[{"a":[{}]}]]]})", "", 0, std::nullopt,
         [d](const Gifts& g) { EXPECT_EQ(g, d); }},
        {"note twice", R"({"note":"a","note":"a"})", "duplicate field `note`", 18, "",
         [](const Gifts& g) { EXPECT_EQ(g.note, "a"); }},
        {"starRub whole", R"({"starRub":2})", "", 0, std::nullopt,
         [](const Gifts& g) { EXPECT_EQ(g.star_rub, 2.0); }},
        {"starRub negative", R"({"starRub":-1})", "", 0, std::nullopt,
         [](const Gifts& g) { EXPECT_EQ(g.star_rub, -1.0); }},
        {"starRub as text", R"({"starRub":"1.25"})", "invalid type: string \"1.25\", expected f64",
         17},
        {"lowBalance 500.0", R"({"lowBalance":500.0})",
         "invalid type: floating point `500.0`, expected u32", 19},
        {"lowBalance beyond 32 bits", R"({"lowBalance":4294967296})",
         "invalid value: integer `4294967296`, expected u32", 24},
        {"lowBalance -1", R"({"lowBalance":-1})", "invalid value: integer `-1`, expected u32", 16},
        {"lowBalance 0", R"({"lowBalance":0})", "", 0, std::nullopt,
         [](const Gifts& g) { EXPECT_EQ(g.low_balance, 0u); }},
        {"skippedLots kept", R"({"skippedLots":[5,5,3]})", "", 0, std::nullopt,
         [](const Gifts& g) {
             // As in the section, repeats and order are kept.
             EXPECT_EQ(g.skipped_lots, (std::vector<std::uint64_t>{5, 5, 3}));
         }},
        {"empty text kept", R"({"askText":""})", "", 0, std::nullopt,
         [](const Gifts& g) { EXPECT_EQ(g.ask_text, ""); }},
        {"gift lot with only lotId", R"({"lots":[{"lotId":9}],"nfts":[]})", "", 0, std::nullopt,
         [](const Gifts& g) {
             // A lot list replaces the default list as a whole, and an explicit empty `nfts` is
             // valid.
             EXPECT_EQ(g.lots, (std::vector<GiftLot>{GiftLot{9, "", "", "", 0, 0}}));
             EXPECT_TRUE(g.nfts.empty());
         }},
        {"giftId of digits", R"({"lots":[{"giftId":"5170145012310081615"}]})", "", 0, std::nullopt,
         [](const Gifts& g) { EXPECT_EQ(g.lots.at(0).gift_id, "5170145012310081615"); }},
        {"giftId as a number", R"({"lots":[{"giftId":5}]})",
         "invalid type: integer `5`, expected a string", 20},
        {"gift lot by position", R"({"lots":[[7,"Мишка"]]})", "", 0, std::nullopt,
         [](const Gifts& g) {
             // Two values fill `lotId` and `title`; the four fields after them are left at empty
             // or zero.
             EXPECT_EQ(g.lots, (std::vector<GiftLot>{GiftLot{7, "Мишка", "", "", 0, 0}}));
         }},
        {"gift lot of seven by position", R"({"lots":[[7,"t","1","g",1,1,0]]})",
         "trailing characters", 29, "invalid length 7, expected fewer elements in array"},
        {"count at the limit", R"({"lots":[{"count":4294967295}]})", "", 0, std::nullopt,
         [](const Gifts& g) { EXPECT_EQ(g.lots.at(0).count, 4294967295u); }},
        {"count beyond 32 bits", R"({"lots":[{"count":4294967296}]})",
         "invalid value: integer `4294967296`, expected u32", 28},
        {"nft lot empty", R"({"nfts":[{}]})", "", 0, std::nullopt,
         [](const Gifts& g) { EXPECT_EQ(g.nfts, (std::vector<NftLot>{NftLot{}})); }},
        {"nft cost whole and fine", R"({"nfts":[{"cost":1500},{"cost":1499.999},{"cost":-2}]})", "",
         0, std::nullopt,
         [](const Gifts& g) {
             // The size is asserted first because indexing past the end of a vector is undefined.
             ASSERT_EQ(g.nfts.size(), 3u);
             EXPECT_EQ(g.nfts[0].cost, 1500.0);
             // The fraction must survive unrounded, and the next line shows that reading applies
             // no lower bound to a cost.
             EXPECT_EQ(g.nfts[1].cost, 1499.999);
             EXPECT_EQ(g.nfts[2].cost, -2.0);
         }},
        {"nft cost as digits", R"({"nfts":[{"cost":"1500"}]})",
         "invalid type: string \"1500\", expected f64", 23},
        {"nft cost twice", R"({"nfts":[{"cost":1,"cost":2}]})", "duplicate field `cost`", 25, "",
         [](const Gifts& g) { EXPECT_EQ(g.nfts.at(0).cost, 2.0); }},
        {"transferStars with a point", R"({"nfts":[{"transferStars":1.0}]})",
         "invalid type: floating point `1.0`, expected u32", 29},
        {"slug in another case", R"({"nfts":[{"Slug":"x"}]})", "", 0, std::nullopt,
         [](const Gifts& g) { EXPECT_EQ(g.nfts.at(0).slug, ""); }},
        {"last nft fails", R"({"nfts":[{},5]})",
         "invalid type: integer `5`, expected struct NftLot", 13},
        {"gift lot as text", R"({"lots":["x"]})",
         "invalid type: string \"x\", expected struct GiftLot", 12},
        {"subsection null", "null", "invalid type: null, expected struct Gifts", 4},
    };
    test::expect_reads(cases);
    // No exceptions are passed for these three types, so null is refused for their keys, among
    // them the plain text `note`.
    test::expect_null_refused<Gifts>();
    test::expect_null_refused<GiftLot>();
    test::expect_null_refused<NftLot>();

    const std::string long_array = test::positional_defaults(d, 1);
    // The subsection has 16 keys, so one value too many gives the length 17 in the message.
    const auto value = core::read_record_value<Gifts>(core::parse_json_strict(long_array).value());
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().message(), "invalid length 17, expected fewer elements in array");
}

TEST(TelegramReading, EnumerationNames) {
    EXPECT_EQ(match_wallet_version_name("v4r2").value(), WalletVersion::V4r2);
    EXPECT_EQ(match_wallet_scheme_name("multichain").value(), WalletScheme::Multichain);
    EXPECT_EQ(match_price_mode_name("guard").value(), PriceMode::Guard);
    EXPECT_EQ(match_wallet_coin("usdt").value(), WalletCoin::Usdt);
    // With two possible names the message joins them by `or`; with three or more it says `one of`
    // and separates them by commas, as for the price mode below.
    EXPECT_EQ(match_wallet_version_name("V5R1").error().message(),
              "unknown variant `V5R1`, expected `v5r1` or `v4r2`");
    EXPECT_EQ(match_price_mode_name("Guard").error().message(),
              "unknown variant `Guard`, expected one of `off`, `guard`, `top`");
    // Names are compared without trimming, so one trailing space makes an unknown name, and the
    // message shows it inside the quotes.
    EXPECT_EQ(match_wallet_scheme_name("ton ").error().message(),
              "unknown variant `ton `, expected `ton` or `multichain`");
    // An empty name is reported as an unknown variant like the others and does not fall back to a
    // default.
    EXPECT_EQ(match_wallet_coin("").error().message(),
              "unknown variant ``, expected `ton` or `usdt`");
}

// A section filled with values that are easy to damage in writing or reading: number limits,
// quotes, a line break, text outside ASCII, repeated list entries and a string emptied on purpose.
// The tests of the written forms below share it, so a changed value here also changes the
// fragments they look for.
Telegram rich_telegram() {
    Telegram t = default_telegram_settings();
    t.gifts.enabled = true;
    // The gift id is kept as a string of digits, and the quotes inside the name have to be escaped
    // on writing.
    t.gifts.lots = {{1, "Мишка", "5170145012310081615", "Teddy \"bear\"", 15, 50},
                    {2, "", "", "", 0, 4294967295u}};
    t.gifts.nfts = {{3, "NFT", "PlushPepe-1", "Plush Pepe #1", 25, 1499.99}};
    t.gifts.star_rub = 1.5;
    t.gifts.skipped_lots = {9, 9, 0};
    // The emoji takes four bytes in UTF-8, and the line break before it must come out as an
    // escape.
    t.gifts.note = "с любовью\n🎁";
    t.version = WalletVersion::V4r2;
    t.scheme = WalletScheme::Multichain;
    t.pay_with = WalletCoin::Usdt;
    t.price_mode = PriceMode::Guard;
    // The smallest 64-bit integer is built by subtraction, because 9223372036854775808 without its
    // sign does not fit a signed literal.
    t.ton_rub_at = -9223372036854775807 - 1;
    t.usdt_rub_at = 9223372036854775807;
    // Small enough to be written with an exponent, as the fragment 1e-6 below expects.
    t.order_limit = 1e-6;
    t.lots = {{18446744073709551615u, "Premium", "premium", 12, 0}, {5, "Звёзды", "stars", 0, 1}};
    t.funds_wait = 4294967295u;
    t.paid_text = "";
    return t;
}

TEST(TelegramForms, RoundTripsInEveryForm) {
    test::expect_round_trips(default_telegram_settings());
    test::expect_round_trips(rich_telegram());
    Telegram off = default_telegram_settings();
    // The defaults above cover the absent price mode. This one checks that `off` comes back as
    // `off` and is not merged with null.
    off.price_mode = PriceMode::Off;
    test::expect_round_trips(off);
}

TEST(TelegramForms, ValuesAsWritten) {
    const std::string compact = core::write_record_compact(rich_telegram());
    // The fragments include the comma or brace that follows, so a number with extra digits or a
    // wrongly placed key does not match. The one for `cost` ends in a brace because that key is
    // the last of its lot, and `[9,9,0]` is the list set in the gifts subsection.
    for (
        const char* fragment : {
            R"("version":"v4r2","scheme":"multichain",)",
            R"("tonRubAt":-9223372036854775808,)",
            R"("usdtRubAt":9223372036854775807,)",
            R"("payWith":"usdt",)",
            R"("priceMode":"guard",)",
            R"("orderLimit":1e-6,)",
            R"("fundsWait":4294967295,)",
            R"("note":"с любовью\n🎁",)",
            R"("gift":"Teddy \"bear\"",)",
            R"("cost":1499.99})",
            R"("lots":[{"lotId":18446744073709551615,"title":"Premium","kind":"premium","months":12,"stars":0},)",
            R"("skippedLots":[9,9,0],)",
        }) {
        EXPECT_NE(compact.find(fragment), std::string::npos) << fragment;
    }
    // Checks the pretty layout of a single line: two spaces of indent at section level, a space
    // after the colon, and null for the absent value.
    EXPECT_NE(
        core::write_record_pretty(default_telegram_settings()).find("\n  \"priceMode\": null,\n"),
        std::string::npos);
}

// The text form writes keys in the order of the section, the value form in sorted order. The same
// record therefore has two key sequences, and code comparing the two forms cannot compare them as
// strings.
TEST(TelegramForms, KeyOrderOfEachForm) {
    const Telegram t = rich_telegram();
    const auto text_keys = test::text_form_keys(core::write_record_compact(t));
    // Asserted, not just expected, because taking the front or back of an empty vector is
    // undefined.
    ASSERT_EQ(text_keys.size(), 33u);
    EXPECT_EQ(text_keys.front(), "gifts");
    EXPECT_EQ(text_keys.back(), "fundsRefundText");

    const auto value_keys = test::value_form_keys(t);
    ASSERT_EQ(value_keys.size(), 33u);
    // The count asserted above ensures that four keys exist for this range.
    EXPECT_EQ(
        (std::vector<std::string>(value_keys.begin(), value_keys.begin() + 4)),
        (std::vector<std::string>{"askText", "confirmText", "confirmUsername", "dailyLimit"}));
    EXPECT_EQ(value_keys.back(), "version");
    EXPECT_TRUE(std::is_sorted(value_keys.begin(), value_keys.end()));

    EXPECT_EQ(test::text_form_keys(core::write_record_compact(t.gifts)).size(), 16u);
    // Sorting reaches nested records too: `cost` comes first here, although it is the last key of
    // the lot in text.
    EXPECT_EQ(
        test::value_form_keys(t.gifts.nfts.at(0)),
        (std::vector<std::string>{"cost", "lotId", "name", "slug", "title", "transferStars"}));
    // This is the same order in which a lot given as an array takes its values, so moving a key
    // changes the meaning of such arrays.
    EXPECT_EQ(test::text_form_keys(core::write_record_compact(t.lots.at(0))),
              (std::vector<std::string>{"lotId", "title", "kind", "months", "stars"}));
}

TEST(TelegramKeys, MatchersCompareWholeKeysExactly) {
    // The index is the key's place in the text form counted from zero, so the last of the 33 keys
    // gives 32.
    EXPECT_EQ(match_telegram_settings_key("gifts"), std::optional<std::size_t>(0));
    EXPECT_EQ(match_telegram_settings_key("priceMode"), std::optional<std::size_t>(14));
    EXPECT_EQ(match_telegram_settings_key("fundsRefundText"), std::optional<std::size_t>(32));
    // A key in the wrong case gets no index, which fits the reading cases above where `orderlimit`
    // is skipped and the default stays.
    EXPECT_EQ(match_telegram_settings_key("orderlimit"), std::nullopt);
    EXPECT_EQ(match_gifts_settings_key("enabled"), std::optional<std::size_t>(0));
    // The last of the 16 keys of the subsection, hence index 15.
    EXPECT_EQ(match_gifts_settings_key("failText"), std::optional<std::size_t>(15));
    EXPECT_EQ(match_gifts_settings_key("starrub"), std::nullopt);
    EXPECT_EQ(match_tg_lot_key("stars"), std::optional<std::size_t>(4));
    // An empty key must not match as the beginning of a real one.
    EXPECT_EQ(match_tg_lot_key(""), std::nullopt);
    EXPECT_EQ(match_tg_lot_key("LotId"), std::nullopt);
    EXPECT_EQ(match_gift_lot_key("giftId"), std::optional<std::size_t>(2));
    EXPECT_EQ(match_gift_lot_key("count"), std::optional<std::size_t>(5));
    EXPECT_EQ(match_nft_lot_key("transferStars"), std::optional<std::size_t>(4));
    EXPECT_EQ(match_nft_lot_key("Slug"), std::nullopt);
}

}  // namespace
}  // namespace zl::autopilot
