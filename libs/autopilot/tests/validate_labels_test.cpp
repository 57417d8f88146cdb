/*
 * Runs the buyer-facing message templates listed in one table through validate_settings and checks
 * that each is refused under its own label. A row pairs an accessor into the settings tree with
 * that label and a flag for the confirmation rule. A helper puts one probe text into an otherwise
 * default tree and returns the outcome as a string. The test then tries a contact, too many lines
 * and a request to confirm the order.
 */
#include "validate_cases.hpp"

namespace zl::autopilot {
namespace {

// Every buyer text: where it lives, the label its refusals name, and whether it may ask
// the buyer to confirm the order.
#define ZL_FIELD(path) [](Settings& s) -> std::string& { return s.path; }

struct FieldRef {
    // Returns a reference into the tree it is given, so one pointer serves for writing and must
    // not outlive that tree. The lambdas made by the macro capture nothing and so convert to it.
    std::string& (*at)(Settings&);
    const char* label;
    // True means a request to confirm the order is accepted in this text; false means it must be
    // refused.
    bool after_completion;
};

// Labels are not unique: «Возврат» and «Ник не найден», for example, appear in several sections,
// so a failure trace alone may not tell which field is meant. The flag cannot be read off the
// label either, as «Перед данными заказа» has false and «Код для покупателя» has true. A text gets
// these checks only through a row here, so a new buyer text needs one of its own.
const FieldRef buyer_texts[] = {
    {ZL_FIELD(reviews.ask_text), "Просьба об отзыве", true},
    {ZL_FIELD(orders.ticket_text), "Заявка в поддержку", true},
    {ZL_FIELD(autoreply.greeting), "Приветствие", false},
    {ZL_FIELD(autoreply.away), "Нет на месте", false},
    {ZL_FIELD(autoreply.paid), "После оплаты", false},
    {ZL_FIELD(autoreply.confirmed), "После подтверждения", true},
    {ZL_FIELD(telegram.ask_text), "Просьба прислать ник", false},
    {ZL_FIELD(telegram.start_text), "Перед отправкой", false},
    {ZL_FIELD(telegram.paid_text), "Сообщение Zuvelo при оплате", false},
    {ZL_FIELD(telegram.confirm_text), "Проверка ника", false},
    {ZL_FIELD(telegram.done_text), "После выдачи", true},
    {ZL_FIELD(telegram.missing_text), "Ник не найден", false},
    {ZL_FIELD(telegram.small_text), "Меньше 50 звёзд", false},
    {ZL_FIELD(telegram.fail_text), "Ошибка выдачи", false},
    {ZL_FIELD(telegram.funds_text), "Ждём пополнения кошелька", false},
    {ZL_FIELD(telegram.funds_refund_text), "Возврат без пополнения", false},
    {ZL_FIELD(telegram.gifts.ask_text), "Просьба прислать ник", false},
    {ZL_FIELD(telegram.gifts.confirm_text), "Проверка ника", false},
    {ZL_FIELD(telegram.gifts.done_text), "После отправки", true},
    {ZL_FIELD(telegram.gifts.missing_text), "Ник не найден", false},
    {ZL_FIELD(telegram.gifts.closed_text), "Подарки закрыты", false},
    {ZL_FIELD(telegram.gifts.fail_text), "Ошибка отправки", false},
    {ZL_FIELD(rent.delivery_text), "Выдача аккаунта", false},
    {ZL_FIELD(rent.code_text), "Код Steam Guard", false},
    {ZL_FIELD(rent.time_text), "Сколько осталось", false},
    {ZL_FIELD(rent.warn_text), "Скоро конец", false},
    {ZL_FIELD(rent.extend_text), "Продление", false},
    {ZL_FIELD(rent.hold_text), "Повторная оплата", false},
    {ZL_FIELD(rent.end_text), "Аренда закончилась", true},
    {ZL_FIELD(rent.end_done_text), "Аренда закончилась, заказ подтверждён", false},
    {ZL_FIELD(rent.fail_text), "Возврат", false},
    {ZL_FIELD(rent.wait_text), "Задержка", false},
    {ZL_FIELD(rent.busy_text), "Все аккаунты заняты", false},
    {ZL_FIELD(rent.extend_lot_text), "Ссылка на продление", false},
    {ZL_FIELD(rent.help_text), "Команды", false},
    {ZL_FIELD(rent.seller_text), "Позвать продавца", false},
    {ZL_FIELD(rent.bonus_text), "Бонус за отзыв", false},
    {ZL_FIELD(rent.bonus_later_text), "Бонус на следующую аренду", false},
    {ZL_FIELD(rent.bonus_used_text), "Бонус к новой аренде", false},
    {ZL_FIELD(trade.ask_text), "Просьба прислать ссылку", false},
    {ZL_FIELD(trade.confirm_text), "Проверка аккаунта", false},
    {ZL_FIELD(trade.link_text), "Ссылка не подошла", false},
    {ZL_FIELD(trade.hold_text), "Задержка обмена", false},
    {ZL_FIELD(trade.sent_text), "Обмен отправлен", false},
    {ZL_FIELD(trade.done_text), "Обмен принят", true},
    {ZL_FIELD(trade.declined_text), "Обмен не принят", false},
    {ZL_FIELD(trade.wait_text), "Задержка выдачи", false},
    {ZL_FIELD(trade.refund_text), "Возврат", false},
    {ZL_FIELD(smm.ask_text), "Просьба прислать ссылку", false},
    {ZL_FIELD(smm.confirm_text), "Проверка ссылки", false},
    {ZL_FIELD(smm.link_text), "Ссылка не подошла", false},
    {ZL_FIELD(smm.started_text), "Заказ запущен", false},
    {ZL_FIELD(smm.status_text), "Ответ на !статус", false},
    {ZL_FIELD(smm.done_text), "Заказ выполнен", true},
    {ZL_FIELD(smm.wait_text), "Задержка запуска", false},
    {ZL_FIELD(smm.refund_text), "Возврат", false},
    {ZL_FIELD(smm.refill_text), "Докрутка запрошена", false},
    {ZL_FIELD(smm.refill_no_text), "Докрутка недоступна", false},
    {ZL_FIELD(topup.ask_text), "Просьба прислать логин", false},
    {ZL_FIELD(topup.confirm_text), "Проверка логина", false},
    {ZL_FIELD(topup.missing_text), "Логин не найден", false},
    {ZL_FIELD(topup.done_text), "После пополнения", true},
    {ZL_FIELD(topup.code_text), "Код для покупателя", true},
    {ZL_FIELD(topup.small_text), "Сумма слишком мала", false},
    {ZL_FIELD(topup.empty_text), "Возврат денег", false},
    {ZL_FIELD(topup.fail_text), "Ошибка выдачи", false},
    {ZL_FIELD(fox.done_text), "Перед данными заказа", false},
    {ZL_FIELD(fox.how_text), "Инструкция покупателю", true},
    {ZL_FIELD(fox.refund_text), "Возврат денег", false},
    {ZL_FIELD(fox.fail_text), "Ошибка выдачи", false},
    {ZL_FIELD(steam.payment_ru), "Сообщение после оплаты", false},
    {ZL_FIELD(steam.payment_en), "Сообщение после оплаты, EN", false},
};

#undef ZL_FIELD

// Folds both outcomes into one string, so that a single comparison covers acceptance and the exact
// refusal. It does not report how an accepted text was changed.
std::string validation_message(std::string& (*at)(Settings&), std::string text) {
    Settings s = default_settings();
    // Writes through the accessor into the local tree; the other fields keep their defaults, so a
    // refusal comes from this text.
    at(s) = std::move(text);
    auto result = validate_settings(std::move(s));
    return result.ok() ? std::string("accepted") : result.error().message;
}

TEST(ValidateBuyerTexts, EachTextIsCheckedUnderItsLabel) {
    // The placeholders some texts must hold, so that only the checked rule can refuse.
    const std::string needed = " {логин} {пароль} {код} {ссылка} {коды} {инструкция}";
    // The same probes go to each row, with all the placeholders appended even where a text does
    // not need them. Without them the code text, which must hold {коды}, or the instruction text,
    // which must hold {инструкция}, could be refused for that instead.
    for (const auto& text : buyer_texts) {
        SCOPED_TRACE(text.label);
        EXPECT_EQ(validation_message(text.at, "пишите @seller_01" + needed),
                  "В тексте «" + std::string(text.label) +
                      "» похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1 и 2.1.12)");
        EXPECT_EQ(validation_message(text.at, testing::repeat("a\n", 21) + needed),
                  "В тексте «" + std::string(text.label) + "»: в сообщении больше 20 строк");
        // The comma and the polite word stand between the verb and its object, so the rule has to
        // recognise more than the fixed phrase "Подтвердите заказ".
        const std::string confirm = "Подтвердите, пожалуйста, заказ" + needed;
        // For texts sent after completion the whole validation must succeed, so here the appended
        // placeholders matter for acceptance too.
        const std::string expected =
            text.after_completion
                ? "accepted"
                : "В тексте «" + std::string(text.label) +
                      "» есть просьба подтвердить заказ. До выполнения заказа Zuvelo это "
                      "запрещает (п. 2.1.2)";
        // The text with this label skips the confirmation probe only; the contact and line probes
        // above still ran on it. The view makes the comparison go by content, where two bare
        // pointers would compare addresses.
        if (std::string_view(text.label) != "Сообщение Zuvelo при оплате") {
            EXPECT_EQ(validation_message(text.at, confirm), expected);
        }
    }
}

}  // namespace
}  // namespace zl::autopilot
