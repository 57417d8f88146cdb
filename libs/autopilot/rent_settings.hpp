#pragma once

#include "autopilot/creator_maps.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

struct RentLot {
    std::uint64_t lot_id = 0;
    std::uint64_t node_id = 0;
    std::string title;
    std::uint64_t product_id = 0;
    std::string product;
    std::uint32_t hours = 0;

    bool operator==(const RentLot&) const = default;
};

struct RentCreator {
    std::uint64_t node_id = 89;
    std::uint64_t game_id = 45;
    std::string game;
    std::string section;
    FieldsMap fields;
    PlacesMap places;
    std::string title_ru;
    std::string title_en;
    std::string desc_ru;
    std::string desc_en;
    std::vector<std::uint32_t> hours;
    std::string mode;
    double markup = 50;
    double floor = 20;
    bool active = true;

    bool operator==(const RentCreator&) const = default;
};

struct Rent {
    bool enabled = false;
    std::string pay_currency;
    std::vector<RentLot> lots;
    std::uint32_t warn_minutes = 15;
    bool auto_refund = true;
    bool stock_sync = true;
    std::uint32_t stock_min = 2;
    bool stock_wait_enabled = true;
    std::uint32_t stock_wait = 20;
    bool extend_lot = true;
    double balance_alert = 0;
    bool pause_on_low = false;
    std::string delivery_text;
    std::string code_text;
    std::string time_text;
    std::string warn_text;
    std::string extend_text;
    std::string hold_text;
    std::string end_text;
    std::string end_done_text;
    std::string fail_text;
    std::string wait_text;
    std::string busy_text;
    std::string extend_lot_text;
    std::string help_text;
    std::string seller_text;
    RentCreator creator;
    bool bonus_enabled = false;
    std::uint32_t bonus_hours = 1;
    std::uint32_t bonus_from_hours = 1;
    std::string bonus_text;
    std::string bonus_later_text;
    std::string bonus_used_text;
    bool margin_alert = true;
    bool reprice = false;
    double reprice_markup = 50;
    double reprice_min = 0;
    std::map<std::string, double> reprice_games;

    bool operator==(const Rent&) const = default;
};

RentCreator default_rent_creator();
Rent default_rent_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_rent_settings_key(std::string_view key);
std::optional<std::size_t> match_rent_lot_key(std::string_view key);
std::optional<std::size_t> match_rent_creator_key(std::string_view key);

// The extension line of the default creator descriptions (139 and 84 bytes).
inline constexpr std::string_view rent_extend_hint_ru =
    "🔁 Чтобы продлить, купите этот лот ещё раз: время добавится к текущей аренде.";
inline constexpr std::string_view rent_extend_hint_en =
    "🔁 To extend, buy this lot again and the time will be added to the current rental.";

// The candidate when it is present and `description` holds the hint as an exact byte
// sequence; otherwise nothing. A rewritten description is kept only while the stored one
// still carries the line that the rewrite relies on.
std::optional<std::string> keep_if_extend_hint_ru(std::optional<std::string> candidate,
                                                  std::string_view description);
std::optional<std::string> keep_if_extend_hint_en(std::optional<std::string> candidate,
                                                  std::string_view description);

}  // namespace zl::autopilot
