// Steam item delivery by trade offer (VodoZivu) and the sale of Steam accounts.

#include "autopilot/automation_helpers.hpp"
#include "autopilot/field_normalizers.hpp"
#include "autopilot/template_syntax.hpp"
#include "autopilot/text_checks.hpp"
#include "autopilot/validate_forms.hpp"
#include "autopilot/validate_steps.hpp"
#include "core/text.hpp"

#include <algorithm>

namespace zl::autopilot {
namespace {

constexpr std::size_t max_trade_lots = 200;
constexpr std::size_t max_trade_assets = 50;
constexpr std::size_t max_offer_message = 100;
constexpr std::uint64_t default_trade_node = 1906;
constexpr std::size_t max_delivery_line = 300;
constexpr std::size_t max_steam_sections = 30;
constexpr std::size_t max_section_title = 300;
constexpr std::size_t max_section_fields = 40;

// One row per editable message: a pointer to the Trade member, the label for error messages and a
// flag handed on to check_refilled_field. validate_trade walks the whole table, so a new text is
// checked once it has a row here.
struct TradeText {
    std::string Trade::*field;
    std::string_view label;
    // Passed on unchanged as the third argument of check_refilled_field; only done_text sets it.
    bool after_completion;
};

const TradeText trade_texts[] = {
    {&Trade::ask_text, "Просьба прислать ссылку", false},
    {&Trade::confirm_text, "Проверка аккаунта", false},
    {&Trade::link_text, "Ссылка не подошла", false},
    {&Trade::hold_text, "Задержка обмена", false},
    {&Trade::sent_text, "Обмен отправлен", false},
    {&Trade::done_text, "Обмен принят", true},
    {&Trade::declined_text, "Обмен не принят", false},
    {&Trade::wait_text, "Задержка выдачи", false},
    {&Trade::refund_text, "Возврат", false},
};

// Rewrites message in place before checking it, so the caller's text can be changed even when an
// error is returned. The fallback passes through the same three checks as typed text.
core::Result<void> validate_offer_message(std::string& message, const std::string& fallback) {
    message = core::collapse_white_space(message);
    if (message.empty()) message = fallback;
    if (message.find("{заказ}") == std::string::npos) {
        return invalid_settings(
            "В сообщении к обмену нужна переменная {заказ}: по ней бот находит уже отправленный "
            "обмен");
    }
    // Counts characters, not bytes: 100 Cyrillic letters take 200 bytes in UTF-8 and still fit.
    // Exactly 100 passes, 101 fails.
    if (core::scalar_count(message) > max_offer_message) {
        return invalid_settings(fill_message("Сообщение к обмену длиннее {} символов",
                                             {std::to_string(max_offer_message)}));
    }
    if (detect_contact_or_link(message)) {
        return invalid_settings("В сообщении к обмену похоже на контакт или ссылку");
    }
    return {};
}

// Cleans one lot in place. Only the name is mandatory; the title may be empty and serves here just
// to identify the lot in errors, which is why it is trimmed before any check.
core::Result<void> validate_trade_lot(TradeLot& lot) {
    // Zero stands for "no node chosen" and is replaced, so later code sees a real node id.
    if (lot.node_id == 0) lot.node_id = default_trade_node;
    lot.title = trimmed(lot.title);
    lot.name = trimmed(lot.name);
    lot.label = trimmed(lot.label);
    // No check follows, so a class_id left without digits is accepted.
    keep_ascii_digits(lot.class_id);
    if (lot.name.empty()) {
        return invalid_settings(
            fill_message("Лот «{}»: выберите предмет из инвентаря", {lot.title}));
    }
    keep_digit_texts(lot.assets);
    // The list is stored in sorted order, not in the order the items were picked.
    std::sort(lot.assets.begin(), lot.assets.end());
    remove_repeats(lot.assets);
    // Measured after the cleanup, so repeats don't use up the limit: 55 entries of which 10 are
    // repeats leave 45 and pass.
    if (lot.assets.size() > max_trade_assets) {
        return invalid_settings(fill_message("Лот «{}»: можно закрепить до {} предметов",
                                             {lot.title, std::to_string(max_trade_assets)}));
    }
    return {};
}

// Shared by the Russian and English titles. The label only names the section in the error text, so
// both titles of a section report under the same name.
core::Result<void> check_section_title(const std::string& title, std::string_view label) {
    if (core::scalar_count(title) > max_section_title) {
        return invalid_settings(fill_message("Название для «{}» длиннее {} символов",
                                             {label, std::to_string(max_section_title)}));
    }
    if (detect_contact_or_link(title)) {
        return invalid_settings(
            fill_message("В названии для «{}» похоже на контакт или ссылку. Zuvelo это "
                         "запрещает (п. 1.1 и 2.1.12)",
                         {label}));
    }
    // Looks at the placeholders the template uses, so a title that would reveal account data once
    // filled in is refused.
    if (has_account_placeholder(list_template_placeholders(title))) {
        return invalid_settings(
            fill_message("В названии для «{}» нельзя показывать логин, пароль и почту", {label}));
    }
    return {};
}

core::Result<void> validate_steam_section(SteamSection& section) {
    section.game = trimmed(section.game);
    section.name = trimmed(section.name);
    // Built after trimming, so each error for this section shows the cleaned game and name.
    const std::string label = section.game + " · " + section.name;
    section.title_ru = trimmed(section.title_ru);
    section.title_en = trimmed(section.title_en);
    ZL_TRY_VALID(check_section_title(section.title_ru, label));
    ZL_TRY_VALID(check_section_title(section.title_en, label));
    section.price = cents_amount(section.price);
    clean_section_fields(section.fields);
    // The limit applies to the list as clean_section_fields leaves it.
    if (section.fields.size() > max_section_fields) {
        return invalid_settings(fill_message("У раздела «{}» слишком много полей", {label}));
    }
    return {};
}

}  // namespace

// Normalizes and checks the settings in place, stopping at the first failure. After an error, the
// earlier fields may already be rewritten while the later ones are untouched, so a failed object
// should not be treated as unchanged.
core::Result<void> validate_trade(Trade& t) {
    // Out-of-range hours are corrected silently rather than rejected: 0 becomes 1 and 100 becomes
    // 72.
    t.expire_hours = clamp_range<std::uint32_t>(t.expire_hours, 1, 72);
    // One set of defaults supplies the refill for the message texts, the offer message and the
    // creator title.
    const Trade defaults = default_trade_settings();
    for (const auto& text : trade_texts) {
        ZL_TRY_VALID(check_refilled_field(t.*text.field, text.label, text.after_completion,
                                          defaults.*text.field));
    }
    ZL_TRY_VALID(validate_offer_message(t.offer_message, defaults.offer_message));

    auto& c = t.creator;
    ZL_TRY_VALID(check_creator_field(c.title_ru, "Название лота", 300));
    // Only the Russian title is refilled from the defaults here; the other three creator texts
    // have no such step.
    if (c.title_ru.empty()) c.title_ru = defaults.creator.title_ru;
    ZL_TRY_VALID(check_creator_field(c.title_en, "Название лота на английском", 300));
    ZL_TRY_VALID(check_creator_field(c.desc_ru, "Описание лота", 3000));
    ZL_TRY_VALID(check_creator_field(c.desc_en, "Описание лота на английском", 3000));

    // Tested before the loop, so an oversized list is refused before any lot is modified.
    if (t.lots.size() > max_trade_lots) {
        return invalid_settings(fill_message("В VodoZivu можно привязать до {} лотов",
                                             {std::to_string(max_trade_lots)}));
    }
    UniqueIds ids;
    for (auto& lot : t.lots) {
        if (!ids.add(lot.lot_id)) return invalid_settings("В VodoZivu повторяется лот");
        ZL_TRY_VALID(validate_trade_lot(lot));
    }
    return {};
}

// Works in place and stops at the first failure, like validate_trade.
core::Result<void> validate_steam(Steam& s) {
    s.currency = trimmed(s.currency);
    s.delivery = trimmed(flatten_line_breaks(s.delivery));
    // The refill happens before the length and placeholder checks, so the default line has to
    // satisfy them as well.
    if (s.delivery.empty()) s.delivery = build_default_steam_settings().delivery;
    if (core::scalar_count(s.delivery) > max_delivery_line) {
        return invalid_settings(fill_message("Строка автовыдачи Steam длиннее {} символов",
                                             {std::to_string(max_delivery_line)}));
    }
    const auto names = list_template_placeholders(s.delivery);
    // Both placeholders are required: a line with the login alone is rejected, since the buyer
    // could not sign in with it.
    if (!has_login_placeholder(names) || !has_password_placeholder(names)) {
        return invalid_settings("В строке автовыдачи Steam нужны {логин} и {пароль}");
    }
    ZL_TRY_VALID(check_text_field(s.payment_ru, "Сообщение после оплаты", false));
    ZL_TRY_VALID(check_text_field(s.payment_en, "Сообщение после оплаты, EN", false));

    if (s.sections.size() > max_steam_sections) {
        return invalid_settings(fill_message("В Steam Accounts можно настроить до {} разделов",
                                             {std::to_string(max_steam_sections)}));
    }
    UniqueIds ids;
    for (auto& section : s.sections) {
        // Sections are keyed by node_id. The repeat test runs first, so a duplicate is reported
        // before any problem inside that section.
        if (!ids.add(section.node_id))
            return invalid_settings("В Steam Accounts повторяется раздел");
        ZL_TRY_VALID(validate_steam_section(section));
    }
    return {};
}

}  // namespace zl::autopilot
