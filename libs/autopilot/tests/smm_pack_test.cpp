/*
 * Pins how an offer's title is turned into a pack size and how that size and the price give a
 * price per thousand. In the size table 1 stands both for an explicit per-one phrase and for a
 * title with no usable quantity, and results stop at 1000000. The price test walks a list of offer
 * pointers through an index held by the caller, which compute_price_per_thousand moves on until
 * nothing usable is left.
 */
#include "autopilot/smm_pack.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

TEST(OfferPackSize, Table) {
    const struct {
        std::string title;
        std::uint64_t size;
    } cases[] = {
        // A per-one phrase wins over any number.
        {"Подписчики | цена за 1 шт", 1},
        {"VIEWS per 1 1000 max", 1},
        {"цена за 1 000 подписчиков", 1},
        {"5000 лайков (per 1)", 1},
        {"1000 просмотров, цена за 1", 1},
        {"1000 подписчиков", 1000},
        {"1 000 подписчиков", 1000},
        {"1,000 подписчиков", 1000},
        {"1.000 подписчиков", 1000},
        {"1000шт", 1000},
        {"5к подписчиков", 5000},
        {"5 k views", 5000},
        {"5 тыс. подписчиков", 5000},
        {"5тыс подписчиков", 5000},
        {"5 тысяч подписчиков", 1},
        {"100 комментариев", 100},
        {"2к комментариев", 2000},
        {"1,5 тыс подписчиков", 5000},
        {"1 23 шт", 23},
        {"12 3456 шт", 3456},
        {"1\u00a0000 подписчиков", 1},
        {"1.000.000 просмотров", 1000000},
        {"10 000 000 просмотров", 1000000},
        {"2000 тыс. просмотров", 1000000},
        {"0 лайков, 500 лайков", 500},
        {"Лайки 100", 1},
        {"", 1},
        {"123456789012345678901 шт, 300 шт", 300},
        {"18446744073709551615 шт", 1000000},
        {"18446744073709551615 тыс шт", 1000000},
        {"ЛАЙКИ 300 ЛАЙКОВ", 300},
        {"Followers 2K", 1},
    };
    // A space, comma or dot joins digits only before a group of exactly three: "1 000" is 1000,
    // but "1 23" yields 23 and "1,5 тыс" yields 5 * 1000. A zero or an oversized number is passed
    // over for the next match.
    for (const auto& c : cases) EXPECT_EQ(offer_pack_size(c.title), c.size) << c.title;
}

TEST(PricePerThousand, SkipsUnusableOffersLazily) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* title;
        double price;
    } rows[] = {
        {"1000 подписчиков", 150},
        {"за 1 шт", nan},
        {"за 1 шт", 0.15},
        {"пусто", inf},
        {"пусто", 2},
        {"1000 шт", 1e-322},
    };
    std::vector<market::ShowcaseOffer> offers;
    for (const auto& row : rows) {
        market::ShowcaseOffer offer;
        offer.description = row.title;
        offer.price = row.price;
        offers.push_back(offer);
    }
    // Pointers are taken once offers is full, because a growing vector may move its elements.
    std::vector<const market::ShowcaseOffer*> refs;
    for (const auto& offer : offers) refs.push_back(&offer);

    std::size_t next = 0;
    EXPECT_EQ(compute_price_per_thousand(refs, next), 150.0);
    EXPECT_EQ(next, 1u);
    // The NaN at index 1 is skipped and index 2 used: 0.15 for a pack of 1 gives 150, and next
    // ends just past it at 3.
    EXPECT_DOUBLE_EQ(*compute_price_per_thousand(refs, next), 150.0);
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(compute_price_per_thousand(refs, next), 2000.0);
    // The last one underflows to 0 per thousand and is passed over.
    EXPECT_EQ(compute_price_per_thousand(refs, next), std::nullopt);
    EXPECT_EQ(next, refs.size());

    EXPECT_EQ(prices_per_thousand(refs).size(), 3u);
    EXPECT_TRUE(prices_per_thousand({}).empty());
}

}  // namespace
}  // namespace zl::autopilot
