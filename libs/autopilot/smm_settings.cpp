/*
 * Supplies the starting buyer texts and creator templates for SMM orders and resolves JSON keys to
 * field indexes. default_smm_settings embeds the result of default_smm_creator, and the JSON
 * records call the same two functions for their defaults. Names in braces are stored literally;
 * nothing here fills them in, so their spelling has to survive any edit of the wording.
 */
#include "autopilot/smm_settings.hpp"

#include "autopilot/smm_settings_json.hpp"

namespace zl::autopilot {

// Buyer texts stay as written; the formatter miscounts the width of emoji here.
// clang-format off
SmmCreator default_smm_creator() {
    SmmCreator creator;
    // The square brackets take in the leading separator together with the placeholder, so leaving
    // out the whole span leaves no stray dot.
    creator.title_ru = "⚡ {платформа} · {услуга}[ · {гарантия}] · {за} · автозапуск 24/7";
    creator.title_en = "⚡ {платформа} · {услуга_en}[ · {гарантия_en}] · {за_en} · auto start 24/7";
    // In the refill line the brackets hold the bullet, the full stop and the line break, so
    // omitting that span leaves no blank line.
    creator.desc_ru =
        "{значок} {услуга} в {платформа}[, {гарантия}]\n⚡ Запуск автоматический, "
        "круглосуточно\n\n📦 Что входит\n• {в_лоте}\n\n📝 Как заказать\n1. Укажите "
        "количество и оплатите.\n2. Бот напишет в чат заказа: пришлите {ссылка}.\n3. Бот "
        "уточнит, всё ли верно. Ответьте «+», и заказ уйдёт в работу.\n4. Когда бот "
        "сообщит о выполнении, проверьте результат и подтвердите заказ.\n\n⚠️ Условия\n• "
        "Старт обычно в течение часа, в часы нагрузки до суток.\n• {условие}.\n• Пока "
        "заказ выполняется, не заказывайте то же самое на ту же ссылку в другом "
        "месте.\n[• {докрутка}.\n]• Прогресс покажет команда !статус.\n• Если выполнить "
        "заказ не получится, деньги вернутся через Zuvelo.";
    // Uses the _en form of the placeholders except for {значок} and {платформа}, which both
    // languages share. A change to the order steps or terms has to be made in both descriptions.
    creator.desc_en =
        "{значок} {услуга_en} on {платформа}[, {гарантия_en}]\n⚡ Automatic start "
        "24/7\n\n📦 What you get\n• {в_лоте_en}\n\n📝 How to order\n1. Choose the quantity "
        "and pay.\n2. The bot writes in the order chat: send {ссылка_en}.\n3. The bot "
        "checks it with you. Reply \"+\" and the order starts.\n4. When the bot reports "
        "completion, check the result and confirm the order.\n\n⚠️ Terms\n• Usually "
        "starts within an hour, up to a day at peak times.\n• {условие_en}.\n• While the "
        "order runs, do not order the same thing for the same link elsewhere.\n[• "
        "{докрутка_en}.\n]• Type !status to see the progress.\n• If the order cannot be "
        "completed, the money is returned through Zuvelo.";
    // The struct leaves mode empty, so it is set here. The three values after it repeat the member
    // initializers in smm_settings.hpp; change both places together.
    creator.mode = "market";
    creator.floor = 30;
    creator.markup = 100;
    creator.active = true;
    return creator;
}

// Sets only the texts and the creator. Switches, the lot list and balance_alert keep their member
// initializers, so the section starts disabled with no lots.
Smm default_smm_settings() {
    Smm smm;
    smm.ask_text =
        "Спасибо за заказ! 🙌 Пришлите сюда {ссылка}, и я запущу {количество} {услуга}. "
        "Канал, группа или профиль должны быть открытыми.";
    smm.confirm_text =
        "Проверьте: {количество} {услуга} {куда}. Запускаю? Ответьте «+» или «да», или "
        "пришлите другую ссылку.";
    smm.link_text = "Эта ссылка не подходит: {причина}. Пришлите, пожалуйста, {ссылка}.";
    smm.started_text =
        "Запустил ✅ {количество} {услуга}. Обычно всё начинается в течение часа, "
        "прогресс покажет команда !статус.";
    smm.status_text = "Заказ {заказ}: {состояние}. Выполнено {выполнено} из {количество}.";
    // {докрутка} follows the full stop directly, so a non-empty value has to bring its own leading
    // space.
    smm.done_text =
        "Готово ✅ {количество} {услуга} выполнено.{докрутка} Если всё в порядке, "
        "подтвердите, пожалуйста, заказ 🙏";
    smm.wait_text =
        "Заказ запустится чуть позже обычного, продавец уже в курсе. Напишу сюда, как "
        "только всё начнётся.";
    smm.refund_text = "Простите, выполнить заказ не получилось: {причина}. Деньги уже вернул.";
    smm.refill_text = "Запросил докрутку по заказу {заказ} ✅ Обычно она проходит в течение суток.";
    smm.refill_no_text = "Докрутку сейчас запросить нельзя: {причина}.";
    // Without this the section would carry a creator with empty templates and an empty mode.
    smm.creator = default_smm_creator();
    return smm;
}
// clang-format on

std::optional<std::size_t> match_smm_settings_key(std::string_view key) {
    return core::json_record_key_index<Smm>(key);
}

// The index refers to SmmLot fields alone and must not be used with the other two records.
std::optional<std::size_t> match_smm_lot_key(std::string_view key) {
    return core::json_record_key_index<SmmLot>(key);
}

std::optional<std::size_t> match_smm_creator_key(std::string_view key) {
    return core::json_record_key_index<SmmCreator>(key);
}

}  // namespace zl::autopilot
