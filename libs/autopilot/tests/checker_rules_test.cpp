// The checker's pure tests: the common currency, the keyword lists and the rule's numeric
// conditions with the bait flag.
#include "autopilot/checker_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using market::ShowcaseOffer;

// A seller nobody would call weak: many reviews, five stars, years on the site.
ShowcaseOffer strong_offer(double price) {
    // The base offer for the tests below, which then spoil one property at a time. `sellerDays` is
    // not set here, so a test of the seller's age has to set it itself.
    ShowcaseOffer out;
    out.price = price;
    out.currency = "₽";
    out.reviews = 25;
    out.rated = true;
    out.stars = 5;
    out.online = true;
    out.autoDelivery = true;
    return out;
}

// Each case lists the currency signs in page order. With "$", "€", "₽", "€" the euro wins by two
// to one although the dollar comes first, and an empty list gives no currency at all.
TEST(PickCommonCurrency, MostFrequentThenFirstMet) {
    const struct {
        std::vector<std::string> signs;
        std::optional<std::string> expected;
    } cases[] = {
        {{"₽", "₽", "$"}, "₽"},  {{"$", "₽", "₽"}, "₽"},
        {{"$", "€", "₽", "€"}, "€"}, {{"$", "₽"}, "$"},  // a tie: the first in page order
        {{"₽", "$"}, "₽"},         {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<ShowcaseOffer> offers;
        for (const auto& sign : c.signs) {
            offers.push_back(strong_offer(1));
            offers.back().currency = sign;
        }
        std::vector<const ShowcaseOffer*> refs;
        // The pointers are taken in a second loop, after the last push_back, because a growing
        // vector moves its elements and would leave earlier pointers dangling.
        for (const auto& offer : offers) refs.push_back(&offer);
        EXPECT_EQ(pick_common_currency(refs), c.expected) << ::testing::PrintToString(c.signs);
    }
}

// Words are trimmed, including the no-break space, lower-cased and have "ё" turned into "е", while
// blanks inside a word stay: "премиум  аккаунт" keeps both spaces. Pieces that are blank between
// commas are dropped.
TEST(SplitKeywords, KeepsOnlyTheNonBlankWordsFolded) {
    const struct {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {" , ,, ", {}},
        {",Золото,, ,Ёлка ,", {"золото", "елка"}},
        {"  ПРЕМИУМ  аккаунт\u00a0,x", {"премиум  аккаунт", "x"}},
        {"ёЁ", {"ее"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_keywords(c.text), c.words) << c.text;
}

// An empty include list accepts any title, and otherwise one matching word is enough. The last
// case has blank pieces in its exclude list; taken as words, they would be found in the title,
// which contains a space, and reject it.
TEST(MatchTitleKeywords, SubstringsWithCaseAndYoIgnored) {
    const struct {
        const char* title;
        const char* include;
        const char* exclude;
        bool passes;
    } cases[] = {
        {"Любой титул", "", "", true},
        {"Ёлочная игрушка", "елочн", "", true},  // "ё" in the title, "е" in the word
        {"Елочная игрушка", "ЁЛОЧН", "", true},  // and the reverse
        {"Аккаунт с голдой", "золото, голд", "", true},
        {"Аккаунт с серебром", "золото, голд", "", false},
        {"Суперпремиум", "премиум", "", true},              // no word boundaries
        {"Аккаунт Бан возможен", "аккаунт", "бан", false},  // exclude beats include
        {"Банан", "", "бан", false},
        {"Аккаунт чистый", "аккаунт", ", ,бан", true},
    };
    for (const auto& c : cases) {
        CheckRule rule;
        rule.include = c.include;
        rule.exclude = c.exclude;
        ShowcaseOffer offer = strong_offer(1);
        // The title being matched is the offer's `description` member.
        offer.description = c.title;
        EXPECT_EQ(match_title_keywords(rule, offer), c.passes) << c.title;
    }
}

// The wanted discount is in whole per cent: 80 against a market price of 100 is 20 % below, so 20
// passes and 21 fails. Computed as 1 - 80.0 / 100, the discount comes out just under 0.2 in a
// double, so a bare comparison could reject the first case.
TEST(MatchCheckRule, DiscountAgainstTheMarketPrice) {
    const struct {
        double price;
        std::uint32_t min_discount;
        std::optional<double> market;
        bool passes;
    } cases[] = {
        {80, 20, 100, true},  // exactly 20 % below passes despite rounding
        {80, 21, 100, false},
        {80, 20, std::nullopt, false},  // no market price: any wanted discount fails
        {80, 20, 0.0, false},
        {80, 0, std::nullopt, true},
        {120, 0, 100, true},  // dearer than the market with no wanted discount
    };
    for (const auto& c : cases) {
        CheckRule rule;
        rule.min_discount = c.min_discount;
        const auto match = match_check_rule(rule, strong_offer(c.price), c.market);
        EXPECT_EQ(match.has_value(), c.passes) << c.price << " " << c.min_discount;
    }
    // With the default rule, a missing market price and one of zero both still match and give the
    // default result, so neither leads to a division by zero or a made-up discount.
    CheckRule rule;
    EXPECT_EQ(match_check_rule(rule, strong_offer(80), std::nullopt), RuleMatch{});
    EXPECT_EQ(match_check_rule(rule, strong_offer(80), 0.0), RuleMatch{});
    const auto found = match_check_rule(rule, strong_offer(80), 100.0);
    // ASSERT ends the test here on failure, before the next line could dereference an empty value.
    ASSERT_TRUE(found && found->discount);
    // The reported discount is a fraction, 0.2, unlike the per cent of `min_discount`; the
    // tolerance allows for rounding in the division.
    EXPECT_NEAR(*found->discount, 0.2, 1e-12);
}

// Runs each seller at two prices, with and without skip_risky. Being risky takes both a weak
// seller and a price of 40 against a market of 100; at 41 nobody is risky. The second seller sits
// exactly on the limits of 20 reviews, 4 stars and 30 days and is not weak, while the later ones
// each miss a single limit. An unknown age does not count as weak.
TEST(MatchCheckRule, RiskyOnlyFarBelowTheMarketFromAWeakSeller) {
    struct Seller {
        const char* name;
        std::uint32_t reviews;
        int stars;  // -1: none shown
        std::optional<std::uint32_t> days;
        bool weak;
    };
    const Seller sellers[] = {
        {"strong, no age given", 25, 5, std::nullopt, false},
        {"20 reviews, 4 stars, 30 days", 20, 4, 30, false},
        {"19 reviews", 19, 5, std::nullopt, true},
        {"3 stars", 25, 3, std::nullopt, true},
        {"no stars", 25, -1, std::nullopt, true},
        {"29 days", 25, 5, 29, true},
    };
    for (const auto& seller : sellers) {
        for (const double price : {40.0, 41.0}) {
            for (const bool skip : {false, true}) {
                ShowcaseOffer offer = strong_offer(price);
                offer.reviews = seller.reviews;
                offer.rated = seller.stars >= 0;
                // The -1 marker is mapped to 0 before the cast, since as an unsigned byte it would
                // turn into 255 stars.
                offer.stars = static_cast<std::uint8_t>(seller.stars < 0 ? 0 : seller.stars);
                offer.sellerDays = seller.days;
                CheckRule rule;
                rule.skip_risky = skip;
                // Comparing doubles with == is exact here, as `price` is copied from the literal
                // 40.0 in the list.
                const bool risky = seller.weak && price == 40.0;
                const auto match = match_check_rule(rule, offer, 100.0);
                SCOPED_TRACE(std::string(seller.name) + " at " + std::to_string(price));
                // With skip_risky a risky offer gives no match; without it the offer matches and
                // carries the flag, which is checked next.
                ASSERT_EQ(match.has_value(), !(risky && skip));
                if (match) {
                    EXPECT_EQ(match->risky, risky);
                }
            }
        }
    }
    // Without a market price nothing is risky.
    ShowcaseOffer weak = strong_offer(1);
    // Even the weakest seller at a price of 1 stays unflagged, because there is nothing to measure
    // the price against.
    weak.reviews = 0;
    weak.rated = false;
    EXPECT_EQ(match_check_rule(CheckRule{}, weak, std::nullopt), RuleMatch{});
}

// Each case changes one condition of a default rule and, where needed, one property of a strong
// offer at 100, so a failure points to that condition. The bounds are inclusive: a minimum price
// of 100 passes and 100.5 fails, and 25 reviews fail a minimum of 26. In the unrated case `stars`
// is still 5, so the refusal comes from `rated` alone. The lambdas capture nothing, which lets
// them convert to plain function pointers.
TEST(MatchCheckRule, EachConditionFailsOnItsOwn) {
    const struct {
        const char* name;
        void (*rule)(CheckRule&);
        void (*offer)(ShowcaseOffer&);
        bool passes;
    } cases[] = {
        {"below the minimum price", [](CheckRule& r) { r.min_price = 100.5; }, nullptr, false},
        {"at the minimum price", [](CheckRule& r) { r.min_price = 100; }, nullptr, true},
        {"above the maximum price", [](CheckRule& r) { r.max_price = 99.99; }, nullptr, false},
        {"maximum 0 is no bound", [](CheckRule& r) { r.max_price = 0; }, nullptr, true},
        {"too few reviews", [](CheckRule& r) { r.min_reviews = 26; }, nullptr, false},
        {"minimum stars, none shown", [](CheckRule& r) { r.min_stars = 4; },
         [](ShowcaseOffer& o) { o.rated = false; }, false},
        {"minimum stars met", [](CheckRule& r) { r.min_stars = 5; }, nullptr, true},
        {"seller days, none given", [](CheckRule& r) { r.min_seller_days = 30; }, nullptr, false},
        {"seller days met", [](CheckRule& r) { r.min_seller_days = 30; },
         [](ShowcaseOffer& o) { o.sellerDays = 30; }, true},
        {"online only", [](CheckRule& r) { r.online_only = true; },
         [](ShowcaseOffer& o) { o.online = false; }, false},
        {"automatic delivery only", [](CheckRule& r) { r.auto_only = true; },
         [](ShowcaseOffer& o) { o.autoDelivery = false; }, false},
    };
    for (const auto& c : cases) {
        CheckRule rule;
        c.rule(rule);
        ShowcaseOffer offer = strong_offer(100);
        // A null pointer means that the strong offer is used unchanged.
        if (c.offer) c.offer(offer);
        // No market price is passed, so neither the discount nor the risk check can influence
        // these results.
        EXPECT_EQ(match_check_rule(rule, offer, std::nullopt).has_value(), c.passes) << c.name;
    }
}

}  // namespace
}  // namespace zl::autopilot
