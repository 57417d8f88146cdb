/*
 * Checks validate_settings as a whole: the default tree passes unchanged, its steps run in a fixed
 * order, and the general section goes through untouched. One table holds a single violation for
 * each listed step, in running order. The first test over it proves that each row is refused
 * alone, and the second combines rows in pairs to prove which refusal wins.
 */
#include "autopilot/validate_settings.hpp"
#include "validate_cases.hpp"

#include <gtest/gtest.h>

namespace zl::autopilot {
namespace {

// The section tables build their expected trees from the defaults, so if validation altered a
// default, unrelated rows there would fail too. The second pass feeds the result back in and must
// change nothing.
TEST(ValidateSettings, DefaultsAreAFixpoint) {
    auto once = validate_settings(default_settings());
    ASSERT_TRUE(once.ok()) << once.error().message;
    EXPECT_TRUE(*once == default_settings());
    auto twice = validate_settings(*once);
    ASSERT_TRUE(twice.ok());
    EXPECT_TRUE(*twice == *once);
}

// One violation per step, in the order the steps run.
struct Violation {
    const char* step;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*apply)(Settings&);
    const char* message;
};

// The row order is itself test data: it must follow the order of the validation steps, and moving
// a step means moving its row. Several rows insert a newly built entry, whose unset id or section
// is what gets refused.
const Violation violations[] = {
    {"withdraw", [](Settings& s) { s.withdraw.enabled = true; },
     "Для автовывода выберите способ и реквизиты"},
    {"reviews and orders",
     [](Settings& s) {
         s.orders.ticket = true;
         s.orders.ticket_text = "";
     },
     "Напишите текст заявки в поддержку"},
    {"dump", [](Settings& s) { s.dump.lots = {DumpLot{}}; },
     "В автодемпинге повторяется или пустой лот"},
    {"autoreply", [](Settings& s) { s.autoreply.rules = {ReplyRule{}}; },
     "В авто-ответах повторяется ответ"},
    {"telegram", [](Settings& s) { s.telegram.ask_text = ""; },
     "Текст «Просьба прислать ник» не может быть пустым"},
    {"checker", [](Settings& s) { s.checker.rules = {CheckRule{}}; },
     "У правила чекера не выбран раздел"},
    {"promo", [](Settings& s) { s.promo.chats = {PromoChat{}}; }, "У объявления не выбрана игра"},
    {"rent", [](Settings& s) { s.rent.lots = {RentLot{}}; }, "В аренде повторяется лот"},
    {"trade", [](Settings& s) { s.trade.lots = {TradeLot{}}; }, "В VodoZivu повторяется лот"},
    {"smm", [](Settings& s) { s.smm.lots = {SmmLot{}}; }, "В накрутке повторяется лот"},
    {"topup", [](Settings& s) { s.topup.code_text = "{код}"; },
     "В сообщении с кодом должна быть переменная {коды}, иначе покупатель не получит код"},
    {"fox", [](Settings& s) { s.fox.how_text = "Инструкция"; },
     "В сообщении с инструкцией должна быть переменная {инструкция}"},
    {"steam", [](Settings& s) { s.steam.sections = {SteamSection{}}; },
     "В Steam Accounts повторяется раздел"},
};

TEST(ValidateSettings, EachStepAloneIsRefused) {
    for (const auto& v : violations) {
        SCOPED_TRACE(v.step);
        Settings s = default_settings();
        v.apply(s);
        const auto result = validate_settings(std::move(s));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, v.message);
    }
}

// Covers each pair of the 13 rows once, 78 in all, with the row nearer the top expected to win.
TEST(ValidateSettings, TwoViolationsReportTheEarlierStep) {
    const std::size_t count = std::size(violations);
    for (std::size_t first = 0; first < count; ++first) {
        for (std::size_t later = first + 1; later < count; ++later) {
            SCOPED_TRACE(std::string(violations[first].step) + " + " + violations[later].step);
            Settings s = default_settings();
            // The edits are made in reverse of the expected order, so the message cannot depend on
            // which edit came first. The rows touch different sections, so neither edit undoes the
            // other.
            violations[later].apply(s);
            violations[first].apply(s);
            const auto result = validate_settings(std::move(s));
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message, violations[first].message);
        }
    }
}

TEST(ValidateSettings, GeneralIsNotExamined) {
    Settings s = default_settings();
    s.general.autostart = true;
    s.general.start_minimized = false;
    // Passes a copy, since the original is needed for the comparison of the whole tree below.
    auto result = validate_settings(s);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(*result == s);
}

}  // namespace
}  // namespace zl::autopilot
