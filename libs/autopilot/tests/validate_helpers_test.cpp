/*
 * Exercises the small building blocks behind settings validation directly: text and list cleaning,
 * reading and masking of provider errors, amount rounding, insertion of a line into a message, and
 * product limits. The helpers that clean lists and maps change their argument in place, while the
 * text and amount helpers return a new value. Most checks sit on an edge, such as the last value
 * kept beside the first one dropped.
 */
#include "autopilot/automation_helpers.hpp"
#include "autopilot/field_normalizers.hpp"
#include "autopilot/validate_forms.hpp"
#include "autopilot/validate_product.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace zl::autopilot {
namespace {

TEST(SharedHelpers, TextOperations) {
    // Only the small letter is replaced; the capital one stays.
    EXPECT_EQ(replace_yo_with_e("Ёлка ёжик"), "Ёлка ежик");
    EXPECT_TRUE(starts_with_telegram("Telegram Premium"));
    EXPECT_TRUE(starts_with_telegram("TELEGRAM"));
    // The prefix test ignores case but does not trim, so a leading space is enough to fail it.
    EXPECT_FALSE(starts_with_telegram(" telegram"));
    EXPECT_FALSE(starts_with_telegram("tg"));
    // The literal is split because a hex escape would otherwise take the following D as another
    // digit. U+0085 takes two bytes in UTF-8, so control characters have to be removed as whole
    // code points.
    EXPECT_EQ(strip_control_chars("A\tB\nC\x7f"
                                  "D\u0085E"),
              "ABCDE");
}

// A code comes from the body if it has one; otherwise 401, 404 and 429 supply their own, and 500
// and 400 leave it empty. A blank "error" ends the search with an empty code, while a number there
// is skipped and "code" is used. "detail" may be an object with both parts or a plain string that
// serves as the message.
TEST(SharedHelpers, ProviderErrors) {
    const struct {
        std::uint16_t status;
        std::string body;
        ProviderError expected;
    } cases[] = {
        {401,
         R"({"detail": {"error": "expired", "message": "Key expired"}})",
         {"expired", "Key expired", 401}},
        {429, "<html>busy</html>", {"rate_limited", "", 429}},
        {401, "", {"invalid_api_key", "", 401}},
        {404, "null", {"not_found", "", 404}},
        {500, R"({"error": "   ", "code": "x"})", {"", "", 500}},
        {500, R"({"error": 5, "code": "x", "detail": "plain"})", {"x", "plain", 500}},
        {400, R"([1, 2])", {"", "", 400}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_provider_error(c.status, c.body), c.expected) << c.body;
    }
    // The message is cut to 300 characters, here from 400.
    const std::string long_message =
        std::string(R"({"message": ")") + std::string(400, 'm') + "\"}";
    EXPECT_EQ(parse_provider_error(400, long_message).message, std::string(300, 'm'));
}

TEST(SharedHelpers, SecretsAreMaskedInEveryEchoedForm) {
    // Nine characters, among them ones that HTML and URL escaping rewrite, so each written form
    // below really differs from the raw key. Forms may be mixed within one echo, hex digits may be
    // in either case, and a numeric reference may lack its semicolon. In the "&lt " row the match
    // breaks, and the rest, e&y"9%z, is only seven characters long.
    const std::string key = "K<e&y\"9%z";
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"bad key " + key + " given", "bad key *** given"},
        {key + key, "******"},
        {"K&lt;e&amp;y&quot;9%z", "***"},
        {"K&#60;e&#38;y&#x22;9&#37;z!", "***!"},
        {"K&#x3C;e&#X26y&#34;9%z", "***"},
        {"K%3Ce%26y%229%25z", "***"},
        {"K%3ce&amp;y\"9%z.", "***."},
        // Eight characters of the key in a row are an echo; seven are not, in each form.
        {"K<e&y\"9%", "***"},
        {"K<e&y\"9", "K<e&y\"9"},
        {"K&lt;e&amp;y&quot;9%", "***"},
        {"K&lt;e&amp;y&quot;9", "K&lt;e&amp;y&quot;9"},
        {"K%3Ce%26y%229%25", "***"},
        {"K%3Ce%26y%229", "K%3Ce%26y%229"},
        {"K&lt e&y\"9%z", "K&lt e&y\"9%z"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secret(c.text, key), c.expected) << c.text;
    // An empty key would match at each position, so it must mask nothing.
    EXPECT_EQ(mask_secret("text", ""), "text");
    // A key shorter than eight characters is still masked when it appears whole.
    EXPECT_EQ(mask_secret("abc-abc-abc", "abc"), "***-***-***");
}

