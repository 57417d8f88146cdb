// The three written forms of the tree: the golden default file, round trips through every
// reader, and the orders each form promises.

#include "autopilot/settings.hpp"
#include "core/json_value.hpp"
#include "core/tests/build_paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

// Binary mode keeps line ends as they are on disk, which a byte-for-byte comparison needs. A file
// that can't be opened gives an empty string and no error, so callers have to check for that.
std::string read_fixture(const std::string& name) {
    std::ifstream in(zl::build_paths::source_dir() + "/libs/autopilot/tests/data/" + name,
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A tree with something other than its default in every section, including the values
// writers are most likely to get wrong.
Settings rich_settings() {
    Settings s = default_settings();
    s.general.autostart = true;
    // An empty bank is not the same as an absent one, so the two must stay apart in each written
    // form.
    s.withdraw.bank = "";
    s.withdraw.threshold = 1500.5;
    s.withdraw.fee_percent = -0.0;
    // The repeated 5 must not be merged, and the last value is the largest unsigned 64-bit number,
    // which neither a signed integer nor a double can hold exactly.
    s.raise.excluded_nodes = {5, 5, 18446744073709551615u};
    s.dump.friends = {"@shop", " Мастер "};
    DumpLot lot;
    lot.lot_id = 7;
    lot.title = "Кавычка \" и \\ слэш";
    // The sum is 0.30000000000000004, which takes 17 digits to read back as the same double. The
    // next two values are there for their exponents, one large and one small.
    lot.min = 0.1 + 0.2;
    lot.max = 1e16;
    lot.step = 2.5e-7;
    lot.min_stars = 255;
    s.dump.lots.push_back(lot);
    s.dump.currency = "₽";
    s.reviews.templates.push_back({0, true, "строка\nвторая\tтаб\x01\x1f"});
    s.orders.ticket_hours = 4294967295u;
    CheckRule rule;
    rule.id = 1700000000000;
    // Numeric order would put 9 before 10, but byte order gives "", "10", "9". The empty key is
    // there because it sorts before all others.
    rule.filters = {{"9", "x"}, {"10", "y"}, {"", ""}};
    rule.buyer = {{"ник", "Вася"}};
    rule.action = CheckAction::Buy;
    rule.min_price = 1e-5;
    s.checker.rules.push_back(rule);
    s.checker.daily_budget = 150;
    s.autoreply.rules.push_back(make_reply_rule(4, "", "", "🤝"));
    s.autoreply.paid_variants.push_back({9, "a, b", "c"});
    s.telegram.price_mode = PriceMode::Top;
    s.telegram.version = WalletVersion::V4r2;
    s.telegram.ton_rub_at = -1;
    s.telegram.lots.push_back({1, "t", "stars", 3, 50});
    s.telegram.gifts.nfts.push_back({2, "n", "slug", "name", 25, 0.5});
    s.promo.chats.push_back({3, true, 5, "Игра", {"Скупаю золото", ""}, 30});
    s.steam.sections.push_back({1, 2, "g", "n", "ru", "en", 0.01, {{"b", "2"}, {"a", "1"}}});
    s.rent.lots.push_back({1, 2, "t", 3, "p", 24});
    // One inner map is empty and must come back as an empty map under its key, not vanish.
    s.rent.creator.fields = {{"10", {{"z", "1"}, {"a", ""}}}, {"9", {}}};
    s.rent.creator.places = {{"9", 1}, {"10", 2}};
    s.rent.reprice_games = {{"730", 12.75}};
    s.trade.lots.push_back({1, 2, "t", "n", "l", "c", {"a1", "a2"}});
    s.smm.lots.push_back({1, 2, "t", 3, "s", "n", "c", "l", 1000});
    s.smm.creator.places = {{"5", 0}};
    s.topup.lots.push_back({1, "t", "k", "USD", 2, "p", "a"});
    s.fox.lots.push_back({1, "t", 2, "p", "h", 99.99});
    return s;
}

TEST(SettingsGolden, DefaultTreeIsTheGoldenFileByteForByte) {
    const std::string golden = read_fixture("default-settings.json");
    // Reports a missing or unreadable fixture as such, before the comparison prints the whole tree
    // as a difference.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(write_settings_pretty(default_settings()), golden);

    const auto read = parse_settings_json(golden);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, default_settings());
    // Sections missing from the input take their defaults, so an empty object reads as the full
    // default tree.
    EXPECT_EQ(read_settings_from_text("{}").value(), default_settings());
}

// Each form must read back to an equal tree, and each text must also come out the same when
// written again. The second check is the stricter one: equality treats -0.0 and 0.0 as the same,
// so only the text shows a lost sign.
TEST(SettingsForms, EveryFormReadsBackToAnEqualTree) {
    for (const Settings& tree : {default_settings(), rich_settings()}) {
        const std::string pretty = write_settings_pretty(tree);
        const std::string compact = write_settings_compact(tree);
        const nlohmann::json value = write_settings_value(tree);

        const auto from_pretty = read_settings_from_text(pretty);
        ASSERT_TRUE(from_pretty.ok()) << from_pretty.error().message();
        EXPECT_TRUE(settings_equal(*from_pretty, tree));
        EXPECT_EQ(write_settings_pretty(*from_pretty), pretty);

        const auto from_compact = read_settings_from_text(compact);
        ASSERT_TRUE(from_compact.ok()) << from_compact.error().message();
        EXPECT_TRUE(settings_equal(*from_compact, tree));
        EXPECT_EQ(write_settings_compact(*from_compact), compact);

        const auto from_value = read_settings_from_value_ref(value);
        ASSERT_TRUE(from_value.ok()) << from_value.error().message();
        EXPECT_TRUE(settings_equal(*from_value, tree));

        // What the server link sends: the value as text, parsed back by the server.
        const auto uploaded = core::parse_json_strict(core::dump_json_compact(value));
        ASSERT_TRUE(uploaded.ok());
        // Passes a temporary to read_settings_from_value, while the block above reads through
        // read_settings_from_value_ref, so both readers of the value form are covered.
        const auto from_upload = read_settings_from_value(nlohmann::json(*uploaded));
        ASSERT_TRUE(from_upload.ok()) << from_upload.error().message();
        EXPECT_TRUE(settings_equal(*from_upload, tree));
    }
}

TEST(SettingsForms, PrettyTextLayout) {
    const std::string pretty = write_settings_pretty(default_settings());
    // With start position 0, rfind can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(pretty.rfind("{\n  \"general\": {\n    \"autostart\": false,\n", 0), 0u);
    // The text ends right at the closing brace, with no newline after it.
    EXPECT_EQ(pretty.substr(pretty.size() - 5), "  }\n}");
    // Sections keep their own order here; sorted by name, fox would come before topup.
    EXPECT_LT(pretty.find("\n  \"topup\": {"), pretty.find("\n  \"fox\": {"));
    EXPECT_NE(pretty.find("\"excludedNodes\": []\n"), std::string::npos);
    EXPECT_NE(pretty.find("\"ticketHours\": 24,"), std::string::npos);
    // A whole double keeps its ".0", unlike the integer ticketHours above, so the kind of number
    // can be read from the text.
    EXPECT_NE(pretty.find("\"feePercent\": 3.0\n"), std::string::npos);
    EXPECT_NE(pretty.find("\"fields\": {},"), std::string::npos);
    // An unset optional is written as null and its key is not dropped.
    EXPECT_NE(pretty.find("\"priceMode\": null,"), std::string::npos);
}

// Walks the text byte by byte and tracks whether it is inside a quoted string. Blanks are allowed
// inside one, as in " Мастер ", but raw line breaks and tabs are not, since they must be escaped
// there.
TEST(SettingsForms, CompactTextHasNoWhitespaceOutsideTexts) {
    const std::string compact = write_settings_compact(rich_settings());
    bool in_string = false;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (in_string) {
            // Skips the byte after a backslash; otherwise the escaped quote in the lot title would
            // end the string early and every later check would run with inside and outside
            // swapped.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            EXPECT_FALSE(c == '\n' || c == '\t' || c == '\r') << "raw control byte at " << i;
            continue;
        }
        if (c == '"') in_string = true;
        EXPECT_FALSE(c == ' ' || c == '\n') << "whitespace at " << i;
    }
    const std::string promo = write_settings_compact(default_settings());
    EXPECT_NE(promo.find(R"("promo":{"enabled":false,"chats":[]})"), std::string::npos);
}

