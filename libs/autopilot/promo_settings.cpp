/*
 * Supplies the default promo settings and looks up JSON keys in the field lists of
 * JsonRecord<Promo> and JsonRecord<PromoChat>, which must be included here.
 */
#include "autopilot/promo_settings.hpp"

#include "autopilot/promo_settings_json.hpp"

namespace zl::autopilot {

Promo build_default_promo_settings() {
    return Promo{};
}

std::optional<std::size_t> match_promo_settings_key(std::string_view key) {
    return core::json_record_key_index<Promo>(key);
}

std::optional<std::size_t> match_promo_chat_key(std::string_view key) {
    return core::json_record_key_index<PromoChat>(key);
}

}  // namespace zl::autopilot
