/*
 * Supplies the default withdrawal settings and looks up a JSON key's field index through the
 * JsonRecord table for Withdraw.
 */
#include "autopilot/withdraw_settings.hpp"

#include "autopilot/withdraw_settings_json.hpp"

namespace zl::autopilot {

Withdraw build_default_withdraw_settings() {
    Withdraw withdraw;
    withdraw.currency = "rub";
    return withdraw;
}

std::optional<std::size_t> match_withdraw_settings_key(std::string_view key) {
    return core::json_record_key_index<Withdraw>(key);
}

}  // namespace zl::autopilot
