/*
 * Checks the market analysis of a lot against the offers on a showcase page. Rows with neutral
 * defaults become offers, so a case names just the fields that matter to it. The tests follow the
 * analysis in order: the filter that leaves rivals, the choice of a pool by title words, the tags
 * for odd prices and seller reputation, and then the quick-sale price, the recommendation and the
 * short list of rivals. The weights and the weighted quantile under the price figures are checked
 * last, on their own.
 */
#include "autopilot/market.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using market::ShowcaseOffer;

// The lot owner's seller id. Generated sellers are numbered from 100 up, so an offer belongs to
// the owner only when its row says so, and the offer with id 7 is still a rival.
constexpr std::uint64_t me = 7;

// The defaults describe a rival that passes the filter and is tagged Regular at the market price:
// 15 reviews are too many for a newbie, and without a rating it can't be trusted. Keep the field
// order, since designated initializers must follow it.
struct Row {
    std::uint64_t id = 0;
    double price = 100;
    std::uint32_t reviews = 15;
    int stars = -1;  // -1: no rating shown
    bool online = true;
    std::string title;
    std::uint64_t seller = 0;  // 0: a seller of its own, numbered by id
    std::string currency = "₽";
    std::optional<std::string> server;
    std::optional<std::string> side;
};

ShowcaseOffer offer(const Row& row) {
    ShowcaseOffer out;
    out.id = row.id;
    out.sellerId = row.seller != 0 ? row.seller : 100 + row.id;
    out.sellerName = "s" + std::to_string(row.id);
    out.description = row.title;
    out.price = row.price;
    out.currency = row.currency;
    out.server = row.server;
    out.side = row.side;
    out.reviews = row.reviews;
    out.rated = row.stars >= 0;
    // The -1 marker must not reach the unsigned field, where it would turn into 255. Zero stars
    // and no rating therefore look alike here, and `rated` tells them apart.
    out.stars = static_cast<std::uint8_t>(row.stars < 0 ? 0 : row.stars);
    out.online = row.online;
    return out;
}

std::vector<ShowcaseOffer> offers(const std::vector<Row>& rows) {
    std::vector<ShowcaseOffer> out;
    for (const auto& row : rows) out.push_back(offer(row));
    return out;
}

MarketInput input(std::string_view title = "") {
    return MarketInput{.currency = "₽", .title = title, .sellerId = me};
}

std::vector<std::uint64_t> rival_ids(const MarketAnalysis& analysis) {
    std::vector<std::uint64_t> out;
    for (const auto& rival : analysis.rivals) out.push_back(rival.offerId);
    return out;
}

// A missing rival is recorded as a failure before Regular is returned, so a test that expects
// Regular can't pass by accident.
OfferTag tag_of(const MarketAnalysis& analysis, std::uint64_t id) {
    for (const auto& rival : analysis.rivals) {
        if (rival.offerId == id) return rival.tag;
    }
    ADD_FAILURE() << "no rival " << id;
    return OfferTag::Regular;
}

// Each offer falls to a different rule: the owner's own, a foreign currency, a zero price.
// Comparing the whole struct also proves that the title given here leaves no trace in the result.
TEST(AnalyzeMarket, NothingToCompareGivesZerosAndNulls) {
    const auto result = analyze_market(
        offers({{.id = 1, .seller = me}, {.id = 2, .currency = "$"}, {.id = 3, .price = 0}}),
        input("Золото"));
    MarketAnalysis expected;
    expected.currency = "₽";
    EXPECT_EQ(result, expected);
}

// Currency must match exactly, so "₽ " with its trailing space is refused, while server and side
// ignore case and outer blanks. A column the offer lacks doesn't exclude it: 6 and 7 show no side
// and pass. Offer 9 names another server and side.
TEST(AnalyzeMarket, RivalFilter) {
    const auto all = offers({
        {.id = 1, .seller = me},
        {.id = 2, .currency = "$"},
        {.id = 3, .currency = "₽ "},
        {.id = 4, .price = 0},
        {.id = 5, .price = -3},
        {.id = 6, .server = "Гордунни"},
        {.id = 7, .server = " ГОРДУННИ "},
        {.id = 8},  // no server column: passes for any lot
        {.id = 9, .server = "Азурегос", .side = "Альянс"},
        {.id = 10, .server = "гордунни", .side = "Орда"},
    });
    MarketInput lot = input();
    lot.server = "Гордунни";
    lot.side = "орда";
    std::vector<std::uint64_t> ids;
    for (const auto* rival : filter_market_competitors(all, lot)) ids.push_back(rival->id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{6, 7, 8, 10}));

    lot.server = "  ";  // a blank lot value asks for nothing
    lot.side = std::nullopt;
    // With server and side out of play, 9 returns beside 6, 7, 8 and 10, which makes five; 1 to 5
    // still fail on seller, currency or price.
    EXPECT_EQ(analyze_market(all, lot).total, 5u);
}

