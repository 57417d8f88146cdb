/*
 * Holds the JSON keys and defaults of the Steam section and of one entry in its sections list. The
 * matchers in steam_settings.cpp search these tables.
 */
#pragma once

#include "autopilot/steam_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::SteamSection> {
    using T = autopilot::SteamSection;
    static constexpr std::string_view expecting = "struct SteamSection";
    // Same order as the members of SteamSection, as the matchers' indexes require.
    static constexpr auto fields = std::tuple{
        field("nodeId", &T::node_id),   field("gameId", &T::game_id),
        field("game", &T::game),        field("name", &T::name),
        field("titleRu", &T::title_ru), field("titleEn", &T::title_en),
        field("price", &T::price),      field("fields", &T::fields),
    };
    // An entry starts with zero ids, a price of 0, empty strings and no fields.
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::Steam> {
    using T = autopilot::Steam;
    static constexpr std::string_view expecting = "struct Steam";
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("delivery", &T::delivery),
        field("paymentRu", &T::payment_ru),
        field("paymentEn", &T::payment_en),
        field("deactivateAfterSale", &T::deactivate_after_sale),
        field("skipKnown", &T::skip_known),
        field("currency", &T::currency),
        field("sections", &T::sections),
    };
    // T{} would leave the delivery text and both payment texts empty.
    static T defaults() { return autopilot::build_default_steam_settings(); }
};

}  // namespace zl::core
