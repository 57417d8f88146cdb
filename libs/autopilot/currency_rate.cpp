/*
 * Supplies the two calculations for learning a rate: which sections to sample, and what the prices
 * before and after a switch say. pick_sample_sections merges the ids of three settings lists;
 * estimate_rate pairs offers by id and takes the median ratio, giving none when the ratios are too
 * few or too scattered. Reading the prices is left to the caller.
 */
#include "autopilot/currency_rate.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace zl::autopilot {

namespace {

// Cheap offers are rounded too coarsely to tell a rate.
constexpr double smallest_sampled_price = 1.0;
constexpr std::size_t fewest_ratios = 5;
constexpr double largest_spread = 0.03;

}  // namespace

std::vector<std::uint64_t> pick_sample_sections(const Settings& settings) {
    std::set<std::uint64_t> ids;
    for (const CheckRule& rule : settings.checker.rules) ids.insert(rule.node_id);
    for (const DumpLot& lot : settings.dump.lots) ids.insert(lot.node_id);
    for (const RentLot& lot : settings.rent.lots) ids.insert(lot.node_id);
    // Removed before the limit is applied, or 0, the smallest id, would take one of the three
    // places.
    ids.erase(0);
    std::vector<std::uint64_t> out;
    for (const std::uint64_t id : ids) {
        if (out.size() == sample_section_limit) break;
        out.push_back(id);
    }
    return out;
}

std::optional<double> estimate_rate(const PriceMap& before, const PriceMap& after) {
    std::vector<double> ratios;
    for (const auto& [offer, old_price] : before) {
        // Written as a negation so that a NaN price is skipped too.
        if (!(old_price >= smallest_sampled_price)) continue;
        const auto found = after.find(offer);
        if (found == after.end()) continue;
        const double ratio = found->second / old_price;
        // A NaN would break the ordering std::sort needs, and a zero median would be divided by
        // below.
        if (std::isfinite(ratio) && ratio > 0) ratios.push_back(ratio);
    }
    const std::size_t n = ratios.size();
    if (n < fewest_ratios) return std::nullopt;
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[n / 2];
    // The outer quarters may stray (a seller who repriced meanwhile); the middle may not.
    const std::size_t skipped = n / 4;
    // With 8 ratios the median is at index 4 and indexes 2 to 5 are checked; a 1.04 among them
    // against a median of 1 gives no rate.
    for (std::size_t i = skipped; i < n - skipped; ++i) {
        if (std::abs(ratios[i] - median) / median > largest_spread) return std::nullopt;
    }
    return median;
}

}  // namespace zl::autopilot
