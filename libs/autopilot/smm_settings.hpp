/*
 * Declares the SMM section as plain records: Smm owns its lot bindings and one creator by value,
 * so copying it copies the whole section. Member initializers cover numbers and switches only, and
 * the default functions add the texts.
 */
#pragma once

#include "autopilot/creator_maps.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

// Has no default function of its own: a value-initialized lot has zero ids, a zero pack and empty
// strings.
struct SmmLot {
    std::uint64_t lot_id = 0;
    std::uint64_t node_id = 0;
    std::string title;
    std::uint64_t service_id = 0;
    std::string service;
    std::string network;
    std::string category;
    std::string label;
    std::uint32_t pack = 0;

    bool operator==(const SmmLot&) const = default;
};

struct SmmCreator {
    std::string title_ru;
    std::string title_en;
    std::string desc_ru;
    std::string desc_en;
    std::string mode;
    // default_smm_creator assigns the same floor, markup and active values again, so an edit here
    // alone does not change the section's defaults.
    double floor = 30;
    double markup = 100;
    bool active = true;
    FieldsMap fields;
    PlacesMap places;

    // Compares each member, so a new field joins the comparison by itself. A NaN in floor or
    // markup would make a record differ from itself.
    bool operator==(const SmmCreator&) const = default;
};

struct Smm {
    bool enabled = false;
    std::vector<SmmLot> lots;
    bool confirm_link = true;
    bool auto_refund = true;
    bool top_up = true;
    bool refill = true;
    double balance_alert = 0;
    std::string ask_text;
    std::string confirm_text;
    std::string link_text;
    std::string started_text;
    std::string status_text;
    std::string done_text;
    std::string wait_text;
    std::string refund_text;
    std::string refill_text;
    std::string refill_no_text;
    // Empty templates until default_smm_settings assigns it.
    SmmCreator creator;

    bool operator==(const Smm&) const = default;
};

SmmCreator default_smm_creator();
Smm default_smm_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_smm_settings_key(std::string_view key);
std::optional<std::size_t> match_smm_lot_key(std::string_view key);
std::optional<std::size_t> match_smm_creator_key(std::string_view key);

}  // namespace zl::autopilot