// The title is cut at commas and one item must equal the wanted text after case and blanks are
// evened out. Position doesn't matter, but an extra word, another word form or a punctuation mark
// inside the item makes it a different one.
TEST(AnalyzeMarket, ParameterTextMustBeOneWholeItem) {
    const struct {
        std::string title;
        bool passes;
    } cases[] = {
        {"Рыцарь смерти, 60 уровень, Гордунни", true},
        {"60 уровень, Рыцарь смерти", true},
        {"Гордунни, рыцарь смерти, 60 уровень", true},
        {"РЫЦАРЬ   СМЕРТИ, 60", true},
        {"Рыцарь смерти!", false},  // punctuation stays part of the item
        {"Рыцари смерти, 60 уровень", false},
        {"Рыцарь смерти 80, 60 уровень", false},
        {"Лучший рыцарь смерти, 60 уровень", false},
        {"рыцарь смерти без запятых", false},
    };
    for (const auto& c : cases) {
        MarketInput lot = input();
        lot.params = " рыцарь  Смерти ";
        EXPECT_EQ(filter_market_competitors(offers({{.id = 1, .title = c.title}}), lot).size(),
                  c.passes ? 1u : 0u)
            << c.title;
    }
    MarketInput blank = input();
    blank.params = "  ";
    EXPECT_EQ(filter_market_competitors(offers({{.id = 1, .title = "что угодно"}}), blank).size(),
              1u);
}

// Normalizing lowers case, turns ё into е, drops the dash and the star, and leaves single spaces,
// yet keeps the comma and the exclamation mark. Tokens come out sorted and without repeats: ёж and
// ЁЖ merge into one. Single letters such as "к" go, but the single digit 5 stays.
TEST(AnalyzeMarket, TextForms) {
    EXPECT_EQ(normalize_offer_text("  Ёлка — ЗОЛОТО,  100k!\t★ "), "елка золото, 100k!");
    EXPECT_EQ(tokenize_title("Золото для WoW, 100 к и ёж ЁЖ a 5 шт золото"),
              (std::vector<std::string>{"100", "5", "wow", "еж", "золото"}));
    EXPECT_TRUE(tokenize_title("и в на, the of — к - a").empty());
}

// A share is the number of common words divided by the words of the lot's title, so 3 of 5 gives
// 0.6. `total` counts the rivals after the filter, `similar` those in the chosen pool.
TEST(AnalyzeMarket, TitleThresholdsChooseThePool) {
    // Five title words: shares 0.6 (three words), 0.4 (two) and 0.2 (one).
    const std::string title = "альфа бета гамма дельта эпсилон";
    const auto all = offers({
        {.id = 1, .title = "альфа бета гамма"},
        {.id = 2, .title = "Гамма, дельта и ЭПСИЛОН"},
        {.id = 3, .title = "альфа бета"},
        {.id = 4, .title = "альфа"},
        {.id = 5, .title = "ничего общего"},
    });
    auto result = analyze_market(all, input(title));
    EXPECT_TRUE(result.byTitle);
    EXPECT_EQ(result.total, 5u);
    EXPECT_EQ(result.similar, 3u);
    EXPECT_EQ(rival_ids(result), (std::vector<std::uint64_t>{1, 2, 3}));

    // Fewer than three even at 0.25: the 0.25 set is kept.
    result = analyze_market(std::vector<ShowcaseOffer>{all[0], all[3], all[4]}, input(title));
    EXPECT_TRUE(result.byTitle);
    EXPECT_EQ(result.similar, 1u);

    // No word in common at all: every rival.
    result = analyze_market(std::vector<ShowcaseOffer>{all[4]}, input(title));
    // The fallback pool also holds one offer here, as in the step before, so `byTitle` is what
    // shows that the title did not choose it.
    EXPECT_FALSE(result.byTitle);
    EXPECT_EQ(result.similar, 1u);

    // Only stop words and single letters: every rival, not by title.
    result = analyze_market(all, input("и в, a the — к"));
    EXPECT_FALSE(result.byTitle);
    EXPECT_EQ(result.similar, 5u);
}