// Masking comes before the cut: a key echoed past the cut's reach loses nothing to it,
// in the code and the message alike, however it is written.
TEST(SharedHelpers, ProviderErrorsMaskTheKeyBeforeTheCut) {
    // The key is 100 characters long and its escaped form 110, so the paddings below place it
    // before, across and beyond the cut at 300.
    const std::string key = "KEY<&>" + std::string(94, 'k');
    std::string escaped = "KEY&lt;&amp;&gt;" + std::string(94, 'k');
    // With 296 the mask and one space just fit; 297 ends exactly on the mask; 298 and 299 keep two
    // and one of its stars; 300 keeps none. Cutting first would, at 296, leave "KEY<", too short a
    // piece to be recognised as an echo.
    for (const std::size_t padding : {0u, 200u, 296u, 297u, 298u, 299u, 300u}) {
        for (const std::string& echo : {key, escaped}) {
            const std::string pad(padding, 'p');
            const auto body =
                nlohmann::json{{"error", echo}, {"message", pad + echo + " rejected"}}.dump();
            const auto error = parse_provider_error(401, body, key);
            const std::string expected = (pad + "*** rejected").substr(0, 300);
            EXPECT_EQ(error.message, expected) << padding;
            EXPECT_EQ(error.code, "***");
            // These two catch a leftover from either end of the key, whatever the padding.
            EXPECT_EQ(error.message.find("KEY"), std::string::npos);
            EXPECT_EQ(error.message.find("kkkk"), std::string::npos);
        }
    }
}

TEST(SharedHelpers, ListOperations) {
    // Only ASCII digits count, so the Arabic-Indic three is dropped along with the empty text.
    // Leading zeros survive, as the entries stay text.
    std::vector<std::string> texts{"123", "", "12a", "٣", "0045"};
    keep_digit_texts(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"123", "0045"}));

    std::vector<std::uint32_t> hours{0, 1, 720, 721, 24};
    // Hours from 1 to 720 are kept, in their given order; values outside are removed, not clamped.
    keep_hours_in_range(hours);
    EXPECT_EQ(hours, (std::vector<std::uint32_t>{1, 720, 24}));

    std::vector<std::uint64_t> ids{5, 0, 7, 5};
    // Removes 0 and the ids already bound, here 7, but leaves the double 5 for the next call.
    keep_unbound_ids(ids, {7});
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 5}));
    remove_repeats(ids);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{5}));

    // The fourth lot is never given an id and adds the key "0". Keys are text, so "12" sorts
    // before "3".
    std::vector<RentLot> lots(4);
    lots[0].product_id = 12;
    lots[1].product_id = 3;
    lots[2].product_id = 12;
    const auto keys = collect_product_keys(lots);
    EXPECT_EQ(keys, (std::set<std::string>{"0", "12", "3"}));
    const std::map<std::string, double> games{{"12", 250.5}, {"3", -4}, {"99", 10}};
    // "99" goes because no lot has it, and -4 becomes 0. Lot "0" has no price and gets no entry.
    EXPECT_EQ(prune_reprice_games(games, keys),
              (std::map<std::string, double>{{"12", 250.5}, {"3", 0}}));
    // Prices are capped at 10000, and a value that is not a number becomes 0.
    EXPECT_EQ(prune_reprice_games({{"3", 20000}, {"12", NAN}}, keys),
              (std::map<std::string, double>{{"12", 0}, {"3", 10000}}));
}

TEST(AmountForms, RoundingAndCaps) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(non_negative_amount(-3), 0);
    EXPECT_EQ(non_negative_amount(NAN), 0);
    EXPECT_EQ(capped_amount(75, 50), 50);
    // Infinity is treated as invalid and gives 0, not the cap of 50.
    EXPECT_EQ(capped_amount(inf, 50), 0);
    EXPECT_EQ(cents_amount(12.346), 12.35);
    EXPECT_EQ(cents_amount(99.999), 100);
    EXPECT_EQ(cents_amount(1.005), 1.0);  // the double nearest 1.005 lies below the half
    EXPECT_EQ(cents_amount(-inf), 0);
    // Scaling a huge amount by 100 overflows; it is whole already and stays finite.
    EXPECT_EQ(cents_amount(1e307), 1e307);
    EXPECT_EQ(capped_cents_amount(2000000, 1000000), 1000000);
}

