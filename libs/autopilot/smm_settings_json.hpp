/*
 * Gives the JSON key of every field in the SMM records and the value each record takes its
 * defaults from. The key matchers in smm_settings.cpp look keys up through these tables. Code that
 * uses one of these records with the core templates has to see its specialization first, which is
 * why it includes this header.
 */
#pragma once

#include "autopilot/smm_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::SmmLot> {
    using T = autopilot::SmmLot;
    static constexpr std::string_view expecting = "struct SmmLot";
    // Entries follow the member order of SmmLot. The matchers promise indexes in declaration
    // order, so a new member goes to the same position in both places.
    static constexpr auto fields = std::tuple{
        field("lotId", &T::lot_id),      field("nodeId", &T::node_id),
        field("title", &T::title),       field("serviceId", &T::service_id),
        field("service", &T::service),   field("network", &T::network),
        field("category", &T::category), field("label", &T::label),
        field("pack", &T::pack),
    };
    // A plain value is enough because a lot has no default texts.
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::SmmCreator> {
    using T = autopilot::SmmCreator;
    static constexpr std::string_view expecting = "struct SmmCreator";
    // Keys are camelCase while members use underscores: title_ru is stored as "titleRu". Matching
    // is case-sensitive, so "titleru" is not a key.
    static constexpr auto fields = std::tuple{
        field("titleRu", &T::title_ru), field("titleEn", &T::title_en),
        field("descRu", &T::desc_ru),   field("descEn", &T::desc_en),
        field("mode", &T::mode),        field("floor", &T::floor),
        field("markup", &T::markup),    field("active", &T::active),
        field("fields", &T::fields),    field("places", &T::places),
    };
    // T{} would differ from this: its templates and mode are empty, while the function gives full
    // texts and "market".
    static T defaults() { return autopilot::default_smm_creator(); }
};

template <>
struct JsonRecord<autopilot::Smm> {
    using T = autopilot::Smm;
    static constexpr std::string_view expecting = "struct Smm";
    // lots and creator are themselves records with the tables above, so a change to their keys
    // also changes the JSON of this section.
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("lots", &T::lots),
        field("confirmLink", &T::confirm_link),
        field("autoRefund", &T::auto_refund),
        field("topUp", &T::top_up),
        field("refill", &T::refill),
        field("balanceAlert", &T::balance_alert),
        field("askText", &T::ask_text),
        field("confirmText", &T::confirm_text),
        field("linkText", &T::link_text),
        field("startedText", &T::started_text),
        field("statusText", &T::status_text),
        field("doneText", &T::done_text),
        field("waitText", &T::wait_text),
        field("refundText", &T::refund_text),
        field("refillText", &T::refill_text),
        field("refillNoText", &T::refill_no_text),
        field("creator", &T::creator),
    };
    // Brings the buyer texts and the filled creator, neither of which T{} has.
    static T defaults() { return autopilot::default_smm_settings(); }
};

}  // namespace zl::core