TEST(AnalyzeMarket, ThreeOffersAtAThresholdStopTheLoosening) {
    // Four title words: two make 0.5, one 0.25.
    const std::string title = "альфа бета гамма дельта";
    const auto at_04 = offers({
        {.id = 1, .title = "альфа бета"},
        {.id = 2, .title = "гамма дельта"},
        {.id = 3, .title = "бета гамма"},
        {.id = 4, .title = "альфа"},
        {.id = 5, .title = "ничего общего"},
    });
    // Exactly three at 0.4 and above: the 0.25 step is not taken.
    auto result = analyze_market(at_04, input(title));
    EXPECT_EQ(rival_ids(result), (std::vector<std::uint64_t>{1, 2, 3}));
    // Two at 0.4: loosened to 0.25, which takes the one-word title too.
    result = analyze_market(std::vector<ShowcaseOffer>{at_04[0], at_04[1], at_04[3], at_04[4]},
                            input(title));
    // One common word of four is exactly 0.25, so the threshold itself is included. Offer 5 shares
    // nothing and stays out.
    EXPECT_EQ(rival_ids(result), (std::vector<std::uint64_t>{1, 2, 4}));
}

TEST(AnalyzeMarket, LogarithmicOutliersNeedFourOffers) {
    // 45 is 0.45 of the median: off the logarithmic scale, yet above 0.4 of the median.
    auto result = analyze_market(offers({{.id = 1}, {.id = 2}, {.id = 3, .price = 45}}), input());
    EXPECT_EQ(tag_of(result, 3), OfferTag::Regular);
    EXPECT_EQ(result.suspicious, 0u);

    // Four offers are enough.
    result =
        analyze_market(offers({{.id = 1}, {.id = 2}, {.id = 3}, {.id = 4, .price = 45}}), input());
    EXPECT_EQ(tag_of(result, 4), OfferTag::Suspicious);
    EXPECT_EQ(result.suspicious, 1u);

    // Both outliers leave the price figures: of five offers three are counted, and low and high
    // are both 100. `suspicious` counts the cheap one but not the overpriced one.
    result = analyze_market(
        offers({{.id = 1}, {.id = 2}, {.id = 3}, {.id = 4, .price = 45}, {.id = 5, .price = 300}}),
        input());
    EXPECT_EQ(tag_of(result, 4), OfferTag::Suspicious);
    EXPECT_EQ(tag_of(result, 5), OfferTag::Overpriced);
    EXPECT_EQ(result.suspicious, 1u);
    EXPECT_EQ(result.counted, 3u);
    EXPECT_EQ(result.low, 100);
    EXPECT_EQ(result.high, 100);
}

// The rows sit on both sides of each limit: 4 stars against 3, 9 reviews against 10. Few reviews
// give Newbie at the market price and Dumping at 80. The last row shows that 0.39 of the median is
// Suspicious whatever the reputation.
TEST(AnalyzeMarket, TrustClasses) {
    const struct {
        Row row;
        OfferTag tag;
    } cases[] = {
        {{.id = 9, .price = 100, .reviews = 25, .stars = 4}, OfferTag::Trusted},
        {{.id = 9, .price = 100, .reviews = 25, .stars = 3}, OfferTag::Regular},
        {{.id = 9, .price = 100, .reviews = 25}, OfferTag::Regular},
        {{.id = 9, .price = 100, .reviews = 9}, OfferTag::Newbie},
        {{.id = 9, .price = 80, .reviews = 9}, OfferTag::Dumping},
        {{.id = 9, .price = 80, .reviews = 10}, OfferTag::Regular},
        {{.id = 9, .price = 39, .reviews = 500, .stars = 5}, OfferTag::Suspicious},
    };
    for (const auto& c : cases) {
        // Three offers keep the logarithmic step out, so only the classes decide; the two
        // heavy ones hold the median at 100.
        const Row base{.price = 100, .reviews = 1000, .stars = 5};
        // Each heavy offer weighs 1, the most an offer can. Even the 39 row with weight 1 reaches
        // only 1 of a total of 3, short of the half at 1.5, so the median stays at 100.
        auto first = base, second = base;
        first.id = 1;
        second.id = 2;
        const auto result = analyze_market(offers({first, second, c.row}), input());
        EXPECT_EQ(tag_of(result, 9), c.tag) << c.row.price << " " << c.row.reviews;
    }
}

TEST(AnalyzeMarket, QuickSaleFollowsTheCheapestTrustedSeller) {
    const Row trusted{.price = 90, .reviews = 30, .stars = 5};
    auto a = trusted, b = trusted, c = trusted;
    a.id = 1;
    a.online = false;
    b.id = 2;
    c.id = 3;
    c.price = 95;
    auto result = analyze_market(offers({a, b, c}), input());
    EXPECT_EQ(result.anchor, "s2");  // the online one of the two at 90
    // One percent under the anchor: 90 × 0.99 = 89.1. The online offer at 95 doesn't matter,
    // because price is compared before online state.
    EXPECT_DOUBLE_EQ(*result.fast, 89.1);

    b.online = false;
    c.online = false;
    result = analyze_market(offers({a, b, c}), input());
    EXPECT_EQ(result.anchor, "s1");  // all offline: the earlier one

    // No trusted offer: the 0.15 quantile, no anchor.
    result = analyze_market(offers({{.id = 1, .price = 10}, {.id = 2, .price = 20}}), input());
    EXPECT_EQ(result.fast, 10);
    EXPECT_FALSE(result.anchor);
    EXPECT_EQ(result.optimal, 10);
    // Both offers weigh the same, so the quantile and the median both stop at 10; just the offer
    // at 20 lies above that recommendation.
    EXPECT_EQ(result.beaten, 1u);
}

