/*
 * Builds small invented showcases and checks the market figures computed from them: rent points
 * per game and period, the target price, the median across points, the guarantee class of a title
 * and the SMM price statistics. Rows go through offers() into ShowcaseOffer values; the rent tests
 * then call points(), which fixes the user and the currency, while the SMM tests call
 * build_smm_stats with a query of their own. prices() and baits() flatten the rivals of a point
 * for comparison. The tests share only constants, so their order does not matter.
 */
#include "autopilot/section_stats.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using market::ShowcaseOffer;

// Rows without a seller get 100 plus their id, which can't equal this value, so a row is own only
// when its seller is set to me.
constexpr std::uint64_t me = 7;

// Apart from the id and title, the defaults describe a rival that both builders accept when no
// kind is asked for: a positive price, the queried currency, enough reviews and no rating. A case
// then changes just the fields it is about.
struct Row {
    std::uint64_t id = 0;
    std::string title;
    double price = 100;
    std::uint32_t reviews = 50;
    std::uint64_t seller = 0;  // 0: a seller of its own
    std::string currency = "₽";
    int stars = -1;  // -1: no rating shown
    std::map<std::string, std::string> attributes = {};
};

std::vector<ShowcaseOffer> offers(const std::vector<Row>& rows) {
    std::vector<ShowcaseOffer> out;
    for (const auto& row : rows) {
        ShowcaseOffer offer;
        offer.id = row.id;
        offer.sellerId = row.seller != 0 ? row.seller : 100 + row.id;
        offer.sellerName = "s" + std::to_string(row.id);
        offer.description = row.title;
        offer.price = row.price;
        offer.currency = row.currency;
        offer.reviews = row.reviews;
        offer.rated = row.stars >= 0;
        // Casting -1 straight to an unsigned byte would give 255 stars, so a missing rating
        // becomes 0 and only the rated flag tells it from a real zero.
        offer.stars = static_cast<std::uint8_t>(row.stars < 0 ? 0 : row.stars);
        offer.attributes = row.attributes;
        out.push_back(offer);
    }
    return out;
}

// The result holds one point per pair of game and period, with the games as the outer order, so
// two games and the hours 24 and 72 give (1, 24), (1, 72), (2, 24), (2, 72).
std::vector<RentPoint> points(const std::vector<Row>& rows, const std::vector<RentGame>& games,
                              const std::vector<std::uint32_t>& hours) {
    return build_rent_points(offers(rows),
                             {.userId = me, .currency = "₽", .games = games, .hours = hours});
}

std::vector<double> prices(const RentPoint& point) {
    std::vector<double> out;
    for (const auto& rival : point.rivals) out.push_back(rival.price);
    return out;
}

// Flags follow the rivals, which come in ascending price, so a cheap bait stands first whatever
// its place in the input.
std::vector<bool> baits(const RentPoint& point) {
    std::vector<bool> out;
    for (const auto& rival : point.rivals) out.push_back(rival.bait);
    return out;
}

const std::vector<RentGame> gta{{1, "GTA 5"}};
const std::vector<std::uint32_t> three_days{72};

// The title has to match the game "GTA 5" through the Roman numeral, and its three days have to
// read as 72 hours; otherwise the rival would land in no point of these tests.
Row gta_rival(std::uint64_t id, double price, std::uint32_t reviews = 50) {
    return {.id = id, .title = "Аренда GTA V на 3 дня", .price = price, .reviews = reviews};
}

// In the worked example 10 is flagged as bait against 100, 110 and 120. It stays in the rival list
// but leaves the count, the low and the median. The target starts from 110, not from the low of
// 100, because the seller at 100 has only 3 reviews while 12 are enough; one percent off 110 is
// 108.90. With two prices the median is the upper one, 300.
TEST(RentPoints, BaitMedianAndTarget) {
    const struct {
        const char* name;
        std::vector<Row> rows;
        std::uint64_t count;
        std::optional<double> low, median, target;
        std::vector<bool> bait;
    } cases[] = {
        {"worked example",
         {gta_rival(1, 110, 12), gta_rival(2, 10, 50), gta_rival(3, 120, 40), gta_rival(4, 100, 3)},
         3,
         100,
         110,
         108.90,
         {true, false, false, false}},
        {"fewer than four never bait",
         {gta_rival(1, 5), gta_rival(2, 100), gta_rival(3, 110)},
         3,
         5,
         100,
         4.95,
         {false, false, false}},
        {"no reviewed rival: the cheapest kept one is the reference",
         {gta_rival(1, 250, 9), gta_rival(2, 300, 0)},
         2,
         250,
         300,
         247.50,
         {false, false}},
        {"no rival", {}, 0, std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = points(c.rows, gta, three_days);
        // Stops the test here if the size is wrong, because the lines below index the first point.
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].count, c.count);
        EXPECT_EQ(result[0].low, c.low);
        EXPECT_EQ(result[0].median, c.median);
        ASSERT_EQ(result[0].target.has_value(), c.target.has_value());
        // The assertion above has already matched presence, so both optionals can be dereferenced
        // inside.
        if (c.target) {
            EXPECT_DOUBLE_EQ(*result[0].target, *c.target);
        }
        EXPECT_EQ(baits(result[0]), c.bait);
    }
}

