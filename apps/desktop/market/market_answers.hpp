#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "autopilot/market.hpp"
#include "autopilot/section_stats.hpp"
#include "core/json_record.hpp"
#include "zuvelo/checkout.hpp"
#include "zuvelo/showcase.hpp"

// What the market commands answer with, as records the command table writes.
namespace zl::app {

// `rent_market`: the section's commission factor and a price point per game and term.
struct RentMarketAnswer {
    std::optional<double> markup;
    std::vector<autopilot::RentPoint> points;
};

// `smm_market`: the section's commission factor and its price statistics.
struct SmmMarketAnswer : autopilot::SmmStats {
    std::optional<double> markup;
};

// One offer a checker rule would find now, cheapest first.
struct PreviewItem {
    std::uint64_t offerId = 0;
    std::string title;
    std::string seller;
    std::uint32_t reviews = 0;
    std::optional<std::uint8_t> stars;  // none for a seller without ratings
    bool online = false;
    double price = 0;
    std::optional<double> discount;
    bool risky = false;
};

// `checker_preview`: what a rule would find on its section now.
struct CheckerPreview {
    std::size_t total = 0;
    std::size_t pool = 0;
    std::size_t matches = 0;
    std::optional<double> market;
    std::optional<std::string> currency;
    std::vector<PreviewItem> items;
};

// One filter control as the rule editor gets it: the options of a choice only.
struct CheckerFilter {
    std::string name;
    std::string label;
    market::FilterKind kind = market::FilterKind::Text;
    std::optional<std::vector<market::FilterOption>> options;
    std::vector<market::VisibilityCondition> when;
};

// `checker_section`: the section's filters, offer count and common currency, and the buyer
// fields and balance of the buy form of its cheapest rival in that currency.
struct CheckerSectionAnswer {
    std::uint64_t nodeId = 0;
    std::optional<std::string> currency;
    std::size_t offers = 0;
    std::vector<CheckerFilter> filters;
    std::vector<market::FormControl> buyerFields;
    std::optional<double> balance;
};

}  // namespace zl::app

template <>
struct zl::core::JsonEnum<zl::market::FilterKind> {
    static constexpr std::array<std::string_view, 4> names{"choice", "range", "flag", "text"};
};

