#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "zuvelo/raise.hpp"

namespace zl::market {
namespace {

constexpr auto none = std::nullopt;

TEST(Raise, FormNamesTheGameTheFirstSectionAndEverySection) {
    EXPECT_EQ(
        build_raise_form(41, {7, 9}),
        (FormPairs{{"game_id", "41"}, {"node_id", "7"}, {"node_ids[]", "7"}, {"node_ids[]", "9"}}));
}

TEST(Raise, AnswersGiveTheOutcome) {
    struct Case {
        const char* answer;
        RaiseOutcome outcome;
    };
    const Case cases[] = {
        {R"({"msg":"Подождите 5 минут.","error":1})", {false, 300, "Подождите 5 минут."}},
        {R"({"msg":"Please wait 30 seconds","error":true})", {false, 60, "Please wait 30 seconds"}},
        {R"({"msg":"Зачекайте 1 годину 20 хвилин","error":true})",
         {false, 4800, "Зачекайте 1 годину 20 хвилин"}},
        {R"({"msg":"Подождите 2 дня","error":true})", {false, 172800, "Подождите 2 дня"}},
        {R"({"msg":"Подождите немного","error":true})", {false, 3600, "Подождите немного"}},
        {R"({"msg":"Ошибка","error":true})", {false, none, "Ошибка"}},
        // A wait given as a number has no lower limit; a broken one lets the text decide.
        {R"({"error":true,"wait":25})", {false, 25, none}},
        {R"({"error":true,"wait":"120"})", {false, 120, none}},
        {R"({"error":true,"wait":"+120"})", {false, 120, none}},
        {R"({"error":true,"wait":-5,"msg":"Подождите 2 минуты"})",
         {false, 120, "Подождите 2 минуты"}},
        {R"({"error":true,"wait":2.0})", {false, none, none}},
        {R"({"error":true})", {false, none, none}},
        // A link asks the seller to act; the error flag does not matter there.
        {R"({"url":"x"})", {false, 7200, "Zuvelo просит открыть x"}},
        {R"({"url":"x","msg":"Подтвердите","wait":30,"error":false})", {false, 30, "Подтвердите"}},
        {R"({"url":"","error":false})", {true, none, none}},
        // What does not set the error flag is a raise.
        {R"({"error":"1","msg":"Подняты"})", {true, none, "Подняты"}},
        {R"({"error":0})", {true, none, none}},
        {R"({"error":1.0})", {true, none, none}},
        {R"({"error":18446744073709551615})", {true, none, none}},
        {R"({"error":-1})", {false, none, none}},
        {R"({})", {true, none, none}},
        {R"({"msg":"","error":false,"wait":10})", {true, 10, none}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raise_outcome(read_raise_answer(nlohmann::json::parse(c.answer))), c.outcome)
            << c.answer;
    }
}

TEST(Raise, WaitReadFromText) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> wait;
    };
    const Case cases[] = {
        {"Подождите 1 час 5 минут.", 3900},
        {"ПОДОЖДИТЕ 3 ЧАСА", 10800},
        {"wait 1 day, 2 hours and 3 minutes", 86400 + 7200 + 180},
        {"осталось 2 суток", 172800},
        {"1 день", 86400},
        {"5 днів", 432000},
        {"10 секунд", 60},  // never below a minute
        {"+2 minutes", 120},
        {"2,5 минут", 300},  // the comma ends the number: "5 минут"
        {"5мин", none},      // a number written together with its unit is not read
        {"5 min", none},
        {"please wait", 3600},
        {"Зачекайте", 3600},
        {"", none},
        {"18446744073709551615 дней", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616 минут", none},  // not a 64-bit number
        {"18446744073709551615 секунд 1 секунда", std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(wait_from_text(c.text), c.wait) << c.text;
}

}  // namespace
}  // namespace zl::market
