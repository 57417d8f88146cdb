#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zuvelo/showcase.hpp"

// Price statistics of rental and SMM sections from their showcase offers.
namespace zl::autopilot {

// ---- rentals

struct RentGame {
    std::uint64_t id = 0;
    std::string name;
};

struct RentRival {
    std::uint64_t offerId = 0;
    std::string seller;
    std::string title;
    double price = 0;
    bool online = false;
    std::uint32_t reviews = 0;
    bool autoDelivery = false;  // `auto` in JSON
    bool bait = false;
    friend bool operator==(const RentRival&, const RentRival&) = default;
};

struct RentPoint {
    std::uint64_t productId = 0;
    std::uint32_t hours = 0;
    std::uint64_t count = 0;
    std::optional<double> low;
    std::optional<double> median;
    std::optional<double> target;
    std::vector<RentRival> rivals;
    std::vector<std::uint64_t> own;
    friend bool operator==(const RentPoint&, const RentPoint&) = default;
};

struct RentRequest {
    std::uint64_t userId = 0;   // the seller's own offers are listed, never compared
    std::string_view currency;  // rivals must show exactly this sign
    const std::vector<RentGame>& games;
    const std::vector<std::uint32_t>& hours;
};

// One point per game and period, in query order; a pair asked twice carries its data at
// the first point only.
std::vector<RentPoint> build_rent_points(const std::vector<market::ShowcaseOffer>& offers,
                                         const RentRequest& request);

// One per cent under the reference price in whole cents, at least a cent lower and never
// under 0.01.
double rent_target_price(double reference);

// The middle of the points' medians, the price at which the commission is measured.
std::optional<double> median_of_medians(const std::vector<RentPoint>& points);

// ---- SMM

enum class GuaranteeClass { Guarantee, NoGuarantee, Unmarked };
GuaranteeClass classify_guarantee(std::string_view title);

// `kind_key` is the trimmed, lower-cased kind; empty matches every offer.
bool matches_smm_kind(std::string_view kind_key, const market::ShowcaseOffer& offer);

struct SmmRequest {
    std::uint64_t userId = 0;
    std::string_view kind;
    std::string_view currency;
    std::optional<bool> guarantee;
};

// Per-1000 price percentiles, rounded to cents.
struct SmmStats {
    std::uint64_t offers = 0;
    std::optional<double> low;
    std::optional<double> quarter;
    std::optional<double> median;
    friend bool operator==(const SmmStats&, const SmmStats&) = default;
};

SmmStats build_smm_stats(const std::vector<market::ShowcaseOffer>& offers,
                         const SmmRequest& request);

}  // namespace zl::autopilot
