/*
 * Pins the text checks and cleaners to exact results, down to the wording of a refusal. Contact,
 * buyer text and part of the promo cases come from a JSON file; the limits and the normalising
 * rules are written out here. The checks answer in two shapes: check_message_text gives an
 * optional refusal, while the buyer, payment and promo checks give a result that holds either the
 * cleaned text or an error. Loops over that second shape assert ok() first, because the next line
 * reads one side of the result.
 */
#include "autopilot/text_checks.hpp"
#include "core/tests/build_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace zl::autopilot {
namespace {

// Used to build texts that sit exactly on a limit or one step past it; with n of 0 the result is
// empty.
std::string repeat(std::string_view part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.append(part);
    return out;
}

// The cases the interface's own text checks are tested with too.
nlohmann::json text_check_cases() {
    // A file that can't be opened leaves the stream failed, and parse then throws, so a wrong path
    // fails the test instead of yielding no cases.
    std::ifstream in(zl::build_paths::source_dir() + "/libs/autopilot/tests/data/text-checks.json");
    return nlohmann::json::parse(in);
}

TEST(DetectContactOrLink, SharedCases) {
    // The section is copied out of the temporary document, so it stays valid in the loop. A
    // missing section would come back as null, which counts as empty and stops at the assertion
    // below.
    const auto cases = text_check_cases()["contact"];
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const auto text = c["text"].get<std::string>();
        EXPECT_EQ(detect_contact_or_link(text), c["contact"].get<bool>()) << text;
    }
}

TEST(CheckMessageText, Limits) {
    EXPECT_EQ(check_message_text("   "), "пустое сообщение");
    // 999 pairs of letter and space plus two letters make exactly 2000 characters. In UTF-8 that
    // is 3001 bytes, so the limit has to count characters. The spaces keep the words short enough
    // for the word limit.
    EXPECT_EQ(check_message_text(repeat("я ", 999) + "яя"), std::nullopt);
    // The same pattern one character longer: 1000 pairs and one letter are 2001.
    EXPECT_EQ(check_message_text(repeat("я ", 1000) + "я"), "сообщение длиннее 2000 символов");
    // 19 line breaks make 20 lines, the largest count accepted; the next case has 20 breaks and so
    // 21 lines.
    EXPECT_EQ(check_message_text(repeat("a\n", 19) + "a"), std::nullopt);
    EXPECT_EQ(check_message_text(repeat("a\n", 20) + "a"), "в сообщении больше 20 строк");
    // 160 letters take 320 bytes, so the word limit counts characters as well.
    EXPECT_EQ(check_message_text(repeat("ы", 160)), std::nullopt);
    EXPECT_EQ(check_message_text("a " + repeat("ы", 161)),
              "в сообщении есть слово длиннее 160 символов");
    // Too long and too many lines: the length decides.
    EXPECT_EQ(check_message_text(repeat("ab\n", 700)), "сообщение длиннее 2000 символов");
}

TEST(CheckBuyerText, SharedCases) {
    const std::string contact =
        "В тексте «Поле» похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1 и 2.1.12)";
    const std::string confirm =
        "В тексте «Поле» есть просьба подтвердить заказ. До выполнения заказа Zuvelo это "
        "запрещает (п. 2.1.2)";
    const auto cases = text_check_cases()["buyerText"];
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const auto text = c["text"].get<std::string>();
        const auto result = check_buyer_text("Поле", text, c["afterCompletion"].get<bool>());
        // Each case must carry the refusal member, if only as null: operator[] on a const JSON
        // object doesn't add a missing key.
        if (c["refusal"].is_null()) {
            ASSERT_TRUE(result.ok()) << text;
            EXPECT_EQ(*result, c["result"].get<std::string>());
        } else {
            ASSERT_FALSE(result.ok()) << text;
            EXPECT_EQ(result.error().kind, core::ErrorKind::Invalid);
            // A refusal other than "contact" is expected to be the confirmation message, so a
            // third kind in the data needs a branch of its own here.
            EXPECT_EQ(result.error().message, c["refusal"] == "contact" ? contact : confirm)
                << text;
        }
    }
}