// The step is one percent of the cents, rounded down but at least one cent, and the result never
// falls below 0.01. So 99.99 is 9999 cents minus 99, giving 99.00; 0.50 is 50 minus 1, giving
// 0.49; and 0.01 stays where it is. The last case starts from the largest signed 64-bit number of
// cents, 9223372036854775807, and takes 92233720368547758 off it.
TEST(RentPoints, TargetStepsOnePercentInWholeCents) {
    const struct {
        double reference;
        double target;
    } cases[] = {
        {0.50, 0.49},
        {0.01, 0.01},
        {0.004, 0.01},
        {99.99, 99.00},
        {250.00, 247.50},
        // Beyond the integer range the cents saturate instead of overflowing.
        {1e300, 9131138316486228049.0 / 100},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(rent_target_price(c.reference), c.target) << c.reference;
    }
}

// Offers 3, 4 and 6 drop out as rivals for their currency, their zero price and their sale type.
// The spelling "witcher3" still finds "Witcher 3", even inside "mywitcher3". Row 9 is given twice
// to show that rivals are unique by offer.
TEST(RentPoints, WhichOffersCountWhere) {
    const std::vector<RentGame> games{{1, "GTA 5"}, {2, "Witcher 3"}};
    const std::vector<std::uint32_t> hours{24, 72};
    const std::vector<Row> rows{
        {.id = 1, .title = "Аренда аккаунта GTA V на 3 дня", .price = 300},
        {.id = 2, .title = "witcher3 аренда на сутки", .price = 50},
        {.id = 3, .title = "Аренда GTA 5 на 3 дня", .price = 90, .currency = "$"},
        {.id = 4, .title = "Аренда GTA 5 на 3 дня", .price = 0},
        {.id = 5, .title = "Аренда GTA 5 на 3 дня", .price = 20, .seller = me, .currency = "$"},
        {.id = 6,
         .title = "Аренда GTA 5 на 3 дня",
         .price = 10,
         .attributes = {{"f-type", "Продажа"}}},
        // Both games; each under its own first period.
        {.id = 7, .title = "Аренда GTA 5 и Witcher 3 на сутки", .price = 70},
        // Its first period is not asked for, so the later one does not count.
        {.id = 8, .title = "Аренда GTA 5 на 2 часа или 3 дня", .price = 15},
        // The name glued into a longer word.
        {.id = 12, .title = "Аренда mywitcher3 на сутки", .price = 60},
        // The same row twice gives one rival.
        {.id = 9, .title = "Аренда GTA 5 на 3 дня", .price = 280},
        {.id = 9, .title = "Аренда GTA 5 на 3 дня", .price = 280},
        {.id = 10, .title = "Аренда GTA 5 на 3 дня", .price = 0, .seller = me},
    };
    const auto result = points(rows, games, hours);
    ASSERT_EQ(result.size(), 4u);
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> order{
        {1, 24}, {1, 72}, {2, 24}, {2, 72}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(result[i].productId, order[i].first);
        EXPECT_EQ(result[i].hours, order[i].second);
    }
    EXPECT_EQ(prices(result[0]), std::vector<double>{70});
    EXPECT_EQ(prices(result[1]), (std::vector<double>{280, 300}));
    // Own offers are listed by id and skip the price and currency filters: offer 5 is in dollars
    // and offer 10 costs 0, yet both appear here and neither is a rival.
    EXPECT_EQ(result[1].own, (std::vector<std::uint64_t>{5, 10}));
    EXPECT_EQ(prices(result[2]), (std::vector<double>{50, 60, 70}));
    // A pair that no offer matches still gets its point, with nothing in it, so the result keeps
    // its full size.
    EXPECT_TRUE(result[3].rivals.empty());
    EXPECT_EQ(result[3].count, 0u);
    EXPECT_EQ(result[1].rivals[0].title, "Аренда GTA 5 на 3 дня");
    EXPECT_EQ(result[1].rivals[0].seller, "s9");
}

