/*
 * Checks how money amounts in a settings tree move from one currency to another. convert_amount is
 * tried first on single numbers, then convert_settings_currency on a tree from
 * tree_with_amounts(), which is compared as a whole with a tree edited by hand. The remaining
 * tests cover the three currency codes, in the checker, dump and steam sections, and the question
 * whether a tree holds any amounts at all.
 */
#include "autopilot/settings_currency.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

// NaN is unequal to itself, so a NaN result has to be checked with isnan and can't be a row of the
// table.
const double nan = std::numeric_limits<double>::quiet_NaN();

struct AmountCase {
    const char* name;
    double amount;
    double rate;
    double expected;
};

// A positive amount is multiplied by the rate, rounded to cents and lifted to at least 0.01,
// because 0 would read as unset: 0.01 at rate 0.1 gives 0.001, which becomes 0.01. Rounding works
// on the product times 100 as a double: 2.675 gives 267.5 and goes up to 2.68, while 1.005 gives
// slightly less than 100.5 and goes down to 1.0. Zero, negative and NaN amounts come back
// unchanged.
TEST(SettingsCurrency, ConvertsOneAmountToCentsWithAFloor) {
    const AmountCase cases[] = {
        {"rate 90", 10.5, 90, 945.0},
        {"rate 1/90", 150, 1.0 / 90, 1.67},
        {"rate 0.0111", 100, 0.0111, 1.11},
        {"floor instead of zero", 0.01, 0.1, 0.01},
        {"half away from zero", 2.675, 1, 2.68},
        {"just below the half", 1.005, 1, 1.0},
        {"zero stays unset", 0, 90, 0},
        {"negative stays", -5, 90, -5},
        {"tiny positive", 1e-9, 1, 0.01},
        {"rate that is not a number", 10, nan, 0.01},
    };
    for (const AmountCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert_amount(c.amount, c.rate), c.expected);
    }
    EXPECT_TRUE(std::isnan(convert_amount(nan, 90))) << "not above 0, so unchanged";
}

Settings tree_with_amounts() {
    Settings s = default_settings();
    s.checker.rules.resize(2);
    s.checker.rules[0].min_price = 1;
    s.checker.rules[0].max_price = 2.5;
    s.checker.rules[1].max_price = 10;  // min_price stays 0
    s.checker.daily_budget = 100;
    s.dump.lots.resize(1);
    // The five money fields hold different numbers, so a conversion that mixed two of them up
    // would show.
    s.dump.lots[0] = DumpLot{.lot_id = 7, .min = 3, .max = 4, .step = 0.5, .round = 1, .cost = 2};
    // The second section keeps its price of 0, which must still be 0 after the conversion.
    s.steam.sections.resize(2);
    s.steam.sections[0].price = 20;
    s.rent.reprice_min = 0.02;
    // Amounts the conversion must leave alone.
    s.checker.rules[0].resale_markup = 40;
    s.withdraw.threshold = 500;
    s.rent.reprice_markup = 50;
    s.rent.balance_alert = 300;
    return s;
}

TEST(SettingsCurrency, ConvertsEveryAmountAndNothingElse) {
    Settings converted = tree_with_amounts();
    convert_settings_currency(converted, 0.5, "usd");

    // Starts from the same tree and changes only what should change, so the comparison also
    // catches a conversion that touches the markups, the threshold or the alert. The rate of 0.5
    // keeps each result on a whole cent.
    Settings expected = tree_with_amounts();
    expected.checker.rules[0].min_price = 0.5;
    expected.checker.rules[0].max_price = 1.25;
    expected.checker.rules[1].max_price = 5;
    expected.checker.daily_budget = 50;
    expected.dump.lots[0].min = 1.5;
    expected.dump.lots[0].max = 2;
    expected.dump.lots[0].step = 0.25;
    expected.dump.lots[0].round = 0.5;
    expected.dump.lots[0].cost = 1;
    expected.steam.sections[0].price = 10;
    expected.rent.reprice_min = 0.01;
    set_settings_currency(expected, "usd");
    EXPECT_TRUE(settings_equal(converted, expected));
}

// The old code "rub" must be replaced even though there is nothing to convert.
TEST(SettingsCurrency, TreeWithoutAmountsOnlyGetsItsCodes) {
    Settings s = default_settings();
    s.checker.currency = "rub";
    convert_settings_currency(s, 90, "usd");
    Settings expected = default_settings();
    set_settings_currency(expected, "usd");
    EXPECT_TRUE(settings_equal(s, expected));
    EXPECT_EQ(s.steam.currency, "usd") << "set even without Steam sections";
}

TEST(SettingsCurrency, FillTakesOnlyEmptyCodesAndSetOverwritesAll) {
    Settings s = default_settings();
    s.checker.currency = "";
    s.dump.currency = "rub";
    s.steam.currency = "";
    fill_settings_currency(s, "usd");
    EXPECT_EQ(s.checker.currency, "usd");
    EXPECT_EQ(s.dump.currency, "rub");
    EXPECT_EQ(s.steam.currency, "usd");

    set_settings_currency(s, "eur");
    EXPECT_EQ(s.dump.currency, "eur");
    set_settings_currency(s, "");
    EXPECT_EQ(s.checker.currency, "");
    EXPECT_EQ(s.dump.currency, "");
    EXPECT_EQ(s.steam.currency, "");
}

// Checker rules and undercut lots count by being there, whatever their prices, while Steam
// sections and the repricing floor count only above 0, which leaves NaN out. The daily budget is
// converted with the rest but does not count on its own.
TEST(SettingsCurrency, TellsWhetherATreeHoldsAmounts) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"defaults", [](Settings&) {}, false},
        {"a checker rule, even without prices", [](Settings& s) { s.checker.rules.emplace_back(); },
         true},
        {"an undercut lot", [](Settings& s) { s.dump.lots.emplace_back(); }, true},
        {"a Steam section at 0", [](Settings& s) { s.steam.sections.emplace_back(); }, false},
        {"a Steam section at 0.01",
         [](Settings& s) { s.steam.sections.push_back(SteamSection{.price = 0.01}); }, true},
        {"a Steam section priced NaN",
         [](Settings& s) { s.steam.sections.push_back(SteamSection{.price = nan}); }, false},
        {"repricing floor above 0", [](Settings& s) { s.rent.reprice_min = 0.5; }, true},
        {"negative repricing floor", [](Settings& s) { s.rent.reprice_min = -1; }, false},
        {"a daily budget alone", [](Settings& s) { s.checker.daily_budget = 100; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = default_settings();
        c.change(s);
        EXPECT_EQ(settings_hold_amounts(s), c.holds);
    }
}

}  // namespace
}  // namespace zl::autopilot