// The three at 150 weigh about 0.27 each, 0.82 together, against 0.49 for the trusted one, so the
// median is 150. The quick price is 200 × 0.99 = 198, and the recommendation takes it rather than
// drop to 150.
TEST(AnalyzeMarket, QuickSaleAboveTheMarketSetsTheRecommendation) {
    const auto result = analyze_market(offers({{.id = 1, .price = 150},
                                               {.id = 2, .price = 150},
                                               {.id = 3, .price = 150},
                                               {.id = 4, .price = 200, .reviews = 25, .stars = 5}}),
                                       input());
    EXPECT_EQ(result.market, 150);
    EXPECT_DOUBLE_EQ(*result.fast, 198);
    EXPECT_DOUBLE_EQ(*result.optimal, 198);
    EXPECT_EQ(result.beaten, 1u);
    EXPECT_EQ(result.trusted, 1u);
    EXPECT_EQ(result.anchor, "s4");
}

// Tagged offers are still listed and counted in `similar`; only `counted` leaves out the ones at
// 20 and 5000, giving 11 of 13. The sort by price must keep page order for ties, or 13 could come
// before 1.
TEST(AnalyzeMarket, ThePoolShowsItsCheapestEight) {
    std::vector<Row> rows;
    for (std::uint64_t i = 1; i <= 10; ++i) rows.push_back({.id = i, .price = 100.0 + double(i)});
    rows.push_back({.id = 11, .price = 20});    // suspicious
    rows.push_back({.id = 12, .price = 5000});  // overpriced
    rows.push_back({.id = 13, .price = 101});   // ties with 1, later in page order
    const auto result = analyze_market(offers(rows), input());
    EXPECT_EQ(result.similar, 13u);
    EXPECT_EQ(rival_ids(result), (std::vector<std::uint64_t>{11, 1, 13, 2, 3, 4, 5, 6}));
    EXPECT_EQ(result.rivals.front().tag, OfferTag::Suspicious);
    EXPECT_EQ(result.counted, 11u);
}

// A weight is the review factor, ln(1 + reviews) / 7 + 0.15 capped at 1, times a star factor,
// times 0.7 when offline. No rating counts 0.5, better than a shown rating of zero at 0.2.
TEST(AnalyzeMarket, WeightsAndQuantiles) {
    auto weigh = [](int stars, std::uint32_t reviews, bool online) {
        return weigh_offer(offer({.reviews = reviews, .stars = stars, .online = online}));
    };
    EXPECT_DOUBLE_EQ(weigh(-1, 0, false), 0.15 * 0.5 * 0.7);
    EXPECT_DOUBLE_EQ(weigh(0, 0, true), 0.15 * 0.2);
    EXPECT_DOUBLE_EQ(weigh(4, 20, true), (std::log(21.0) / 7 + 0.15) * 0.8);
    EXPECT_DOUBLE_EQ(weigh(5, 100000, true), 1.0);  // the review factor caps at 1

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(compute_weighted_quantile({}, 0.5));
    // Prices that aren't finite and weights of zero or less are discarded, which leaves nothing to
    // take a quantile of.
    EXPECT_FALSE(compute_weighted_quantile({{nan, 1}, {inf, 1}, {5, 0}, {6, -1}}, 0.5));
    EXPECT_EQ(compute_weighted_quantile({{3, 1}, {1, 1}, {2, 1}}, 0.5), 2);
    // The total is 2 and the target 1, which the price 1 reaches exactly, so reaching the target
    // is enough. The NaN entry must not add its weight of 9.
    EXPECT_EQ(compute_weighted_quantile({{3, 1}, {1, 1}, {nan, 9}}, 0.5), 1);
    // The target is 0.15 × 10 = 1.5; the price 1 covers only 1, so the answer is 10. Below, a
    // quantile of 2.0 asks for more than the total and ends at the highest price.
    EXPECT_EQ(compute_weighted_quantile({{1, 1}, {10, 9}}, 0.15), 10);
    EXPECT_EQ(compute_weighted_quantile({{1, 1}, {10, 9}}, 0.0), 1);
    EXPECT_EQ(compute_weighted_quantile({{1, 1}, {10, 9}}, 2.0), 10);
}

}  // namespace
}  // namespace zl::autopilot