// Two equal games and two equal periods make four points with the same key. The first takes all
// the data and the other three stay empty, so adding up counts over the points does not count an
// offer twice.
TEST(RentPoints, ARepeatedPairCarriesItsDataOnce) {
    std::vector<Row> rows;
    for (std::uint64_t i = 1; i <= 8; ++i) rows.push_back(gta_rival(i, 100.0 + double(i)));
    // Each offer is gathered twice under the same pair and kept once.
    const std::vector<RentGame> twice{{1, "GTA 5"}, {1, "GTA 5"}};
    const auto result = points(rows, twice, {72, 72});
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0].count, 8u);
    // The rival list stops at the six cheapest, while the count above covers all eight.
    EXPECT_EQ(prices(result[0]), (std::vector<double>{101, 102, 103, 104, 105, 106}));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(result[i].count, 0u);
        EXPECT_TRUE(result[i].rivals.empty());
        EXPECT_EQ(result[i].median, std::nullopt);
    }
}

// No games or no periods means no pairs and so no points, whereas a game whose name holds no
// usable word keeps its point and counts nobody.
TEST(RentPoints, EmptyListsGiveNoPoints) {
    const std::vector<Row> rows{gta_rival(1, 100)};
    EXPECT_TRUE(points(rows, {}, three_days).empty());
    EXPECT_TRUE(points(rows, gta, {}).empty());
    // A game without words matches nothing.
    EXPECT_EQ(points(rows, {{1, "!!"}}, three_days)[0].count, 0u);
}

// Points without a median are left out before the middle is taken. The four left, 100, 200, 300
// and 400, give the upper middle, 300, and not the average of 250. Nothing left gives no value.
TEST(RentPoints, MedianOfMedians) {
    auto with_median = [](std::optional<double> median) {
        RentPoint point;
        point.median = median;
        return point;
    };
    EXPECT_EQ(median_of_medians({}), std::nullopt);
    EXPECT_EQ(median_of_medians({with_median(std::nullopt)}), std::nullopt);
    EXPECT_EQ(median_of_medians({with_median(300), with_median(std::nullopt), with_median(100),
                                 with_median(200), with_median(400)}),
              300.0);
}

// The refusals contain the very words that mark a promise, as "no refill" contains "refill", so a
// refusal has to win over them. "Без списаний" is the opposite trap: it begins like a refusal but
// is a promise. Letter case plays no part, in Cyrillic either.
TEST(ClassifyGuarantee, Table) {
    const struct {
        const char* title;
        GuaranteeClass guarantee;
    } cases[] = {
        {"Подписчики без гарантии", GuaranteeClass::NoGuarantee},
        {"ПОДПИСЧИКИ БЕЗ ГАРАНТИИ", GuaranteeClass::NoGuarantee},
        {"Views, no refill", GuaranteeClass::NoGuarantee},
        {"Без рефилла", GuaranteeClass::NoGuarantee},
        {"Гарантия 30 дней", GuaranteeClass::Guarantee},
        {"REFILL 30d", GuaranteeClass::Guarantee},
        {"Без списаний", GuaranteeClass::Guarantee},
        {"Подписчики ♻", GuaranteeClass::Guarantee},
        {"Подписчики", GuaranteeClass::Unmarked},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_guarantee(c.title), c.guarantee) << c.title;
}

// Thirty reviews is the lowest number that still counts, so these rivals sit right on the limit.
Row smm_rival(std::uint64_t id, double price, std::string title = "1000 подписчиков") {
    return {.id = id, .title = std::move(title), .price = price, .reviews = 30};
}

