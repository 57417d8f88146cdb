#include "autopilot/settings.hpp"

namespace zl::autopilot {

Settings default_settings() {
    Settings settings;
    settings.general = build_default_general_settings();
    settings.withdraw = build_default_withdraw_settings();
    settings.raise = build_default_raise_settings();
    settings.dump = build_default_dump_settings();
    settings.reviews = build_default_reviews_settings();
    settings.orders = build_default_orders_settings();
    settings.checker = build_default_checker_settings();
    settings.autoreply = default_autoreply_settings();
    settings.telegram = default_telegram_settings();
    settings.promo = build_default_promo_settings();
    settings.steam = build_default_steam_settings();
    settings.rent = default_rent_settings();
    settings.trade = default_trade_settings();
    settings.smm = default_smm_settings();
    settings.topup = default_topup_settings();
    settings.fox = default_fox_settings();
    return settings;
}

// The defaulted comparisons of the records walk every field in declaration order and
// return at the first difference; none of them allocates.
bool settings_equal(const Settings& a, const Settings& b) {
    return a == b;
}

// Copy construction gives every text, list and map its own storage, each list sized to
// its elements.
Settings settings_clone(const Settings& source) {
    return Settings(source);
}

}  // namespace zl::autopilot