template <>
struct zl::core::JsonRecord<zl::market::FilterOption> {
    using R = zl::market::FilterOption;
    static constexpr std::string_view expecting = "struct FilterOption";
    static constexpr auto fields = std::tuple{field("value", &R::value), field("label", &R::label)};
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::VisibilityCondition> {
    using R = zl::market::VisibilityCondition;
    static constexpr std::string_view expecting = "struct VisibilityCondition";
    static constexpr auto fields = std::tuple{field("name", &R::name), field("values", &R::values)};
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::FormControl> {
    using R = zl::market::FormControl;
    static constexpr std::string_view expecting = "struct FormControl";
    static constexpr auto fields = std::tuple{field("name", &R::name), field("label", &R::label)};
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::CheckerFilter> {
    using R = zl::app::CheckerFilter;
    static constexpr std::string_view expecting = "struct CheckerFilter";
    static constexpr auto fields = std::tuple{
        field("name", &R::name), field("label", &R::label),
        field("kind", &R::kind), field_if_set("options", &R::options),
        field("when", &R::when),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::CheckerSectionAnswer> {
    using R = zl::app::CheckerSectionAnswer;
    static constexpr std::string_view expecting = "struct CheckerSectionAnswer";
    static constexpr auto fields = std::tuple{
        field("nodeId", &R::nodeId),           field("currency", &R::currency),
        field("offers", &R::offers),           field("filters", &R::filters),
        field("buyerFields", &R::buyerFields), field("balance", &R::balance),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonEnum<zl::autopilot::OfferTag> {
    static constexpr std::array<std::string_view, 6> names{"trusted", "regular",    "newbie",
                                                           "dumping", "suspicious", "overpriced"};
};

template <>
struct zl::core::JsonRecord<zl::autopilot::MarketRival> {
    using R = zl::autopilot::MarketRival;
    static constexpr std::string_view expecting = "struct MarketRival";
    static constexpr auto fields = std::tuple{
        field("offerId", &R::offerId), field("seller", &R::seller),     field("title", &R::title),
        field("price", &R::price),     field("online", &R::online),     field("stars", &R::stars),
        field("reviews", &R::reviews), field("auto", &R::autoDelivery), field("tag", &R::tag),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::autopilot::MarketAnalysis> {
    using R = zl::autopilot::MarketAnalysis;
    static constexpr std::string_view expecting = "struct MarketAnalysis";
    static constexpr auto fields = std::tuple{
        field("currency", &R::currency), field("total", &R::total),
        field("similar", &R::similar),   field("counted", &R::counted),
        field("trusted", &R::trusted),   field("suspicious", &R::suspicious),
        field("dumping", &R::dumping),   field("byTitle", &R::byTitle),
        field("low", &R::low),           field("high", &R::high),
        field("market", &R::market),     field("fast", &R::fast),
        field("optimal", &R::optimal),   field("anchor", &R::anchor),
        field("beaten", &R::beaten),     field("markup", &R::markup),
        field("rivals", &R::rivals),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::autopilot::RentRival> {
    using R = zl::autopilot::RentRival;
    static constexpr std::string_view expecting = "struct RentRival";
    static constexpr auto fields = std::tuple{
        field("offerId", &R::offerId),   field("seller", &R::seller), field("title", &R::title),
        field("price", &R::price),       field("online", &R::online), field("reviews", &R::reviews),
        field("auto", &R::autoDelivery), field("bait", &R::bait),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::autopilot::RentPoint> {
    using R = zl::autopilot::RentPoint;
    static constexpr std::string_view expecting = "struct RentPoint";
    static constexpr auto fields = std::tuple{
        field("productId", &R::productId), field("hours", &R::hours),
        field("count", &R::count),         field("low", &R::low),
        field("median", &R::median),       field("target", &R::target),
        field("rivals", &R::rivals),       field("own", &R::own),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::RentMarketAnswer> {
    using R = zl::app::RentMarketAnswer;
    static constexpr std::string_view expecting = "struct RentMarketAnswer";
    static constexpr auto fields = std::tuple{
        field("markup", &R::markup),
        field("points", &R::points),
    };
    static R defaults() { return {}; }
};

// The statistics' own members by their base, after the factor.
template <>
struct zl::core::JsonRecord<zl::app::SmmMarketAnswer> {
    using R = zl::app::SmmMarketAnswer;
    using Stats = zl::autopilot::SmmStats;
    static constexpr std::string_view expecting = "struct SmmMarketAnswer";
    static constexpr auto fields = std::tuple{
        field("markup", &R::markup),     field("offers", &Stats::offers),
        field("low", &Stats::low),       field("quarter", &Stats::quarter),
        field("median", &Stats::median),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::PreviewItem> {
    using R = zl::app::PreviewItem;
    static constexpr std::string_view expecting = "struct PreviewItem";
    static constexpr auto fields = std::tuple{
        field("offerId", &R::offerId), field("title", &R::title),       field("seller", &R::seller),
        field("reviews", &R::reviews), field("stars", &R::stars),       field("online", &R::online),
        field("price", &R::price),     field("discount", &R::discount), field("risky", &R::risky),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::CheckerPreview> {
    using R = zl::app::CheckerPreview;
    static constexpr std::string_view expecting = "struct CheckerPreview";
    static constexpr auto fields = std::tuple{
        field("total", &R::total),   field("pool", &R::pool),         field("matches", &R::matches),
        field("market", &R::market), field("currency", &R::currency), field("items", &R::items),
    };
    static R defaults() { return {}; }
};
