/*
 * Checks two steps that deal with a currency switch: choosing a few sections to sample, and
 * deriving a rate from offer prices read before and after it. The section tests fill the default
 * settings with ids and compare the picked list, order included. The rate tests build two price
 * maps keyed by offer id, so a ratio exists only where an id is in both. Too few offers, or ratios
 * that disagree, must give no rate at all.
 */
#include "autopilot/currency_rate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

// Appends to the default settings instead of replacing their lists, so the expected picks hold
// only while the defaults name no non-zero section themselves. Zeros and repeats are passed on for
// the picker to drop.
Settings with_sections(std::vector<std::uint64_t> rules, std::vector<std::uint64_t> dump,
                       std::vector<std::uint64_t> rent) {
    Settings s = default_settings();
    for (const auto node : rules) s.checker.rules.push_back(CheckRule{.node_id = node});
    for (const auto node : dump) s.dump.lots.push_back(DumpLot{.node_id = node});
    for (const auto node : rent) s.rent.lots.push_back(RentLot{.node_id = node});
    return s;
}

// The three lists are pooled first: 9, 7, 0 with 7 and 12, 3 leaves 3, 7, 9, 12 without the zero
// and the repeat, and the cut at three drops 12.
TEST(SampleSections, SmallestThreeNonZeroIdsOfRulesDumpAndRent) {
    const struct {
        const char* name;
        Settings settings;
        std::vector<std::uint64_t> picked;
    } cases[] = {
        {"rules 9, 7, 0, dump 7, rent 12 and 3", with_sections({9, 7, 0}, {7}, {12, 3}), {3, 7, 9}},
        {"nothing named", with_sections({}, {}, {}), {}},
        {"only zeros", with_sections({0}, {0}, {0}), {}},
        {"rent alone, repeated", with_sections({}, {}, {5, 5}), {5}},
        {"large ids",
         with_sections({std::numeric_limits<std::uint64_t>::max(), 2}, {}, {}),
         {2, std::numeric_limits<std::uint64_t>::max()}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pick_sample_sections(c.settings), c.picked) << c.name;
    }
}

TEST(SampleSections, SteamSectionsAreNeverRead) {
    Settings s = default_settings();
    s.steam.sections.push_back(SteamSection{.node_id = 4, .price = 10});
    EXPECT_TRUE(pick_sample_sections(s).empty());
}

// Offers priced 1 before the switch, so each ratio is the price after it exactly.
PriceMap unit_prices(std::size_t count) {
    PriceMap out;
    for (std::size_t i = 0; i < count; ++i) out[i + 1] = 1.0;
    return out;
}
// Numbers ids from 1 as unit_prices does; with other ids the two maps would share no offer and no
// ratio could form.
PriceMap prices_after(const std::vector<double>& ratios) {
    PriceMap out;
    for (std::size_t i = 0; i < ratios.size(); ++i) out[i + 1] = ratios[i];
    return out;
}

TEST(EstimateRate, MedianOfAgreeingRatios) {
    const struct {
        const char* name;
        std::vector<double> ratios;
        std::optional<double> rate;
    } cases[] = {
        {"the outer quarter may stray", {0.0105, 0.0106, 0.0107, 0.0108, 0.0200}, 0.0107},
        {"given in any order", {0.0200, 0.0108, 0.0105, 0.0107, 0.0106}, 0.0107},
        {"3.7 % below the median inside the checked middle",
         {0.0100, 0.0103, 0.0107, 0.0110, 0.0111},
         std::nullopt},
        {"four offers are too few", {0.0111, 0.0111, 0.0111, 0.0111}, std::nullopt},
        {"even count: the upper middle", {1.0, 1.01, 1.02, 1.025, 1.026, 1.027}, 1.025},
        {"2.9 % away inside the middle still agrees", {0.5, 0.971, 1.0, 1.029, 2.0}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rate = estimate_rate(unit_prices(c.ratios.size()), prices_after(c.ratios));
        // ASSERT ends the whole test on a mismatch, so below it both optionals are set or both are
        // empty.
        ASSERT_EQ(rate.has_value(), c.rate.has_value());
        if (rate) {
            EXPECT_DOUBLE_EQ(*rate, *c.rate);
        }
    }
}

TEST(EstimateRate, OnlyOffersOnBothSidesPricedAtLeastOneBeforeCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Five good offers at 100 -> 1.11, then offers that must take no part: each would
    // pull the median away or break the agreement if it counted.
    PriceMap before{{1, 100}, {2, 200}, {3, 300}, {4, 400}, {5, 500}};
    PriceMap after{{1, 1.11}, {2, 2.22}, {3, 3.33}, {4, 4.44}, {5, 5.55}};
    before[6] = 0.99;  // cheap before the switch
    after[6] = 5;
    before[7] = 100;  // gone after the switch
    after[8] = 7;     // new after the switch
    before[9] = 100;  // free after the switch
    after[9] = 0;
    before[10] = 100;  // unreadable after the switch
    after[10] = nan;
    const auto rate = estimate_rate(before, after);
    ASSERT_TRUE(rate.has_value());
    EXPECT_NEAR(*rate, 0.0111, 1e-12);

    // Offer 5 stays in `after` but no longer has a pair. Were offer 6 counted (5 / 0.99, about
    // 5.05), it would be the fifth ratio, at the outer end where strays are tolerated, and a rate
    // would come back.
    before.erase(5);
    EXPECT_EQ(estimate_rate(before, after), std::nullopt) << "four left";
    EXPECT_EQ(estimate_rate({}, {}), std::nullopt);
}

}  // namespace
}  // namespace zl::autopilot
