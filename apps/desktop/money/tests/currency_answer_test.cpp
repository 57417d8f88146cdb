/*
 * Checks how the marketplace's JSON answer to a currency switch is sorted into a question to
 * confirm, a finished switch or a refusal. Each row's raw JSON is parsed, read by
 * read_switch_answer and flattened by outcome() into one string, so a single comparison covers
 * both the alternative chosen and its texts. The rows share no state and need no session or fake
 * marketplace.
 */
#include "desktop/money/currency_answer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zl::app {
namespace {

// "confirm: title | text", "done" or "refused: text".
std::string outcome(const nlohmann::json& answer) {
    const SwitchAnswer read = read_switch_answer(answer);
    if (const auto* confirm = std::get_if<SwitchConfirm>(&read)) {
        return "confirm: " + confirm->title + " | " + confirm->text;
    }
    if (std::holds_alternative<SwitchDone>(read)) return "done";
    // std::get throws when the variant holds another alternative, so one added later fails here
    // instead of passing as a refusal.
    return "refused: " + std::get<SwitchRefused>(read).text;
}

// A string modal is tried first, then a string url, even an empty one, then msg, error and
// message. The first string among those three decides: a blank msg gives the fallback text
// although error says "Недоступно", while error true is skipped and " Позже " is taken, trimmed.
TEST(SwitchAnswer, ModalUrlOrTheFirstStringOfTheMessages) {
    const struct {
        const char* name;
        const char* answer;
        const char* outcome;
    } cases[] = {
        {"modal with title and body",
         R"({"modal":"<div class=\"modal-header\"><h4 class=\"modal-title\"> Смена валюты </h4></div><div class=\"modal-body\"><p>Цены</p>\n<p>пересчитаются</p></div>"})",
         "confirm: Смена валюты | Цены пересчитаются"},
        {"modal without a title", R"({"modal":"<div class=\"modal-body\">Точно?</div>"})",
         "confirm: Zuvelo просит подтвердить смену валюты | Точно?"},
        {"modal without a body: the whole text, blanks collapsed",
         R"({"modal":"<h4 class=\"modal-title\">Валюта</h4>\n  <p>Будет   доллар</p>"})",
         "confirm: Валюта | Валюта Будет доллар"},
        {"an empty body is still the body",
         R"({"modal":"<h4 class=\"modal-title\">Валюта</h4><div class=\"modal-body\"> </div>"})",
         "confirm: Валюта | "},
        {"the modal wins over a url", R"({"modal":"<p>Да?</p>","url":"/account"})",
         "confirm: Zuvelo просит подтвердить смену валюты | Да?"},
        {"url", R"({"url":"/account/balance"})", "done"},
        {"a modal that is no string is absent", R"({"modal":1,"url":""})", "done"},
        {"msg with a url as a number", R"({"msg":"ошибка","url":5})", "refused: ошибка"},
        {"error of blanks only", R"({"error":"   "})",
         "refused: Zuvelo не подтвердил смену валюты"},
        {"blank msg decides before error", R"({"msg":" ","error":"Недоступно"})",
         "refused: Zuvelo не подтвердил смену валюты"},
        {"error true is no text", R"({"error":true,"message":" Позже "})", "refused: Позже"},
        {"nothing usable", R"({"modal":null,"url":null})",
         "refused: Zuvelo не подтвердил смену валюты"},
        {"not an object", R"(["url"])", "refused: Zuvelo не подтвердил смену валюты"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(nlohmann::json::parse(c.answer)), c.outcome) << c.name;
    }
}

}  // namespace
}  // namespace zl::app
