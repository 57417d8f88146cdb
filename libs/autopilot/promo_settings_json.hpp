/*
 * Ties the JSON keys of the promo settings to struct members. Keys are camelCase while members use
 * snake case, so "gameId" stands for game_id; renaming a member leaves the stored key alone.
 */
#pragma once

#include "autopilot/promo_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::PromoChat> {
    using T = autopilot::PromoChat;
    static constexpr std::string_view expecting = "struct PromoChat";
    static constexpr auto fields = std::tuple{
        field("id", &T::id),          field("enabled", &T::enabled),
        field("gameId", &T::game_id), field("game", &T::game),
        field("texts", &T::texts),    field("intervalMinutes", &T::interval_minutes),
    };
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::Promo> {
    using T = autopilot::Promo;
    static constexpr std::string_view expecting = "struct Promo";
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("chats", &T::chats),
    };
    // The called function returns Promo{}, so the record starts disabled and with no chats.
    static T defaults() { return autopilot::build_default_promo_settings(); }
};

}  // namespace zl::core
