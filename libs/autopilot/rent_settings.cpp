/*
 * Builds the default rental settings with their buyer texts, looks up JSON keys for the three
 * rental records, and decides whether a rewritten lot description may be kept.
 * default_rent_settings nests the result of default_rent_creator, so a change to the creator
 * defaults reaches both. The key matchers rely on the JsonRecord specializations from the JSON
 * header. The two keep_if functions share one helper and differ only in the hint line they search
 * for, which the default descriptions contain.
 */
#include "autopilot/rent_settings.hpp"

#include "autopilot/rent_settings_json.hpp"

#include <utility>

namespace zl::autopilot {

// Buyer texts stay as written; the formatter miscounts the width of emoji here.
// clang-format off
RentCreator default_rent_creator() {
    // Starting from a plain RentCreator leaves `fields` and `places` as their types construct
    // them; the scalars set below repeat the initializers in the struct, so change both places
    // together.
    RentCreator creator;
    creator.node_id = 89;
    creator.game_id = 45;
    creator.game = "Steam";
    creator.section = "Аккаунты с играми";
    // Once lower-cased, the words before {срок} are the marker "аренда на " that
    // parse_rental_period searches for. Rewording them stops titles built on this pattern from
    // being read back.
    creator.title_ru = "🎮 {игра} | Аренда на {срок} | ⚡ Выдача сразу 24/7";
    creator.title_en = "🎮 {игра} | {срок_en} rental | ⚡ Instant delivery 24/7";
    // The line starting with 🔁 must equal rent_extend_hint_ru byte for byte, emoji included. If
    // only one of the two is edited, keep_if_extend_hint_ru drops every candidate for a stored
    // description that came from this default.
    creator.desc_ru =
        "🎮 Аренда Steam-аккаунта с {игра} на {срок}.\n\n⚡ Логин и пароль придут в чат "
        "сразу после оплаты, даже ночью.\n🔐 Код Steam Guard бот пришлёт по команде "
        "!код.\n⏱ Сколько осталось, покажет !время, логин и пароль ещё раз пришлёт "
        "!данные.\n🔁 Чтобы продлить, купите этот лот ещё раз: время добавится к текущей "
        "аренде.\n👥 Аккаунт другу: напишите в чат !другу до оплаты или сразу после неё, "
        "и бот выдаст отдельный аккаунт вместо продления.\n\n⚠️ Время идёт с момента "
        "выдачи, даже пока качается игра.\n🚫 Пароль, почту и настройки аккаунта не "
        "меняйте, офлайн-режим не включайте, читами не пользуйтесь.\n💬 Что-то не так? "
        "Напишите !продавец, и я отвечу в чате.";
    // The same tie holds between the 🔁 line here and rent_extend_hint_en. {игра} keeps its Russian
    // name in the English text too, while the period uses {срок_en}.
    creator.desc_en =
        "🎮 Steam account rental with {игра} for {срок_en}.\n\n⚡ Login and password "
        "arrive in the chat right after payment, even at night.\n🔐 The bot sends a Steam "
        "Guard code on the !code command.\n⏱ !time shows how much is left, !data sends "
        "the login and password again.\n🔁 To extend, buy this lot again and the time "
        "will be added to the current rental.\n👥 Account for a friend: type !friend in "
        "the chat before paying or right after, and the bot will give a separate account "
        "instead of extending yours.\n\n⚠️ Time starts at delivery, even while the game "
        "downloads.\n🚫 Do not change the password, email or account settings, do not "
        "turn on offline mode and do not use cheats.\n💬 Something wrong? Type !seller "
        "and I will reply in the chat.";
    creator.hours = {3, 6, 12, 24};
    creator.mode = "market";
    creator.markup = 50;
    creator.floor = 20;
    creator.active = true;
    return creator;
}

// Only the texts, the currency and the creator are set here; switches and numbers keep the
// initializers of the struct, such as warn_minutes = 15 and enabled = false. Names in braces are
// stored literally, as nothing in this function fills them in.
Rent default_rent_settings() {
    Rent rent;
    rent.pay_currency = "RUB";
    rent.delivery_text =
        "Спасибо за заказ! Аккаунт для {игра}:\nЛогин: {логин}\nПароль: {пароль}\nАренда "
        "на {часы}, до {до}.\n\nКод Steam Guard пришлю по команде !код. Сколько "
        "осталось: !время. Логин и пароль ещё раз: !данные. Позвать продавца: !продавец. "
        "Ещё один аккаунт другу: напишите !другу перед следующей оплатой.\nНе меняйте "
        "пароль, почту и настройки аккаунта, не включайте офлайн-режим. Если Steam не "
        "пускает, включите VPN. Время идёт и пока качается игра.";
    rent.code_text = "Код Steam Guard для {логин}: {код}. Он действует ещё {секунд} сек.";
    rent.time_text = "{игра}, аккаунт {логин}: осталось {осталось}, аренда до {до}.";
    rent.warn_text =
        "Аренда {игра} закончится через {осталось}, {до}. Чтобы продлить, купите этот же "
        "лот ещё раз: время добавится к текущей аренде.";
    rent.extend_text = "Продлил аренду {игра} на {часы}. Теперь она закончится {до}.";
    // The two minutes are plain text and not a placeholder, so no setting in Rent changes what the
    // buyer reads.
    rent.hold_text =
        "Оплата получена. Через 2 минуты продлю вашу аренду {игра} (аккаунт {логин}) на "
        "{часы}. Если этот аккаунт нужен другу, напишите !другу, и я выдам отдельный.";
    rent.end_text =
        "Аренда {игра} закончилась. Спасибо, что были с нами! Если всё понравилось, "
        "подтвердите, пожалуйста, заказ и оставьте отзыв.";
    rent.end_done_text = "Аренда {игра} закончилась. Спасибо, что были с нами!";
    rent.fail_text =
        "Простите, сейчас не получается выдать аккаунт {игра}. Деньги уже вернул, "
        "попробуйте чуть позже.";
    rent.wait_text =
        "Аккаунт {игра} выдаётся дольше обычного, продавец уже разбирается. Напишу сюда, "
        "как только всё будет готово.";
    rent.busy_text =
        "Оплата получена. Сейчас все аккаунты {игра} заняты, выдам первый освободившийся "
        "прямо сюда, обычно это несколько минут. Если за {ждать} аккаунт не освободится, "
        "верну деньги.";
    rent.extend_lot_text =
        "Лот {игра} сейчас выключен: все аккаунты заняты. Для продления аккаунта {логин} "
        "я сделал отдельный лот, он только для вас: {ссылка}\nВыберите там количество "
        "часов и оплатите, время добавится к текущей аренде. Ссылка работает {ждать}.";
    // These command names also appear in the lot descriptions and in other texts such as
    // delivery_text, so renaming a command means editing each of them.
    rent.help_text =
        "Команды:\n!код: код Steam Guard\n!время: сколько осталось\n!данные: логин и "
        "пароль ещё раз\n!другу: следующая оплата выдаст отдельный аккаунт для "
        "друга\n!продлить: следующая оплата продлит аренду\n!продавец: позвать продавца";
    rent.seller_text = "Позвал продавца, он ответит здесь, как только увидит сообщение.";
    rent.creator = default_rent_creator();
    rent.bonus_text =
        "Спасибо за отзыв! Добавил {бонус} к аренде {игра}, теперь она закончится {до}.";
    rent.bonus_later_text =
        "Спасибо за отзыв! Аренда уже закончилась, поэтому {бонус} добавлю к вашей "
        "следующей аренде, если она будет в ближайшие 30 дней.";
    rent.bonus_used_text = "Добавил {бонус} за ваш отзыв. Аренда {игра} закончится {до}.";
    return rent;
}
// clang-format on

std::optional<std::size_t> match_rent_settings_key(std::string_view key) {
    // The index follows the order of the tuple in JsonRecord<Rent>: "enabled" gives 0 and
    // "warnMinutes" gives 3. Inserting a field in the middle shifts the index of those after it.
    return core::json_record_key_index<Rent>(key);
}

std::optional<std::size_t> match_rent_lot_key(std::string_view key) {
    return core::json_record_key_index<RentLot>(key);
}

std::optional<std::size_t> match_rent_creator_key(std::string_view key) {
    return core::json_record_key_index<RentCreator>(key);
}

namespace {

// An absent candidate gives nothing, whatever the description says, while an empty string still
// counts as present. The search compares bytes, so a hint with "е" typed for "ё" or with another
// emoji is not found.
std::optional<std::string> keep_if_contains(std::optional<std::string> candidate,
                                            std::string_view description, std::string_view hint) {
    if (!candidate || description.find(hint) == std::string_view::npos) return std::nullopt;
    return candidate;
}

}  // namespace

std::optional<std::string> keep_if_extend_hint_ru(std::optional<std::string> candidate,
                                                  std::string_view description) {
    // Moving hands the text over without copying it; the helper then returns it or lets it go.
    return keep_if_contains(std::move(candidate), description, rent_extend_hint_ru);
}

std::optional<std::string> keep_if_extend_hint_en(std::optional<std::string> candidate,
                                                  std::string_view description) {
    return keep_if_contains(std::move(candidate), description, rent_extend_hint_en);
}

}  // namespace zl::autopilot