TEST(SettingsForms, TextsKeepUtf8AndEscapeOnlyWhatTheyMust) {
    const std::string compact = write_settings_compact(rich_settings());
    // The raw literals show the output as it stands in the text: the quote, the backslash and
    // control bytes are escaped, while Cyrillic, the currency sign and the emoji stay plain UTF-8.
    EXPECT_NE(compact.find(R"("title":"Кавычка \" и \\ слэш")"), std::string::npos);
    EXPECT_NE(compact.find(R"("text":"строка\nвторая\tтаб\u0001\u001f")"), std::string::npos);
    EXPECT_NE(compact.find(R"("text":"🤝")"), std::string::npos);
    EXPECT_NE(compact.find(R"("currency":"₽")"), std::string::npos);
}

// Doubles are written in a short form that reads back exactly: 1e-5 is spelled out as 0.00001,
// while 2.5e-7 and 1e+16 keep the exponent. Whole doubles carry ".0", a negative zero keeps its
// sign, and integers have no point even at the top of their range.
TEST(SettingsForms, NumbersKeepTheirKinds) {
    const std::string compact = write_settings_compact(rich_settings());
    for (const char* piece : {
             R"("min":0.30000000000000004,"max":1e+16,"step":2.5e-7)",
             R"("minPrice":0.00001,)",
             R"("dailyBudget":150.0,)",
             R"("feePercent":-0.0})",
             R"("excludedNodes":[5,5,18446744073709551615])",
             R"("ticketHours":4294967295,)",
             R"("tonRubAt":-1,)",
             R"("id":1700000000000,)",
         }) {
        EXPECT_NE(compact.find(piece), std::string::npos) << piece;
    }
}

// Keys are compared as bytes, not as numbers: "10" comes before "9" because '1' is less than '9',
// and "100" follows "10" because it is longer.
TEST(SettingsForms, MapsAreWrittenInByteOrderOfTheirKeys) {
    const std::string compact = write_settings_compact(rich_settings());
    EXPECT_NE(compact.find(R"("places":{"10":2,"9":1})"), std::string::npos);
    EXPECT_NE(compact.find(R"("fields":{"10":{"a":"","z":"1"},"9":{}})"), std::string::npos);
    EXPECT_NE(compact.find(R"("filters":{"":"","10":"y","9":"x"})"), std::string::npos);

    // Order of the input plays no part.
    const auto read =
        read_settings_from_text(R"({"rent":{"creator":{"places":{"9":1,"10":2,"100":3}}}})");
    ASSERT_TRUE(read.ok());
    EXPECT_NE(write_settings_compact(*read).find(R"("places":{"10":2,"100":3,"9":1})"),
              std::string::npos);
}

// Every object of the value form lists its keys in ascending byte order, at every level.
void expect_sorted_keys(const nlohmann::ordered_json& node, const std::string& path) {
    if (node.is_object()) {
        std::string previous;
        bool first = true;
        for (const auto& [key, member] : node.items()) {
            // The first key has nothing to be compared with. Without the flag, an empty first key,
            // as in the checker filters, would fail against the empty starting value of previous.
            EXPECT_TRUE(first || previous < key) << path << ": " << previous << " / " << key;
            previous = key;
            first = false;
            expect_sorted_keys(member, path + "." + key);
        }
    } else if (node.is_array()) {
        // Elements keep the order of the list; only the objects inside them are checked.
        for (const auto& element : node) expect_sorted_keys(element, path + "[]");
    }
}

TEST(SettingsForms, ValueFormListsKeysInByteOrder) {
    // The check goes through text and an ordered parse because a plain nlohmann::json sorts its
    // keys itself and would hide the order they were written in.
    const std::string text = core::dump_json_compact(write_settings_value(rich_settings()));
    const auto ordered = core::parse_json_strict_ordered(text);
    ASSERT_TRUE(ordered.ok());
    expect_sorted_keys(*ordered, "");

    std::vector<std::string> top;
    for (const auto& [key, member] : ordered->items()) top.push_back(key);
    EXPECT_EQ(top, (std::vector<std::string>{"autoreply", "checker", "dump", "fox", "general",
                                             "orders", "promo", "raise", "rent", "reviews", "smm",
                                             "steam", "telegram", "topup", "trade", "withdraw"}));
    const std::string defaults = core::dump_json_compact(write_settings_value(default_settings()));
    // The compact text puts enabled before chats for the same object, so the two forms differ in
    // key order on purpose and can't be compared as text.
    EXPECT_NE(defaults.find(R"("promo":{"chats":[],"enabled":false})"), std::string::npos);
}

// A matcher gives the zero-based position of a key in its object. For the sections this is the
// order of the pretty text, from general at 0 to fox at 15, not the alphabetical one, so moving or
// inserting a member shifts the numbers expected here. A different letter case or a trailing blank
// gives no match.
TEST(SettingsKeys, MatchersCompareByteForByte) {
    EXPECT_EQ(match_settings_key("general"), std::optional<std::size_t>(0));
    EXPECT_EQ(match_settings_key("fox"), std::optional<std::size_t>(15));
    EXPECT_EQ(match_settings_key("General"), std::nullopt);
    EXPECT_EQ(match_settings_key("general "), std::nullopt);
    EXPECT_EQ(match_orders_settings_key("ticketText"), std::optional<std::size_t>(3));
    EXPECT_EQ(match_raise_settings_key("excludedNodes"), std::optional<std::size_t>(1));
    EXPECT_EQ(match_promo_chat_key("intervalMinutes"), std::optional<std::size_t>(5));
    EXPECT_EQ(match_promo_chat_key("GameId"), std::nullopt);
    EXPECT_EQ(match_general_settings_key("dockAutoHide"), std::optional<std::size_t>(9));
    EXPECT_EQ(match_check_rule_key("resaleActive"), std::optional<std::size_t>(25));
    EXPECT_EQ(match_dump_lot_key("lotid"), std::nullopt);
    EXPECT_EQ(match_autoreply_settings_key("enabled"), std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace zl::autopilot
