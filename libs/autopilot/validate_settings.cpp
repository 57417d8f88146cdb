/*
 * Passes one copy of the settings tree through the section validators in turn and returns it when
 * none refuses. Each step edits its part of that copy in place, and the first refusal leaves
 * through ZL_TRY_VALID, so a half-normalised tree never reaches the caller. The field helpers at
 * the end are shared by the sections: they trim a text, store it back and report a problem under
 * the label the seller sees.
 */
#include "autopilot/validate_settings.hpp"

#include "autopilot/text_checks.hpp"
#include "autopilot/validate_forms.hpp"
#include "autopilot/validate_steps.hpp"
#include "core/text.hpp"

namespace zl::autopilot {

core::Result<Settings> validate_settings(Settings settings) {
    ZL_TRY_VALID(validate_withdraw(settings.withdraw));
    ZL_TRY_VALID(validate_reviews_and_orders(settings.reviews, settings.orders));
    validate_raise(settings.raise);
    // Also trims the checker's currency, so it stays ahead of validate_checker.
    ZL_TRY_VALID(validate_dump(settings.dump, settings.checker));
    ZL_TRY_VALID(validate_autoreply(settings.autoreply));
    ZL_TRY_VALID(validate_telegram(settings.telegram));
    ZL_TRY_VALID(validate_checker(settings.checker));
    ZL_TRY_VALID(validate_promo(settings.promo));
    ZL_TRY_VALID(validate_rent(settings.rent));
    ZL_TRY_VALID(validate_trade(settings.trade));
    ZL_TRY_VALID(validate_smm_settings(settings.smm));
    ZL_TRY_VALID(validate_topup_settings(settings.topup));
    ZL_TRY_VALID(validate_fox_settings(settings.fox));
    ZL_TRY_VALID(validate_steam(settings.steam));
    return settings;
}

core::Result<void> check_text_field(std::string& field, std::string_view label,
                                    bool after_completion) {
    // On a refusal the field keeps its old text, because it is assigned only after the check has
    // passed.
    auto checked = check_buyer_text(label, field, after_completion);
    if (!checked) return std::move(checked).error();
    field = std::move(*checked);
    return {};
}

core::Result<void> check_refilled_field(std::string& field, std::string_view label,
                                        bool after_completion, const std::string& fallback) {
    ZL_TRY_VALID(check_text_field(field, label, after_completion));
    // The fallback is stored as it is, without a check of its own.
    if (field.empty()) field = fallback;
    return {};
}

core::Result<void> check_creator_field(std::string& field, std::string_view label,
                                       std::size_t limit) {
    // Trimmed before counting, so spaces at the ends do not use up the limit. The trimmed text
    // stays in the field even if a check below refuses it. An empty text is within the limit.
    field = trimmed(field);
    if (core::scalar_count(field) > limit) {
        return invalid_settings(
            fill_message("{} длиннее {} символов", {label, std::to_string(limit)}));
    }
    if (detect_contact_or_link(field)) {
        return invalid_settings(fill_message(
            "{}: похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1 и 2.1.12)", {label}));
    }
    return {};
}

}  // namespace zl::autopilot