// Each case builds a section of one offer, which makes the offer count a plain yes or no. A rating
// below 4 stars shuts a rival out, but a missing rating does not. Kinds are compared after
// trimming and lower-casing on both sides, and a blank kind turns that filter off, so an offer
// without the attribute passes only then.
TEST(SmmStats, WhichRivalsCount) {
    const struct {
        const char* name;
        Row row;
        std::string kind;
        bool counts;
    } cases[] = {
        {"29 reviews", {.id = 1, .title = "1000 шт", .reviews = 29}, "", false},
        {"30 reviews", {.id = 1, .title = "1000 шт", .reviews = 30}, "", true},
        {"3 stars", {.id = 1, .title = "1000 шт", .stars = 3}, "", false},
        {"4 stars", {.id = 1, .title = "1000 шт", .stars = 4}, "", true},
        {"own", {.id = 1, .title = "1000 шт", .seller = me}, "", false},
        {"dollars", {.id = 1, .title = "1000 шт", .currency = "$"}, "", false},
        {"free", {.id = 1, .title = "1000 шт", .price = 0}, "", false},
        {"blank kind", {.id = 1, .title = "1000 шт"}, "  ", true},
        {"kind with a blank",
         {.id = 1, .title = "1000 шт", .attributes = {{"f-type", "views"}}},
         "Views ",
         true},
        {"kind read trimmed and lower-cased",
         {.id = 1, .title = "1000 шт", .attributes = {{"f-type", " VIEWS"}}},
         "views",
         true},
        {"other kind",
         {.id = 1, .title = "1000 шт", .attributes = {{"f-type", "likes"}}},
         "views",
         false},
        {"no kind attribute", {.id = 1, .title = "1000 шт"}, "views", false},
    };
    for (const auto& c : cases) {
        const auto stats = build_smm_stats(
            offers({c.row}),
            {.userId = me, .kind = c.kind, .currency = "₽", .guarantee = std::nullopt});
        EXPECT_EQ(stats.offers, c.counts ? 1u : 0u) << c.name;
    }
}

// The three values after the count are prices taken from the sorted list, rounded to cents and
// never averaged. Counting from zero, two prices give positions 0, 0 and 1, three give 0, 1 and 1,
// and four give 0, 1 and 2. With no rivals the count is 0 and the values are absent.
TEST(SmmStats, PercentilesInCents) {
    const struct {
        std::vector<double> prices;
        SmmStats stats;
    } cases[] = {
        {{}, {0, std::nullopt, std::nullopt, std::nullopt}},
        {{1.234}, {1, 1.23, 1.23, 1.23}},
        {{20, 10}, {2, 10, 10, 20}},
        {{3, 1, 2}, {3, 1, 2, 2}},
        {{4, 3, 2, 1}, {4, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<Row> rows;
        for (const double price : c.prices) {
            // Packs of a thousand: the price is the price per thousand.
            rows.push_back(smm_rival(rows.size() + 1, price));
        }
        const auto stats = build_smm_stats(offers(rows), {.userId = me, .currency = "₽"});
        EXPECT_EQ(stats, c.stats) << c.prices.size();
    }
}

// A guarantee filter applies only if it leaves at least five rivals; with fewer the whole section
// is used, so a thin selection doesn't decide the figures. Asking for no guarantee takes refusals
// and unmarked titles alike.
TEST(SmmStats, GuaranteeFilterFallsBackBelowFive) {
    auto section = [](std::size_t promised) {
        std::vector<Row> rows;
        // Ids start at 1 and stay below the 20 of the fixed rows, so no two offers share an id.
        for (std::size_t i = 0; i < promised; ++i) {
            rows.push_back(smm_rival(i + 1, 100, "1000 подписчиков, гарантия"));
        }
        rows.push_back(smm_rival(20, 1, "1000 подписчиков без гарантии"));
        rows.push_back(smm_rival(21, 2, "1000 подписчиков"));
        rows.push_back(smm_rival(22, 3, "1000 подписчиков ♻"));
        return offers(rows);
    };
    const struct {
        std::size_t promised;
        std::optional<bool> guarantee;
        std::uint64_t counted;
    } cases[] = {
        {3, true, 6},   // four promise, the ♻ one included: every rival
        {4, true, 5},   // five promise: those five
        {3, false, 6},  // two without: every rival
        {3, std::nullopt, 6},
    };
    for (const auto& c : cases) {
        const auto stats = build_smm_stats(
            section(c.promised), {.userId = me, .currency = "₽", .guarantee = c.guarantee});
        EXPECT_EQ(stats.offers, c.counted) << c.promised;
    }
    // Five titles without a promise, the unmarked included, are enough on their own.
    auto rows = section(0);
    // Together with the refusal and the unmarked title from section(0), these three unmarked
    // rivals make five; the ♻ one is the sixth and is filtered out.
    for (std::uint64_t i = 30; i < 33; ++i) rows.push_back(offers({smm_rival(i, 9)})[0]);
    const auto without =
        build_smm_stats(rows, {.userId = me, .currency = "₽", .guarantee = false});
    EXPECT_EQ(without.offers, 5u);
    // The five prices are 1, 2, 9, 9 and 9, and the third of them is the median.
    EXPECT_EQ(without.median, 9.0);
}

}  // namespace
}  // namespace zl::autopilot
