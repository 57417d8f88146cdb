/*
 * Maps the rental settings, their lots and the lot creator to JSON keys, one JsonRecord
 * specialization per struct. Each holds a tuple pairing a key with a member, and a defaults()
 * function giving the starting value. The key matchers in the settings source look names up
 * through these records. The two nested records stand above Rent, so they are declared before
 * anything can reach them through it.
 */
#pragma once

#include "autopilot/rent_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::RentLot> {
    using T = autopilot::RentLot;
    static constexpr std::string_view expecting = "struct RentLot";
    // Tuple order matches the member order of the struct, which is what makes a matcher's result
    // the declaration index: "hours" is the sixth entry and gives 5.
    static constexpr auto fields = std::tuple{
        field("lotId", &T::lot_id),    field("nodeId", &T::node_id),
        field("title", &T::title),     field("productId", &T::product_id),
        field("product", &T::product), field("hours", &T::hours),
    };
    // A lot has no meaningful preset, so it starts with zero ids, zero hours and empty strings.
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::RentCreator> {
    using T = autopilot::RentCreator;
    static constexpr std::string_view expecting = "struct RentCreator";
    static constexpr auto fields = std::tuple{
        field("nodeId", &T::node_id),   field("gameId", &T::game_id),
        field("game", &T::game),        field("section", &T::section),
        field("fields", &T::fields),    field("places", &T::places),
        field("titleRu", &T::title_ru), field("titleEn", &T::title_en),
        field("descRu", &T::desc_ru),   field("descEn", &T::desc_en),
        field("hours", &T::hours),      field("mode", &T::mode),
        field("markup", &T::markup),    field("floor", &T::floor),
        field("active", &T::active),
    };
    // T{} would not do here: it has no titles, descriptions, mode or hours, whereas
    // default_rent_creator() fills them in.
    static T defaults() { return autopilot::default_rent_creator(); }
};

template <>
struct JsonRecord<autopilot::Rent> {
    using T = autopilot::Rent;
    static constexpr std::string_view expecting = "struct Rent";
    // A new setting needs an entry here as well as a member in Rent, since a member without an
    // entry has no key. Put it at the same position in both to keep indexes in declaration order.
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("payCurrency", &T::pay_currency),
        field("lots", &T::lots),
        field("warnMinutes", &T::warn_minutes),
        field("autoRefund", &T::auto_refund),
        field("stockSync", &T::stock_sync),
        field("stockMin", &T::stock_min),
        field("stockWaitEnabled", &T::stock_wait_enabled),
        field("stockWait", &T::stock_wait),
        field("extendLot", &T::extend_lot),
        field("balanceAlert", &T::balance_alert),
        field("pauseOnLow", &T::pause_on_low),
        field("deliveryText", &T::delivery_text),
        field("codeText", &T::code_text),
        field("timeText", &T::time_text),
        field("warnText", &T::warn_text),
        field("extendText", &T::extend_text),
        field("holdText", &T::hold_text),
        field("endText", &T::end_text),
        field("endDoneText", &T::end_done_text),
        field("failText", &T::fail_text),
        field("waitText", &T::wait_text),
        field("busyText", &T::busy_text),
        field("extendLotText", &T::extend_lot_text),
        field("helpText", &T::help_text),
        field("sellerText", &T::seller_text),
        field("creator", &T::creator),
        field("bonusEnabled", &T::bonus_enabled),
        field("bonusHours", &T::bonus_hours),
        field("bonusFromHours", &T::bonus_from_hours),
        field("bonusText", &T::bonus_text),
        field("bonusLaterText", &T::bonus_later_text),
        field("bonusUsedText", &T::bonus_used_text),
        field("marginAlert", &T::margin_alert),
        field("reprice", &T::reprice),
        field("repriceMarkup", &T::reprice_markup),
        field("repriceMin", &T::reprice_min),
        field("repriceGames", &T::reprice_games),
    };
    // This value already contains the default creator, so the nested record starts from the same
    // texts as JsonRecord<RentCreator>.
    static T defaults() { return autopilot::default_rent_settings(); }
};

}  // namespace zl::core
