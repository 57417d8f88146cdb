/*
 * Ties each Withdraw member to its JSON key for the generic record code in core. Entries follow
 * the struct's declaration order, which match_withdraw_settings_key promises for its index, so a
 * new member needs its entry at the matching position.
 */
#pragma once

#include "autopilot/withdraw_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::Withdraw> {
    using T = autopilot::Withdraw;
    static constexpr std::string_view expecting = "struct Withdraw";
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("currency", &T::currency),
        field("channel", &T::channel),
        field("wallet", &T::wallet),
        field("bank", &T::bank),
        field("threshold", &T::threshold),
        field("reserve", &T::reserve),
        field("intervalMinutes", &T::interval_minutes),
        field("feePercent", &T::fee_percent),
    };
    static T defaults() { return autopilot::build_default_withdraw_settings(); }
};

}  // namespace zl::core
