/*
 * Pins down when two settings trees are equal, and that a clone or a fresh default tree shares
 * nothing with its source. Each row of equality_cases() holds two edits, which are applied to two
 * separate default trees before these are compared in both directions. The clone tests then change
 * the copy and look at the source.
 */
#include "autopilot/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace zl::autopilot {
namespace {

struct EqualityCase {
    std::string name;
    std::function<void(Settings&)> left;
    std::function<void(Settings&)> right;
    bool equal;
};

// Numbers compare as doubles without tolerance, so 0.1 + 0.2 differs from 0.3, -0.0 equals 0.0,
// and NaN makes a tree unequal even to one with the same NaN. An absent optional differs from an
// empty or Off one. Lists compare in order, maps by content, and texts byte by byte.
std::vector<EqualityCase> equality_cases() {
    // The lambdas capture this by value because they are called after the function has returned.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"defaults", [](Settings&) {}, [](Settings&) {}, true},
        {"autostart only", [](Settings& s) { s.general.autostart = true; }, [](Settings&) {},
         false},
        {"nan equals nothing", [=](Settings& s) { s.withdraw.threshold = nan; },
         [=](Settings& s) { s.withdraw.threshold = nan; }, false},
        {"zero and negative zero", [](Settings& s) { s.checker.daily_budget = 0.0; },
         [](Settings& s) { s.checker.daily_budget = -0.0; }, true},
        {"no tolerance", [](Settings& s) { s.withdraw.reserve = 0.3; },
         [](Settings& s) { s.withdraw.reserve = 0.1 + 0.2; }, false},
        {"bank absent vs empty", [](Settings& s) { s.withdraw.bank.reset(); },
         [](Settings& s) { s.withdraw.bank = ""; }, false},
        {"bank both absent", [](Settings& s) { s.withdraw.bank.reset(); },
         [](Settings& s) { s.withdraw.bank.reset(); }, true},
        {"price mode absent vs off", [](Settings&) {},
         [](Settings& s) { s.telegram.price_mode = PriceMode::Off; }, false},
        {"swapped reply rules", [](Settings&) {},
         [](Settings& s) { std::swap(s.autoreply.rules[0], s.autoreply.rules[1]); }, false},
        {"swapped promo chats",
         [](Settings& s) {
             // Both sides hold the same two chats, so only their order can make the trees differ.
             s.promo.chats = {PromoChat{.id = 1}, PromoChat{.id = 2}};
         },
         [](Settings& s) {
             s.promo.chats = {PromoChat{.id = 2}, PromoChat{.id = 1}};
         },
         false},
        {"map insertion order",
         [](Settings& s) {
             // The same two pairs go in as b, a on this side and as a, b on the other, which must
             // make no difference.
             CheckRule rule;
             rule.filters.emplace("b", "2");
             rule.filters.emplace("a", "1");
             s.checker.rules.push_back(rule);
         },
         [](Settings& s) {
             CheckRule rule;
             rule.filters.emplace("a", "1");
             rule.filters.emplace("b", "2");
             s.checker.rules.push_back(rule);
         },
         true},
        {"trailing blank", [](Settings&) {}, [](Settings& s) { s.autoreply.greeting += " "; },
         false},
        {"letter case", [](Settings& s) { s.dump.currency = "rub"; },
         [](Settings& s) { s.dump.currency = "RUB"; }, false},
        {"nested creator map", [](Settings& s) { s.rent.creator.places["5"] = 1; },
         [](Settings& s) { s.rent.creator.places["5"] = 2; }, false},
        {"last section", [](Settings&) {}, [](Settings& s) { s.fox.lots.emplace_back(); }, false},
    };
}

TEST(SettingsEquality, FollowsTheRuleOfEachKind) {
    for (const EqualityCase& c : equality_cases()) {
        Settings left = default_settings();
        Settings right = default_settings();
        c.left(left);
        c.right(right);
        EXPECT_EQ(settings_equal(left, right), c.equal) << c.name;
        // Equality has to be symmetric; a comparison that walked only the left side's entries
        // could pass one direction and fail the other.
        EXPECT_EQ(settings_equal(right, left), c.equal) << c.name << " (swapped)";
    }
}

TEST(SettingsClone, IsEqualAndIndependent) {
    Settings source = default_settings();
    source.promo.chats.push_back(PromoChat{.id = 7, .texts = {"Скупаю золото"}});
    Settings copy = settings_clone(source);
    ASSERT_TRUE(settings_equal(source, copy));

    // One change adds to a list and the next edits a text two lists deep, so a clone that shared
    // storage at either level would alter the source.
    copy.autoreply.rules.push_back(make_reply_rule(9, "a", "b", "c"));
    copy.promo.chats[0].texts[0] += "!";
    EXPECT_FALSE(settings_equal(source, copy));
    // Three is the number of reply rules in the default tree; the rule added to the copy must not
    // show up here.
    EXPECT_EQ(source.autoreply.rules.size(), 3u);
    EXPECT_EQ(source.promo.chats[0].texts[0], "Скупаю золото");
}

// The NaN survives the copy, but by the equality rule the two trees still differ. So
// settings_equal can't confirm a clone of a tree that contains NaN.
TEST(SettingsClone, KeepsNanBitsButStaysUnequal) {
    Settings source = default_settings();
    source.rent.reprice_games["730"] = std::numeric_limits<double>::quiet_NaN();
    Settings copy = settings_clone(source);
    EXPECT_TRUE(std::isnan(copy.rent.reprice_games.at("730")));
    EXPECT_FALSE(settings_equal(source, copy));
}

TEST(DefaultSettings, EveryCallBuildsAFreshEqualTree) {
    Settings first = default_settings();
    // Clearing the templates would leak into later calls if default_settings handed out shared
    // storage. The inequality below also needs the default list to be non-empty.
    first.reviews.templates.clear();
    EXPECT_FALSE(settings_equal(first, default_settings()));
    EXPECT_TRUE(settings_equal(default_settings(), default_settings()));
}

}  // namespace
}  // namespace zl::autopilot