TEST(FieldNormalizers, InsertFriendLine) {
    const std::string line = "LINE";
    const std::string anchor = "ANCHOR";
    // Fixes the line, the anchor and the marker, so that the checks vary the text alone.
    auto insert = [&](std::string_view text) {
        return insert_friend_line(text, line, anchor, "!marker");
    };
    // No value means nothing to insert: the marker is already present, or the text is blank.
    EXPECT_EQ(insert("x !marker y"), std::nullopt);
    EXPECT_EQ(insert(" \n "), std::nullopt);
    EXPECT_EQ(insert("A\nANCHOR\nB"), "A\nANCHOR\nLINE\nB");
    // The new line follows the text's own line ending. If one CRLF occurs, the whole result uses
    // CRLF, as the mixed case below shows; a lone carriage return is not a line ending and stays
    // inside its line.
    EXPECT_EQ(insert("A\r\nANCHOR\r\nB"), "A\r\nANCHOR\r\nLINE\r\nB");
    EXPECT_EQ(insert("A\rx\nANCHOR"), "A\rx\nANCHOR\nLINE");
    EXPECT_EQ(insert("A\r\nANCHOR\nB"), "A\r\nANCHOR\r\nLINE\r\nB");
    // Without an anchor, trailing blank lines are removed and the line is added after one empty
    // line.
    EXPECT_EQ(insert("A\n\n  \n"), "A\n\nLINE");
    // The anchor need not fill its line, and only the first line holding it gets the insertion.
    EXPECT_EQ(insert("ANCHOR 1\nANCHOR 2"), "ANCHOR 1\nLINE\nANCHOR 2");
}

TEST(FieldNormalizers, CreatorAndSectionMaps) {
    // A key must read as a whole number from 1 to the 64-bit maximum. A plus sign or leading zeros
    // are accepted and kept as written; a minus, a point or a space is not, and neither is the
    // maximum plus one. "45" goes because its only value is blank, while "+12" loses just the
    // field with the blank name.
    FieldsMap fields{{"123", {{"server", "  EU "}}},
                     {"abc", {{"x", "1"}}},
                     {"0", {{"y", "2"}}},
                     {"45", {{"z", "  "}}},
                     {"+12", {{" ", "v"}, {"a", "v"}}},
                     {"0012", {{"a", "v"}}},
                     {"-12", {{"a", "v"}}},
                     {"1.5", {{"a", "v"}}},
                     {" 7", {{"a", "v"}}},
                     {"18446744073709551616", {{"a", "v"}}},
                     {"18446744073709551615", {{"a", "v"}}}};
    clean_creator_fields(fields);
    EXPECT_EQ(fields, (FieldsMap{{"123", {{"server", "EU"}}},
                                 {"+12", {{"a", "v"}}},
                                 {"0012", {{"a", "v"}}},
                                 {"18446744073709551615", {{"a", "v"}}}}));

    // The value must be non-zero as well, and a bare "+" is no number.
    PlacesMap places{{"10", 3}, {"11", 0}, {"x", 4}, {"+", 5}};
    clean_creator_places(places);
    EXPECT_EQ(places, (PlacesMap{{"10", 3}}));

    std::map<std::string, std::string> section{{"a", " 1 "}, {" ", "2"}, {"b", " "}};
    clean_section_fields(section);
    EXPECT_EQ(section, (std::map<std::string, std::string>{{"a", "1"}}));
}

TEST(FieldNormalizers, SmallTextOperations) {
    // Carriage return and line feed each become a space, so a CRLF leaves two.
    EXPECT_EQ(flatten_line_breaks("a\r\nb\nc"), "a  b c");
    std::string class_id = "class 12-34٥";
    keep_ascii_digits(class_id);
    EXPECT_EQ(class_id, "1234");
    // Placeholder names are compared whole and by case: "логин_en" and "Логин" do not count as
    // "логин".
    EXPECT_TRUE(has_login_placeholder({"x", "логин"}));
    EXPECT_FALSE(has_login_placeholder({"логин_en"}));
    EXPECT_TRUE(has_password_placeholder({"пароль"}));
    EXPECT_TRUE(has_account_placeholder({"пароль_почты"}));
    EXPECT_FALSE(has_account_placeholder({"логин_en", "Логин"}));
}

TEST(TelegramProduct, FragmentLimits) {
    EXPECT_EQ(check_telegram_product(StarsProduct{50}), std::nullopt);
    EXPECT_EQ(check_telegram_product(StarsProduct{49}),
              "Fragment продаёт от 50 звёзд, а в заказе 49");
    // The month count is a byte type that streams as a character, so the refusal below also proves
    // that it is written as the digit 4.
    for (std::uint8_t months : {3, 6, 12}) {
        EXPECT_EQ(check_telegram_product(PremiumProduct{months}), std::nullopt);
    }
    EXPECT_EQ(check_telegram_product(PremiumProduct{4}),
              "Premium бывает на 3, 6 или 12 месяцев, а не на 4");
}

}  // namespace
}  // namespace zl::autopilot