// Limits of check_message_text come back with the field's name in front. The first text is also
// one word of 2001 letters, yet the length is what gets reported.
TEST(CheckBuyerText, ChatMessageLimits) {
    const struct {
        std::string text;
        std::string refusal;
    } cases[] = {
        {repeat("я", 2001), "В тексте «Поле»: сообщение длиннее 2000 символов"},
        {repeat("a\n", 21), "В тексте «Поле»: в сообщении больше 20 строк"},
    };
    for (const auto& c : cases) {
        const auto result = check_buyer_text("Поле", c.text, false);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.refusal);
    }
}

TEST(CheckPaymentMessage, RefusesPlaceholdersAndConfirmation) {
    EXPECT_EQ(*check_payment_message("  Спасибо за оплату  "), "Спасибо за оплату");
    // Empty text is accepted here, although check_message_text refuses a blank message.
    EXPECT_EQ(*check_payment_message(""), "");
    EXPECT_EQ(check_payment_message("Ваш {товар} оплачен").error().message,
              "В тексте «Сообщение Zuvelo при оплате» Zuvelo не подставляет {ник} и {товар}, "
              "напишите его без фигурных скобок");
    // A lone closing brace is enough for a refusal; no complete placeholder is needed.
    EXPECT_FALSE(check_payment_message("только }").ok());
    EXPECT_EQ(check_payment_message("Подтвердите заказ").error().message,
              "В тексте «Сообщение Zuvelo при оплате» есть просьба подтвердить заказ. До "
              "выполнения заказа Zuvelo это запрещает (п. 2.1.2)");
    // The brace rule belongs to the payment message: the same sentence passes as ordinary buyer
    // text.
    EXPECT_TRUE(check_buyer_text("Поле", "Ваш {товар} оплачен", false).ok());
}

TEST(CheckPromoText, Table) {
    const std::string sale =
        "В объявлении для «Игра» есть продажа. В чатах Zuvelo можно только скупать, продавать "
        "там запрещено (п. 1.7)";
    // result is the trimmed text when ok is true and the refusal otherwise. The rows also fix the
    // order of checks: "a\n" 300 times breaks both the length and the line limit, and length is
    // reported. "sell" counts as a sale word with a space after it, so "sell me" is refused while
    // a final "sell" and "sellers" pass.
    const struct {
        std::string text;
        std::string result;
        bool ok;
    } cases[] = {
        {"  ", "", true},
        {" Скупаю золото ", "Скупаю золото", true},
        {"Продаю золото", sale, false},
        {"Скупаю золото, sell me", sale, false},
        {"Скупаю, sell", "Скупаю, sell", true},
        {"Скупаю, sellers", "Скупаю, sellers", true},
        {"Скупаю, пишите @buyer_one",
         "В объявлении для «Игра» похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1)",
         false},
        {repeat("a\n", 300), "Объявление для «Игра» длиннее 500 символов", false},
        {repeat("a\n", 10) + "a", "В объявлении для «Игра» больше 10 строк", false},
        {repeat("ы", 200), "В объявлении для «Игра»: в сообщении есть слово длиннее 160 символов",
         false},
    };
    for (const auto& c : cases) {
        const auto result = check_promo_text("Игра", c.text);
        // The assertion must come first, since the next line takes the value or the error
        // according to c.ok.
        ASSERT_EQ(result.ok(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? *result : result.error().message, c.result);
    }
}

// A case is its "text", or "part" repeated "times" times and then "tail".
std::string case_text(const nlohmann::json& c) {
    if (c.contains("text")) return c["text"].get<std::string>();
    // The repeated form keeps long texts short in the data file; "tail" may be left out and then
    // adds nothing.
    return repeat(c["part"].get<std::string>(), c["times"].get<std::size_t>()) +
           c.value("tail", std::string());
}

TEST(CheckPromoText, SharedCases) {
    const std::map<std::string, std::string> refusals = {
        {"contact",
         "В объявлении для «Игра» похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1)"},
        {"sale",
         "В объявлении для «Игра» есть продажа. В чатах Zuvelo можно только скупать, продавать "
         "там запрещено (п. 1.7)"},
        {"length", "Объявление для «Игра» длиннее 500 символов"},
        {"lines", "В объявлении для «Игра» больше 10 строк"},
        {"word", "В объявлении для «Игра»: в сообщении есть слово длиннее 160 символов"},
    };
    const auto cases = text_check_cases()["promoText"];
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const auto text = case_text(c);
        const auto result = check_promo_text("Игра", text);
        if (c["refusal"].is_null()) {
            ASSERT_TRUE(result.ok()) << text;
            // An accepted case may leave out "result"; then acceptance alone is tested.
            if (c.contains("result")) {
                EXPECT_EQ(*result, c["result"].get<std::string>());
            }
        } else {
            ASSERT_FALSE(result.ok()) << text;
            // at() throws for a refusal name that is not in the map, so a misspelt name in the
            // data fails the test.
            EXPECT_EQ(result.error().message, refusals.at(c["refusal"].get<std::string>())) << text;
        }
    }
}

