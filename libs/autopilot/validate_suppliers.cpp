// The SMM panel, top-up and goods-supplier sections.

#include "autopilot/field_normalizers.hpp"
#include "autopilot/text_checks.hpp"
#include "autopilot/validate_forms.hpp"
#include "autopilot/validate_settings.hpp"
#include "autopilot/validate_steps.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <unordered_set>

namespace zl::autopilot {
namespace {

// A longer list is refused, not cut.
constexpr std::size_t max_smm_lots = 500;
constexpr std::uint32_t max_smm_pack = 1000000;
constexpr std::size_t max_smm_label = 80;

// Earlier default descriptions of the SMM lot creator, replaced by the current ones.
// clang-format off
constexpr std::string_view old_smm_desc_ru =
    "{услуга} в {платформа}[, {гарантия}]. Запуск автоматический, круглосуточно.\n\nКак "
    "заказать\n1. Укажите количество ({лимиты}) и оплатите.\n2. Бот напишет в чат заказа: "
    "пришлите ссылку на открытый канал, профиль или пост.\n3. Бот уточнит, всё ли верно. "
    "Ответьте «+», и заказ уйдёт в работу.\n4. Когда бот сообщит о выполнении, проверьте "
    "результат и подтвердите заказ.\n\nУсловия\n• Старт обычно в течение часа, в часы нагрузки "
    "до суток.\n• Канал или профиль должен быть открытым до конца выполнения. Ссылку не "
    "меняйте, пост не удаляйте.\n• Пока заказ выполняется, не заказывайте то же самое на ту же "
    "ссылку в другом месте.\n[• {докрутка}.\n]• Прогресс покажет команда !статус.\n• Если "
    "выполнить заказ не получится, деньги вернутся через Zuvelo.";
constexpr std::string_view old_smm_desc_en =
    "{услуга_en} on {платформа}[, {гарантия_en}]. Automatic start 24/7.\n\nHow to order\n1. "
    "Choose the quantity ({лимиты_en}) and pay.\n2. The bot writes in the order chat: send a "
    "link to a public channel, profile or post.\n3. The bot checks it with you. Reply \"+\" and "
    "the order starts.\n4. When the bot reports completion, check the result and confirm the "
    "order.\n\nTerms\n• Usually starts within an hour, up to a day at peak times.\n• Keep the "
    "channel or profile public until the order is done. Do not change the link or delete the "
    "post.\n• While the order runs, do not order the same thing for the same link "
    "elsewhere.\n[• {докрутка_en}.\n]• Type !status to see the progress.\n• If the order cannot "
    "be completed, the money is returned through Zuvelo.";
// clang-format on

template <class Section>
struct SupplierText {
    // The member pointer is typed by section, so a row of one section's table cannot name a field
    // of another.
    std::string Section::*field;
    std::string_view label;
    bool after_completion;
};

// The rows are checked in this order, and the first bad text ends the run.
const SupplierText<Smm> smm_texts[] = {
    {&Smm::ask_text, "Просьба прислать ссылку", false},
    {&Smm::confirm_text, "Проверка ссылки", false},
    {&Smm::link_text, "Ссылка не подошла", false},
    {&Smm::started_text, "Заказ запущен", false},
    {&Smm::status_text, "Ответ на !статус", false},
    {&Smm::done_text, "Заказ выполнен", true},
    {&Smm::wait_text, "Задержка запуска", false},
    {&Smm::refund_text, "Возврат", false},
    {&Smm::refill_text, "Докрутка запрошена", false},
    {&Smm::refill_no_text, "Докрутка недоступна", false},
};

// The code text is checked here like the others; its placeholder is tested separately in
// validate_topup_settings, once it has been refilled.
const SupplierText<Topup> topup_texts[] = {
    {&Topup::ask_text, "Просьба прислать логин", false},
    {&Topup::confirm_text, "Проверка логина", false},
    {&Topup::missing_text, "Логин не найден", false},
    {&Topup::done_text, "После пополнения", true},
    {&Topup::code_text, "Код для покупателя", true},
    {&Topup::small_text, "Сумма слишком мала", false},
    {&Topup::empty_text, "Возврат денег", false},
    {&Topup::fail_text, "Ошибка выдачи", false},
};

const SupplierText<Fox> fox_texts[] = {
    {&Fox::done_text, "Перед данными заказа", false},
    {&Fox::how_text, "Инструкция покупателю", true},
    {&Fox::refund_text, "Возврат денег", false},
    {&Fox::fail_text, "Ошибка выдачи", false},
};

// The array is taken by reference so that its length is deduced, and a table can grow without a
// count to update. The table and the defaults must belong to the same section type, or the call
// does not compile.
template <class Section, std::size_t N>
core::Result<void> check_section_texts(Section& section, const SupplierText<Section> (&texts)[N],
                                       const Section& defaults) {
    for (const auto& text : texts) {
        ZL_TRY_VALID(check_refilled_field(section.*text.field, text.label, text.after_completion,
                                          defaults.*text.field));
    }
    return {};
}

// A finite value clamped to 0..1000; not finite gives 0.
double clamp_percent(double value) {
    return capped_amount(value, 1000);
}

// The first rule applies only to an enabled section, the second to a disabled one as well.
// Switched off, limits of 0 and 0 pass, but 500 per order against 100 per day is refused. Equal
// limits are accepted.
core::Result<void> check_spending_limits(bool enabled, double order_limit, double daily_limit) {
    if (enabled && (order_limit <= 0 || daily_limit <= 0)) {
        return invalid_settings("Лимиты трат поставщика должны быть больше нуля");
    }
    if (order_limit > daily_limit) {
        return invalid_settings("Лимит на заказ не может быть больше лимита на сутки");
    }
    return {};
}

// Replaces outdated descriptions, checks the texts, normalises the pricing and then limits the
// template's size.
core::Result<void> validate_smm_creator(SmmCreator& c) {
    const SmmCreator defaults = default_smm_creator();
    // Trimmed for the comparison only, so an old default saved with blank lines around it is still
    // recognised. It runs before the checks, so the replacement is checked too.
    if (core::trim(c.desc_ru) == old_smm_desc_ru) c.desc_ru = defaults.desc_ru;
    if (core::trim(c.desc_en) == old_smm_desc_en) c.desc_en = defaults.desc_en;
    ZL_TRY_VALID(check_creator_field(c.title_ru, "Название лота", 300));
    // The Russian title is the one text here that may not end up empty; the other three can.
    if (c.title_ru.empty()) c.title_ru = defaults.title_ru;
    ZL_TRY_VALID(check_creator_field(c.title_en, "Название лота на английском", 300));
    ZL_TRY_VALID(check_creator_field(c.desc_ru, "Описание лота", 3000));
    ZL_TRY_VALID(check_creator_field(c.desc_en, "Описание лота на английском", 3000));
    c.markup = clamp_percent(c.markup);
    c.floor = clamp_percent(c.floor);
    // The seller's pricing choice stays; anything unknown falls back to the market price.
    if (c.mode != "markup") c.mode = "market";

    clean_creator_fields(c.fields);
    // Measured after cleaning, on what will really be stored: up to 100 sections of up to 40
    // entries.
    const bool too_many_fields =
        c.fields.size() > 100 ||
        std::any_of(c.fields.begin(), c.fields.end(),
                    [](const auto& section) { return section.second.size() > 40; });
    if (too_many_fields) return invalid_settings("В шаблоне лотов накрутки слишком много полей");
    // Places with a zero value or a blank name go first, so they cannot push the template over the
    // limit of 300.
    std::erase_if(c.places, [](const auto& entry) {
        return entry.second == 0 || core::trim(entry.first).empty();
    });
    if (c.places.size() > 300) {
        return invalid_settings("В шаблоне лотов накрутки слишком много разделов");
    }
    return {};
}

// Tidies one lot and refuses it if it has no service or an unsuitable label. The title is trimmed
// first because the messages quote it.
core::Result<void> validate_smm_lot(SmmLot& lot) {
    lot.title = trimmed(lot.title);
    lot.service = trimmed(lot.service);
    lot.network = trimmed(lot.network);
    lot.category = trimmed(lot.category);
    // Runs of white space are collapsed before the length is measured, so the 80 characters are
    // counted on the label as it is stored.
    lot.label = core::collapse_white_space(lot.label);
    // An out-of-range pack is corrected without a refusal: 0 becomes 1, and anything above a
    // million becomes a million.
    lot.pack = clamp_range<std::uint32_t>(lot.pack, 1, max_smm_pack);
    if (lot.service_id == 0) {
        return invalid_settings(fill_message("Лот «{}»: выберите услугу Twiboost", {lot.title}));
    }
    if (core::scalar_count(lot.label) > max_smm_label) {
        return invalid_settings(fill_message("Лот «{}»: подпись услуги длиннее {} символов",
                                             {lot.title, std::to_string(max_smm_label)}));
    }
    if (detect_contact_or_link(lot.label)) {
        return invalid_settings(
            fill_message("Лот «{}»: в подписи услуги похоже на контакт или ссылку", {lot.title}));
    }
    return {};
}

// Drops the lots `unusable` rejects and every lot whose id is 0 or met before (kept or
// dropped), keeping the order of the rest.
template <class Lot, class F>
void filter_lots(std::vector<Lot>& lots, F unusable) {
    std::unordered_set<std::uint64_t> seen;
    std::erase_if(lots, [&](const Lot& lot) {
        // The id is recorded before the lot itself is judged, so a rejected lot still blocks its
        // repeats: if the first lot with id 5 is unusable, a good second one with id 5 goes too.
        // Zero is caught first and never enters the set.
        if (lot.lot_id == 0 || !seen.insert(lot.lot_id).second) return true;
        return unusable(lot);
    });
}

}  // namespace

// The lots are handled strictly here: a repeated id or a lot without a service refuses the whole
// section, whereas top-up and Fox drop such lots without a message.
core::Result<void> validate_smm_settings(Smm& smm) {
    smm.balance_alert = capped_cents_amount(smm.balance_alert, 1000000);
    ZL_TRY_VALID(check_section_texts(smm, smm_texts, default_smm_settings()));
    ZL_TRY_VALID(validate_smm_creator(smm.creator));
    // Tested before the loop, so an oversized list is refused without looking at its lots.
    if (smm.lots.size() > max_smm_lots) {
        return invalid_settings(
            fill_message("В накрутке можно привязать до {} лотов", {std::to_string(max_smm_lots)}));
    }
    UniqueIds ids;
    for (auto& lot : smm.lots) {
        if (!ids.add(lot.lot_id)) return invalid_settings("В накрутке повторяется лот");
        ZL_TRY_VALID(validate_smm_lot(lot));
    }
    return {};
}

// Checks the texts, then the money limits, then the lots. Problems in the first two refuse the
// section; unusable lots are removed and the rest kept.
core::Result<void> validate_topup_settings(Topup& t) {
    ZL_TRY_VALID(check_section_texts(t, topup_texts, default_topup_settings()));
    // Comes after the refill, so a cleared text has already become the default and only a text
    // written without the placeholder is refused.
    if (t.code_text.find("{коды}") == std::string::npos) {
        return invalid_settings(
            "В сообщении с кодом должна быть переменная {коды}, иначе покупатель не получит код");
    }
    // The amounts are normalised before check_spending_limits, so the comparison is made on the
    // values that will be stored.
    t.order_limit = capped_cents_amount(t.order_limit, 100000);
    t.daily_limit = capped_cents_amount(t.daily_limit, 1000000);
    t.min_usd = capped_cents_amount(t.min_usd, 1000);
    t.balance_alert = capped_cents_amount(t.balance_alert, 1000000);
    t.usd_rub = capped_cents_amount(t.usd_rub, 100000);
    t.lot_markup = capped_cents_amount(t.lot_markup, 1000);
    ZL_TRY_VALID(check_spending_limits(t.enabled, t.order_limit, t.daily_limit));
    // A usable lot has the kind "code" or "login", spelled exactly so, and a service.
    filter_lots(t.lots, [](const TopupLot& lot) {
        return (lot.kind != "code" && lot.kind != "login") || lot.service_id == 0;
    });
    for (auto& lot : t.lots) {
        // Cut before the contact check, so a link beyond the first 900 characters does not count
        // against the lot.
        lot.activation = trimmed_cut(lot.activation, 900);
        // A contact costs the lot only its activation text; the lot stays and the settings are
        // still accepted.
        if (detect_contact_or_link(lot.activation)) lot.activation.clear();
    }
    return {};
}

// Follows the same path as top-up: texts, placeholder, limits, then lots, with higher caps for the
// order, the day and the balance alert.
core::Result<void> validate_fox_settings(Fox& f) {
    ZL_TRY_VALID(check_section_texts(f, fox_texts, default_fox_settings()));
    if (f.how_text.find("{инструкция}") == std::string::npos) {
        return invalid_settings("В сообщении с инструкцией должна быть переменная {инструкция}");
    }
    f.order_limit = capped_cents_amount(f.order_limit, 1000000);
    f.daily_limit = capped_cents_amount(f.daily_limit, 10000000);
    f.balance_alert = capped_cents_amount(f.balance_alert, 10000000);
    f.min_margin = capped_cents_amount(f.min_margin, 1000);
    ZL_TRY_VALID(check_spending_limits(f.enabled, f.order_limit, f.daily_limit));
    // A lot without a product cannot be delivered, so it is removed without refusing the section.
    filter_lots(f.lots, [](const FoxLot& lot) { return lot.product_id == 0; });
    // Runs after the filter, so no work goes into lots that were just removed.
    for (auto& lot : f.lots) {
        lot.how = trimmed_cut(lot.how, 1500);
        lot.sale = cents_amount(lot.sale);
    }
    return {};
}

}  // namespace zl::autopilot
