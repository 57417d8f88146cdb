/*
 * Describes the checker settings to the generic JSON code: the names of the two actions and, for
 * both records, pairs of key and member with a default object. The quoted keys are the outside
 * format, so a member can be renamed in C++ while its key stays, but a changed key no longer
 * matches JSON that uses the old one. The matchers in checker_settings.cpp rely on the field
 * order.
 */
#pragma once

#include "autopilot/checker_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonEnum<autopilot::CheckAction> {
    // The names stand in enumerator order: "notify" at 0 for Notify, "buy" at 1 for Buy.
    static constexpr std::array<std::string_view, 2> names{"notify", "buy"};
};

template <>
struct JsonRecord<autopilot::CheckRule> {
    using T = autopilot::CheckRule;
    static constexpr std::string_view expecting = "struct CheckRule";
    // Follows the member order of CheckRule, so "nodeId" has index 3. A new member needs its entry
    // at the matching place, or the indexes stop agreeing with the struct.
    static constexpr auto fields = std::tuple{
        field("id", &T::id),
        field("name", &T::name),
        field("enabled", &T::enabled),
        field("nodeId", &T::node_id),
        field("game", &T::game),
        field("section", &T::section),
        field("filters", &T::filters),
        field("include", &T::include),
        field("exclude", &T::exclude),
        field("minPrice", &T::min_price),
        field("maxPrice", &T::max_price),
        field("minDiscount", &T::min_discount),
        field("minReviews", &T::min_reviews),
        field("minStars", &T::min_stars),
        field("minSellerDays", &T::min_seller_days),
        field("onlineOnly", &T::online_only),
        field("autoOnly", &T::auto_only),
        field("skipRisky", &T::skip_risky),
        field("onlyNew", &T::only_new),
        field("quantity", &T::quantity),
        field("buyer", &T::buyer),
        field("action", &T::action),
        field("intervalSecs", &T::interval_secs),
        field("resale", &T::resale),
        field("resaleMarkup", &T::resale_markup),
        field("resaleActive", &T::resale_active),
    };
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::Checker> {
    using T = autopilot::Checker;
    static constexpr std::string_view expecting = "struct Checker";
    // The order runs across the rows: dailyBudget is 2, dailyLimit is 3.
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),          field("rules", &T::rules),
        field("dailyBudget", &T::daily_budget), field("dailyLimit", &T::daily_limit),
        field("sellerOnce", &T::seller_once),   field("currency", &T::currency),
    };
    static T defaults() { return autopilot::build_default_checker_settings(); }
};

}  // namespace zl::core