TEST(CheckPromoText, EverySaleWord) {
    // The "x" glued to the end shows that the stems match inside a longer word, as in "продаюx".
    // The last entry brings its own space and becomes "sell x". Mixed capitals show that case
    // doesn't matter, in Cyrillic too.
    for (const char* word : {"продаю", "Продам", "продаём", "продаем", "ПРОДАЖА", "продаже",
                             "продажу", "отдам", "Selling", "sell "}) {
        EXPECT_FALSE(check_promo_text("Игра", std::string("Скупаю, ") + word + "x").ok()) << word;
    }
}

// Spaces around either number and a leading plus are accepted, but a sign without digits is not.
// 4294967296 is 2^32, which would wrap to a valid hour 0 if the overflow went unnoticed.
TEST(IsValidClockTime, Table) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {" 9 : 30 ", true}, {"+7:+5", true},         {"7:5", true},    {"07:05", true},
        {"23:59", true},    {"24:00", false},        {"23:60", false}, {"12:30:00", false},
        {"-1:30", false},   {"930", false},          {":30", false},   {"+:30", false},
        {"9:", false},      {"4294967296:0", false}, {"1a:00", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_clock_time(c.text), c.valid) << c.text;
}

TEST(NormalizeUserNames, TrimsStripsAndDropsRepeats) {
    // The first spelling wins: "bob" is dropped after "@Bob". Both spellings of the Cyrillic name
    // stay, so repeats are found without regard to case for Latin letters but not for these.
    EXPECT_EQ(normalize_user_names({"@Bob", "bob", " @@alice ", "", "@", "Алиса", "алиса"}),
              (std::vector<std::string>{"Bob", "alice", "Алиса", "алиса"}));
    // Spaces are trimmed before the @ is stripped and not again afterwards, which leaves the inner
    // space at the front.
    EXPECT_EQ(normalize_user_names({"@ bob"}), (std::vector<std::string>{" bob"}));
}

TEST(NormalizeKeywordList, SplitsTrimsAndJoins) {
    // Commas and line breaks both separate, and pieces that are blank after trimming disappear
    // instead of leaving empty entries.
    EXPECT_EQ(normalize_keyword_list(" gold,  silver\n\n, ,x "), "gold, silver, x");
    EXPECT_EQ(normalize_keyword_list("a,,b\nc"), "a, b, c");
    EXPECT_EQ(normalize_keyword_list(" ,\n "), "");
}

// The two cleaners differ on a value of one space: the filter cleaner removes it, the other keeps
// it. Values that stay are not trimmed.
TEST(MapCleaners, BlankAndEmptyValues) {
    std::map<std::string, std::string> filters{{"a", " "}, {"b", " 1 "}};
    drop_blank_filters(filters);
    EXPECT_EQ(filters, (std::map<std::string, std::string>{{"b", " 1 "}}));

    std::map<std::string, std::string> values{{"a", ""}, {"b", " "}};
    drop_empty_values(values);
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"b", " "}}));
}

// No message means success, and the title then goes unused.
TEST(WrapLotError, PutsTheMessageAfterTheTitle) {
    EXPECT_TRUE(wrap_lot_error("Лот", std::nullopt).ok());
    EXPECT_EQ(wrap_lot_error("Premium", std::string("причина")).error().message,
              "Лот «Premium»: причина");
}

}  // namespace
}  // namespace zl::autopilot
