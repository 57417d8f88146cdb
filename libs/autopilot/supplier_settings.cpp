/*
 * Provides the default texts of the Topup and Fox sections and resolves JSON keys for them and
 * their lot records. Limits, switches and other numbers are not set here: they come from the
 * member initializers in supplier_settings.hpp. Braced names are stored as written.
 */
#include "autopilot/supplier_settings.hpp"

#include "autopilot/supplier_settings_json.hpp"

namespace zl::autopilot {

// Buyer texts stay as written; the formatter miscounts the width of emoji here.
// clang-format off
namespace {

// Becomes fail_text in both sections, so an edit here changes the default of both.
constexpr const char* delivery_failed_text =
    "Автоматически выдать не получилось, я уже разбираюсь и скоро напишу 🙏";
// Shared as well, under different names: empty_text in Topup and refund_text in Fox. Each section
// stores its own std::string copy, so changing one at run time leaves the other alone.
constexpr const char* refunded_text =
    "Выдать заказ сейчас не получается, поэтому вернул деньги. Извините за "
    "неудобство 🙏";

}  // namespace

Topup default_topup_settings() {
    Topup topup;
    topup.ask_text =
        "Спасибо за заказ! 🙌 Напишите сюда логин Steam: это имя для входа в аккаунт, а "
        "не ник в профиле.";
    topup.confirm_text =
        "Пополняю Steam на {сумма}, логин {логин}. Логин верный? Ответьте «да» или "
        "пришлите другой. Важно: если пополнить чужой аккаунт, деньги не вернуть.";
    topup.missing_text =
        "Логин {логин} не нашёлся в Steam 🤔 Нужно имя для входа в аккаунт, а не ник в "
        "профиле. Пришлите его ещё раз.";
    topup.done_text =
        "Готово ✅ Пополнил Steam {логин} на {сумма}. Деньги обычно приходят за пару "
        "минут, баланс виден в правом верхнем углу Steam. Если всё на месте, "
        "подтвердите, пожалуйста, выполнение заказа.";
    // The codes and the activation text stand on lines of their own, so values with several lines
    // fit.
    topup.code_text =
        "Готово ✅ Ваш код:\n{коды}\n\n{активация}\n\nЕсли всё получилось, подтвердите, "
        "пожалуйста, выполнение заказа.";
    topup.small_text =
        "Сумма {сумма} меньше минимальной для пополнения, поэтому вернул деньги. "
        "Оформите, пожалуйста, заказ на сумму побольше 🙏";
    topup.empty_text = refunded_text;
    topup.fail_text = delivery_failed_text;
    return topup;
}

Fox default_fox_settings() {
    Fox fox;
    // Ends in a colon because it introduces what was bought; the instructions are in how_text.
    fox.done_text = "Готово ✅ Ваш заказ «{товар}»:";
    fox.how_text =
        "{инструкция}\n\nЕсли всё получилось, подтвердите, пожалуйста, выполнение заказа.";
    fox.refund_text = refunded_text;
    fox.fail_text = delivery_failed_text;
    return fox;
}
// clang-format on

TopupLot build_default_topup_lot() {
    // The member initializers already hold the defaults: kind "login", currency "RUB" and service
    // 1.
    return TopupLot{};
}

std::optional<std::size_t> match_topup_settings_key(std::string_view key) {
    return core::json_record_key_index<Topup>(key);
}

std::optional<std::size_t> match_topup_lot_key(std::string_view key) {
    return core::json_record_key_index<TopupLot>(key);
}

std::optional<std::size_t> match_fox_settings_key(std::string_view key) {
    return core::json_record_key_index<Fox>(key);
}

// Indexes differ between the lot records: "product" is the fourth field of FoxLot but the sixth of
// TopupLot.
std::optional<std::size_t> match_fox_lot_key(std::string_view key) {
    return core::json_record_key_index<FoxLot>(key);
}

}  // namespace zl::autopilot
