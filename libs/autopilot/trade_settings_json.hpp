/*
 * Describes the three trade structs to the JSON record code: each specialisation pairs JSON names
 * with member pointers and tells which value a record starts from. The key matchers in
 * trade_settings.cpp work from these tuples. The specialisations must be visible before anything
 * uses JsonRecord for these types, so code that needs them includes this header and not just the
 * struct header.
 */
#pragma once

#include "autopilot/trade_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::TradeLot> {
    using T = autopilot::TradeLot;
    static constexpr std::string_view expecting = "struct TradeLot";
    static constexpr auto fields = std::tuple{
        field("lotId", &T::lot_id),  field("nodeId", &T::node_id), field("title", &T::title),
        field("name", &T::name),     field("label", &T::label),    field("classId", &T::class_id),
        field("assets", &T::assets),
    };
    // A lot has no texts of its own to prefill: ids start at 0, and strings and assets start
    // empty.
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::TradeCreator> {
    using T = autopilot::TradeCreator;
    static constexpr std::string_view expecting = "struct TradeCreator";
    static constexpr auto fields = std::tuple{
        field("titleRu", &T::title_ru), field("titleEn", &T::title_en),
        field("descRu", &T::desc_ru),   field("descEn", &T::desc_en),
        field("active", &T::active),
    };
    // Goes through the function because T{} would leave the titles and descriptions empty.
    static T defaults() { return autopilot::default_trade_creator(); }
};

template <>
struct JsonRecord<autopilot::Trade> {
    using T = autopilot::Trade;
    static constexpr std::string_view expecting = "struct Trade";
    // The tuple follows the declaration order of Trade, which the matchers promise for their
    // index. A new member goes into the struct and into this tuple at the same position.
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("lots", &T::lots),
        field("confirmPartner", &T::confirm_partner),
        field("expireHours", &T::expire_hours),
        field("stockSync", &T::stock_sync),
        field("autoRefund", &T::auto_refund),
        field("offerMessage", &T::offer_message),
        field("askText", &T::ask_text),
        field("confirmText", &T::confirm_text),
        field("linkText", &T::link_text),
        field("holdText", &T::hold_text),
        field("sentText", &T::sent_text),
        field("doneText", &T::done_text),
        field("declinedText", &T::declined_text),
        field("waitText", &T::wait_text),
        field("refundText", &T::refund_text),
        field("creator", &T::creator),
    };
    static T defaults() { return autopilot::default_trade_settings(); }
};

}  // namespace zl::core
