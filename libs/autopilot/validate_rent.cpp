// The rental section with its lot creator and lot bindings.

#include "autopilot/automation_helpers.hpp"
#include "autopilot/field_normalizers.hpp"
#include "autopilot/rental_period.hpp"
#include "autopilot/text_checks.hpp"
#include "autopilot/validate_forms.hpp"
#include "autopilot/validate_steps.hpp"
#include "core/text.hpp"

#include <algorithm>

namespace zl::autopilot {
namespace {

// Thirty days.
constexpr std::uint32_t max_rent_hours = 720;
constexpr std::size_t max_rent_lots = 300;
constexpr std::size_t max_creator_hours = 8;
constexpr std::size_t creator_text_limit = 3000;

// Earlier defaults, replaced by the current ones when a seller never changed them.
// clang-format off
constexpr std::string_view old_help_text =
    "Команды: !код пришлёт код Steam Guard, !время покажет, сколько осталось, !данные пришлёт "
    "логин и пароль ещё раз, !продавец позовёт продавца.";
constexpr std::string_view old_delivery_text =
    "Спасибо за заказ! Аккаунт для {игра}:\nЛогин: {логин}\nПароль: {пароль}\nАренда на {часы}, "
    "до {до}.\n\nКод Steam Guard пришлю по команде !код. Сколько осталось: !время. Логин и "
    "пароль ещё раз: !данные. Позвать продавца: !продавец.\nНе меняйте пароль, почту и "
    "настройки аккаунта, не включайте офлайн-режим. Если Steam не пускает, включите VPN. Время "
    "идёт и пока качается игра.";

constexpr std::string_view friend_line_ru =
    "👥 Аккаунт другу: напишите в чат !другу до оплаты или сразу после неё, и бот выдаст "
    "отдельный аккаунт вместо продления.";
constexpr std::string_view friend_line_en =
    "👥 Account for a friend: type !friend in the chat before paying or right after, and the "
    "bot will give a separate account instead of extending yours.";
// clang-format on

struct RentText {
    // A pointer to member, so one loop can check and refill each listed text, reading the field
    // and its default through the same row.
    std::string Rent::*field;
    std::string_view label;
    // Handed on unchanged to check_buyer_text through the field helpers.
    bool after_completion;
};

// Rows are checked from top to bottom, so their order decides which refusal the seller sees first.
// A new text field of the section needs a row here to be checked and refilled.
const RentText rent_texts[] = {
    {&Rent::delivery_text, "Выдача аккаунта", false},
    {&Rent::code_text, "Код Steam Guard", false},
    {&Rent::time_text, "Сколько осталось", false},
    {&Rent::warn_text, "Скоро конец", false},
    {&Rent::extend_text, "Продление", false},
    {&Rent::hold_text, "Повторная оплата", false},
    {&Rent::end_text, "Аренда закончилась", true},
    {&Rent::end_done_text, "Аренда закончилась, заказ подтверждён", false},
    {&Rent::fail_text, "Возврат", false},
    {&Rent::wait_text, "Задержка", false},
    {&Rent::busy_text, "Все аккаунты заняты", false},
    {&Rent::extend_lot_text, "Ссылка на продление", false},
    {&Rent::help_text, "Команды", false},
    {&Rent::seller_text, "Позвать продавца", false},
    {&Rent::bonus_text, "Бонус за отзыв", false},
    {&Rent::bonus_later_text, "Бонус на следующую аренду", false},
    {&Rent::bonus_used_text, "Бонус к новой аренде", false},
};

// A plain substring search: the placeholder must appear exactly as written, braces included. It
// looks for presence only, so repeats are accepted.
core::Result<void> require_placeholder(const std::string& text, std::string_view label,
                                       std::string_view placeholder) {
    if (text.find(placeholder) != std::string::npos) return {};
    return invalid_settings(
        fill_message("В тексте «{}» нужна переменная {}", {label, placeholder}));
}

// Cleans the lot creator in place and fills gaps from the given defaults. Lists that are too long
// are refused, except the hours, which are cut.
core::Result<void> validate_rent_creator(RentCreator& c, const RentCreator& defaults) {
    // The four fields describe one place together, so they are replaced as a group; filling only
    // the node would leave it with another game's names.
    if (c.node_id == 0) {
        c.node_id = defaults.node_id;
        c.game_id = defaults.game_id;
        c.game = defaults.game;
        c.section = defaults.section;
    }
    c.game = trimmed(c.game);
    c.section = trimmed(c.section);

    clean_creator_fields(c.fields);
    // Counted after the cleaning above, so entries it removed do not use up the limits: 100
    // sections, with 40 entries in each.
    const bool too_many_fields =
        c.fields.size() > 100 ||
        std::any_of(c.fields.begin(), c.fields.end(),
                    [](const auto& section) { return section.second.size() > 40; });
    if (too_many_fields) return invalid_settings("В шаблоне лотов аренды слишком много полей");
    clean_creator_places(c.places);
    if (c.places.size() > 1000) return invalid_settings("В шаблоне лотов аренды слишком много игр");

    ZL_TRY_VALID(check_creator_field(c.title_ru, "Название лота", creator_text_limit));
    // Only the Russian title is refilled. The English title and both descriptions may stay empty.
    if (c.title_ru.empty()) c.title_ru = defaults.title_ru;
    ZL_TRY_VALID(
        check_creator_field(c.title_en, "Название лота на английском", creator_text_limit));
    ZL_TRY_VALID(check_creator_field(c.desc_ru, "Описание лота", creator_text_limit));
    ZL_TRY_VALID(check_creator_field(c.desc_en, "Описание лота на английском", creator_text_limit));

    // The order of these steps matters. Sorting comes before the cut, so the shortest periods are
    // the ones kept, and repeats go first so that they do not take up places. With nine different
    // periods left, the longest is dropped. The defaults come last, for a list that ended up
    // empty.
    keep_hours_in_range(c.hours);
    std::sort(c.hours.begin(), c.hours.end());
    remove_repeats(c.hours);
    if (c.hours.size() > max_creator_hours) c.hours.resize(max_creator_hours);
    if (c.hours.empty()) c.hours = defaults.hours;

    // Any value but "markup", an empty one included, turns into "market".
    if (c.mode != "markup") c.mode = "market";
    c.markup = capped_amount(c.markup, 1000);
    c.floor = capped_amount(c.floor, 1000);
    return {};
}

// Refuses a list over the limit instead of cutting it, so no binding disappears without the seller
// knowing.
core::Result<void> validate_rent_lots(std::vector<RentLot>& lots) {
    if (lots.size() > max_rent_lots) {
        return invalid_settings(
            fill_message("В аренде можно привязать до {} лотов", {std::to_string(max_rent_lots)}));
    }
    UniqueIds ids;
    for (auto& lot : lots) {
        if (!ids.add(lot.lot_id)) return invalid_settings("В аренде повторяется лот");
        lot.title = trimmed(lot.title);
        lot.product = trimmed(lot.product);
        // A period read from the title wins over the stored one if it lies within 1 to 720. With
        // 12 stored, a title that parses to 24 sets 24, while one that parses to 1000 is ignored
        // and leaves 12.
        if (const auto period = parse_rental_period(lot.title);
            period && *period >= 1 && *period <= max_rent_hours) {
            lot.hours = static_cast<std::uint32_t>(*period);
        }
        if (lot.product_id == 0) {
            return invalid_settings(
                fill_message("Лот «{}»: выберите игру из каталога DORade", {lot.title}));
        }
        // Matters when the title gave no usable period and the stored value stands. A lot with 0
        // hours and no period in its title is refused here.
        if (lot.hours < 1 || lot.hours > max_rent_hours) {
            return invalid_settings(fill_message("Лот «{}»: срок аренды от 1 до {} часов",
                                                 {lot.title, std::to_string(max_rent_hours)}));
        }
    }
    return {};
}

}  // namespace

// Clamps the numbers first, then swaps outdated default texts, then checks and refills the texts,
// and only then looks for placeholders. The creator and the lots come last. The section is changed
// in place, so after a refusal it may be partly normalised.
core::Result<void> validate_rent(Rent& r) {
    // Any currency but "USD" is stored as "RUB".
    if (r.pay_currency != "USD") r.pay_currency = "RUB";
    r.warn_minutes = std::min<std::uint32_t>(r.warn_minutes, 180);
    r.stock_min = clamp_range<std::uint32_t>(r.stock_min, 1, 10);
    r.stock_wait = clamp_range<std::uint32_t>(r.stock_wait, 1, 120);
    r.bonus_hours = clamp_range<std::uint32_t>(r.bonus_hours, 1, 24);
    r.bonus_from_hours = clamp_range<std::uint32_t>(r.bonus_from_hours, 1, max_rent_hours);
    r.reprice_markup = capped_amount(r.reprice_markup, 10000);
    r.reprice_min = capped_cents_amount(r.reprice_min, 1000000);
    r.reprice_games = prune_reprice_games(r.reprice_games, collect_product_keys(r.lots));
    r.balance_alert = cents_amount(r.balance_alert);

    // Built once and used three ways: to replace old defaults, to refill empty texts and to
    // complete the creator.
    const Rent defaults = default_rent_settings();
    // Compares the whole text exactly, so a seller's own version survives even if it differs by
    // one character. The old constants must therefore stay as they are, or saved copies would no
    // longer match.
    if (r.help_text == old_help_text) r.help_text = defaults.help_text;
    if (r.delivery_text == old_delivery_text) r.delivery_text = defaults.delivery_text;

    auto& creator = r.creator;
    // Done before validate_rent_creator, so a description changed here still passes through its
    // length limit and contact check. Without a result the seller's description stays untouched.
    if (auto ru = keep_if_extend_hint_ru(
            insert_friend_line(creator.desc_ru, friend_line_ru, rent_extend_hint_ru, "!другу"),
            creator.desc_ru)) {
        creator.desc_ru = std::move(*ru);
    }
    if (auto en = keep_if_extend_hint_en(
            insert_friend_line(creator.desc_en, friend_line_en, rent_extend_hint_en, "!friend"),
            creator.desc_en)) {
        creator.desc_en = std::move(*en);
    }

    // Each text is trimmed and checked, and an empty one takes its default.
    for (const auto& text : rent_texts) {
        ZL_TRY_VALID(check_refilled_field(r.*text.field, text.label, text.after_completion,
                                          defaults.*text.field));
    }
    // These tests need the refill above: a cleared text is judged by the default that replaced it,
    // so only a text without its placeholder is refused. A buyer must receive both the login and
    // the password.
    ZL_TRY_VALID(require_placeholder(r.delivery_text, "Выдача аккаунта", "{логин}"));
    ZL_TRY_VALID(require_placeholder(r.delivery_text, "Выдача аккаунта", "{пароль}"));
    ZL_TRY_VALID(require_placeholder(r.code_text, "Код Steam Guard", "{код}"));
    ZL_TRY_VALID(require_placeholder(r.extend_lot_text, "Ссылка на продление", "{ссылка}"));

    ZL_TRY_VALID(validate_rent_creator(creator, defaults.creator));
    return validate_rent_lots(r.lots);
}

}  // namespace zl::autopilot
