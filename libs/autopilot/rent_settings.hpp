#pragma once

#include "autopilot/creator_maps.hpp"

#include <cstdint>
#include <map>
#include <string>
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

}  // namespace zl::autopilot
