/*
 * Defines the JSON form of the two supplier sections and their lot records: a table of keys and a
 * source of defaults for each. The matchers in supplier_settings.cpp resolve keys against these
 * tables. Entries keep the order of the struct members, which the matchers' indexes rely on.
 */
#pragma once

#include "autopilot/supplier_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::TopupLot> {
    using T = autopilot::TopupLot;
    static constexpr std::string_view expecting = "struct TopupLot";
    // "kind", "currency" and "serviceId" have defaults that are neither empty nor zero, so a
    // binding without them still describes a rouble top-up by login.
    static constexpr auto fields = std::tuple{
        field("lotId", &T::lot_id),
        field("title", &T::title),
        field("kind", &T::kind),
        field("currency", &T::currency),
        field("serviceId", &T::service_id),
        field("product", &T::product),
        field("activation", &T::activation),
    };
    // Equal to T{} today; going through the function keeps one place to change what a binding
    // starts from.
    static T defaults() { return autopilot::build_default_topup_lot(); }
};

template <>
struct JsonRecord<autopilot::Topup> {
    using T = autopilot::Topup;
    static constexpr std::string_view expecting = "struct Topup";
    // A new Topup member needs an entry here at the matching position; the defaulted comparison
    // picks it up alone, but this table does not.
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("lots", &T::lots),
        field("confirmLogin", &T::confirm_login),
        field("autoRefund", &T::auto_refund),
        field("orderLimit", &T::order_limit),
        field("dailyLimit", &T::daily_limit),
        field("minUsd", &T::min_usd),
        field("balanceAlert", &T::balance_alert),
        field("usdRub", &T::usd_rub),
        field("lotMarkup", &T::lot_markup),
        field("priceGuard", &T::price_guard),
        field("askText", &T::ask_text),
        field("confirmText", &T::confirm_text),
        field("missingText", &T::missing_text),
        field("doneText", &T::done_text),
        field("codeText", &T::code_text),
        field("smallText", &T::small_text),
        field("emptyText", &T::empty_text),
        field("failText", &T::fail_text),
    };
    // T{} has the same numbers and switches but empty buyer texts.
    static T defaults() { return autopilot::default_topup_settings(); }
};

template <>
struct JsonRecord<autopilot::FoxLot> {
    using T = autopilot::FoxLot;
    static constexpr std::string_view expecting = "struct FoxLot";
    // Shares "lotId", "title" and "product" with TopupLot, though the two tables are independent
    // and a key renamed in one stays as it was in the other.
    static constexpr auto fields = std::tuple{
        field("lotId", &T::lot_id),
        field("title", &T::title),
        field("productId", &T::product_id),
        field("product", &T::product),
        field("how", &T::how),
        field("sale", &T::sale),
    };
    // A Fox binding has no special starting values: ids and sale are 0 and the strings are empty.
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::Fox> {
    using T = autopilot::Fox;
    static constexpr std::string_view expecting = "struct Fox";
    // Several keys match those of Topup but have their own defaults: "orderLimit" is 3000 here and
    // 100 there, "dailyLimit" 15000 and 300, "balanceAlert" 500 and 10.
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),        field("lots", &T::lots),
        field("autoRefund", &T::auto_refund), field("orderLimit", &T::order_limit),
        field("dailyLimit", &T::daily_limit), field("balanceAlert", &T::balance_alert),
        field("minMargin", &T::min_margin),   field("doneText", &T::done_text),
        field("howText", &T::how_text),       field("refundText", &T::refund_text),
        field("failText", &T::fail_text),
    };
    // Needed for the four texts, which T{} leaves empty.
    static T defaults() { return autopilot::default_fox_settings(); }
};

}  // namespace zl::core
