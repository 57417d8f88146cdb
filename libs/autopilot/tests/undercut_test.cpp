/*
 * Tests how competing offers are chosen and how a new price follows from them. Cases are short
 * rows that showcase() turns into full offers, and each one starts from a lot with a wide price
 * corridor and changes what it is about. The competitor tests run the filter directly and then
 * compare its count with the one from compute_dump_target, so the two can't drift apart. The
 * target tests go through compute_dump_target alone and check the price and the offer it was
 * measured against.
 */
#include "autopilot/undercut.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using market::ShowcaseOffer;

// Rows without a seller id get 100 plus their offer id, so the ids used here can't collide with
// this one by accident.
constexpr std::uint64_t me = 7;

// The defaults describe an offer that counts as a competitor for wide_lot(): online, reviewed and
// in the currency the tests ask for. A case names just the members it changes.
struct Row {
    std::uint64_t id = 0;
    double price = 100;
    std::string seller;  // empty: named by id
    std::string title = "Ключ Steam";
    int stars = -1;  // -1: no rating shown
    std::uint32_t reviews = 3;
    bool online = true;
    std::string currency = "₽";
    std::uint64_t seller_id = 0;  // 0: a seller of its own
};

std::vector<ShowcaseOffer> showcase(const std::vector<Row>& rows) {
    std::vector<ShowcaseOffer> out;
    for (const auto& row : rows) {
        ShowcaseOffer offer;
        offer.id = row.id;
        offer.sellerId = row.seller_id != 0 ? row.seller_id : 100 + row.id;
        offer.sellerName = row.seller.empty() ? "s" + std::to_string(row.id) : row.seller;
        offer.description = row.title;
        offer.price = row.price;
        offer.currency = row.currency;
        // A rating of 0 stars and no rating are different things, so the flag is set apart from
        // the number.
        offer.rated = row.stars >= 0;
        // The -1 is replaced before the cast; as an unsigned byte it would become 255 stars.
        offer.stars = static_cast<std::uint8_t>(row.stars < 0 ? 0 : row.stars);
        offer.reviews = row.reviews;
        offer.online = row.online;
        out.push_back(offer);
    }
    return out;
}

// A lot with a wide corridor, so only the case's own change decides the outcome.
DumpLot wide_lot() {
    DumpLot lot;
    lot.lot_id = 1;
    lot.max = 1000;
    return lot;
}

// A bar or a line break starts a new group and a plus separates terms inside one. Terms are
// lowercased and trimmed, no-break spaces included, and empty terms and groups vanish, so "| + |"
// gives no groups at all.
TEST(UndercutKeywords, GroupsAndTerms) {
    const struct {
        std::string text;
        KeywordGroups groups;
    } cases[] = {
        {"steam key + global | gift", {{"steam key", "global"}, {"gift"}}},
        {"a+b|c", {{"a", "b"}, {"c"}}},
        {"Ключ\n\u00a0GLOBAL\u00a0+ ", {{"ключ"}, {"global"}}},
        {"| + |", {}},
        {"  \n ", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_dump_keywords(c.text), c.groups) << c.text;
}

// The name must match in full: "sho" fails as a part, and "shop " fails because its space is not
// trimmed. An empty list contains nothing, not even an empty name.
TEST(UndercutNames, WholeNameWithoutRegardToCase) {
    const std::vector<std::string> names{"АЛЬФА", "Shop"};
    EXPECT_TRUE(contains_name_ci(names, "альфа"));
    EXPECT_TRUE(contains_name_ci(names, "sHOP"));
    EXPECT_FALSE(contains_name_ci(names, "shop "));
    EXPECT_FALSE(contains_name_ci(names, "sho"));
    EXPECT_FALSE(contains_name_ci({}, ""));
}

TEST(UndercutCompetitors, EachTestExcludesItsOffers) {
    // counted lists the ids that remain, in page order. With "a+b|c" a title needs both a and b,
    // or c: "only c" and "A B" stay, "only a" goes. Keywords made of separators alone let
    // everything through. An unrated offer passes a minimum of 1 star, while one rated 0 does not.
    const struct {
        const char* name;
        std::function<void(DumpLot&, Dump&)> set;
        std::vector<Row> rows;
        std::vector<std::uint64_t> counted;
    } cases[] = {
        {"own offers and other currencies never count",
         [](DumpLot&, Dump&) {},
         {{.id = 1, .seller_id = me}, {.id = 2, .currency = "$"}, {.id = 3}},
         {3}},
        {"keywords a+b|c",
         [](DumpLot& lot, Dump&) { lot.keywords = "a+b|c"; },
         {{.id = 1, .title = "only c"}, {.id = 2, .title = "only a"}, {.id = 3, .title = "A B"}},
         {1, 3}},
        {"keywords of separators only",
         [](DumpLot& lot, Dump&) { lot.keywords = "| + |"; },
         {{.id = 1, .title = "anything"}, {.id = 2, .title = ""}},
         {1, 2}},
        {"offline sellers when ignored",
         [](DumpLot&, Dump&) {},
         {{.id = 1, .online = false}, {.id = 2}},
         {2}},
        {"offline sellers when not ignored",
         [](DumpLot& lot, Dump&) { lot.ignore_offline = false; },
         {{.id = 1, .online = false}, {.id = 2}},
         {1, 2}},
        {"sellers without reviews",
         [](DumpLot& lot, Dump&) { lot.ignore_no_reviews = true; },
         {{.id = 1, .reviews = 0}, {.id = 2, .reviews = 1}},
         {2}},
        {"a rating of 0 stars against none",
         [](DumpLot& lot, Dump&) { lot.min_stars = 1; },
         {{.id = 1, .stars = 0}, {.id = 2}, {.id = 3, .stars = 1}},
         {2, 3}},
        {"minStars 5",
         [](DumpLot& lot, Dump&) { lot.min_stars = 5; },
         {{.id = 1, .stars = 4}, {.id = 2, .stars = 5}},
         {2}},
        {"a friend written in capitals",
         [](DumpLot& lot, Dump& dump) {
             lot.ignore_friends = true;
             dump.friends = {"АЛЬФА"};
         },
         {{.id = 1, .seller = "альфа"}, {.id = 2, .seller = "бета"}},
         {2}},
        {"friends compete unless ignored",
         [](DumpLot&, Dump& dump) { dump.friends = {"альфа"}; },
         {{.id = 1, .seller = "альфа"}},
         {1}},
        {"onlyTargets with an empty list",
         [](DumpLot& lot, Dump&) { lot.only_targets = true; },
         {{.id = 1}, {.id = 2}},
         {1, 2}},
        {"onlyTargets with a list",
         [](DumpLot& lot, Dump& dump) {
             lot.only_targets = true;
             dump.targets = {"Beta"};
         },
         {{.id = 1, .seller = "alpha"}, {.id = 2, .seller = "BETA"}},
         {2}},
        {"ignoreBelowMin with min 0",
         [](DumpLot&, Dump&) {},
         {{.id = 1, .price = 0.5}, {.id = 2, .price = 90}},
         {1, 2}},
        {"ignoreBelowMin with min 100",
         [](DumpLot& lot, Dump&) { lot.min = 100; },
         {{.id = 1, .price = 99.99}, {.id = 2, .price = 100}},
         {2}},
        {"below min when not ignored",
         [](DumpLot& lot, Dump&) {
             // With the test for low prices switched off, 99.99 counts although it lies below the
             // minimum of 100.
             lot.min = 100;
             lot.ignore_below_min = false;
         },
         {{.id = 1, .price = 99.99}},
         {1}},
    };
    for (const auto& c : cases) {
        DumpLot lot = wide_lot();
        Dump dump;
        // The case must change the lot and dump before the flag below is worked out from them.
        c.set(lot, dump);
        const auto offers = showcase(c.rows);
        // An empty target list switches the restriction off, which is why the onlyTargets case
        // without names still counts both sellers.
        const bool targets_only = lot.only_targets && !dump.targets.empty();
        std::vector<std::uint64_t> counted;
        for (const auto* offer :
             filter_dump_competitors(lot, dump, offers, me, "₽", targets_only)) {
            counted.push_back(offer->id);
        }
        EXPECT_EQ(counted, c.counted) << c.name;
        // Offers are passed unfiltered here, so this count comes from the function's own
        // filtering.
        EXPECT_EQ(compute_dump_target(lot, dump, offers, me, "₽").competitors, c.counted.size())
            << c.name;
    }
}

// The target is the cheapest price less the step, floored to the rounding step and held between
// min and max. With the default step, 100 gives 99, and a rounding step of 5 takes that down to
// 95.
TEST(UndercutTarget, PriceWithinTheCorridor) {
    const struct {
        const char* name;
        std::function<void(DumpLot&)> set;
        std::vector<Row> rows;
        std::optional<double> target;
        std::optional<std::uint64_t> competitor;
    } cases[] = {
        {"one below the cheapest; ties go to the first in page order",
         [](DumpLot&) {},
         {{.id = 1, .price = 120}, {.id = 2, .price = 100}, {.id = 3, .price = 100}},
         99,
         2},
        {"min above max leaves max out",
         [](DumpLot& lot) {
             // With min above max the upper bound is ignored: 200 less 1 stays 199 and isn't cut
             // to 50.
             lot.min = 100;
             lot.max = 50;
         },
         {{.id = 1, .price = 200}},
         199,
         1},
        {"floored to the rounding step",
         [](DumpLot& lot) { lot.round = 5; },
         {{.id = 1, .price = 100}},
         95,
         1},
        {"raised to min",
         [](DumpLot& lot) {
             // 100 less 0.5 is 99.5, which the minimum lifts back to 100. The offer itself still
             // counts, as its price equals the minimum and isn't below it.
             lot.step = 0.5;
             lot.min = 100;
             lot.max = 500;
         },
         {{.id = 1, .price = 100}},
         100,
         1},
        {"held at max", [](DumpLot&) {}, {{.id = 1, .price = 5000}}, 1000, 1},
        {"a corridor of one price",
         [](DumpLot& lot) {
             // 199 is above the single allowed price and comes down to 100.
             lot.min = 100;
             lot.max = 100;
         },
         {{.id = 1, .price = 200}},
         100,
         1},
        {"a step that divides the price exactly keeps it",  // 0.7 / 0.1 is 6.999… in binary
         [](DumpLot& lot) { lot.round = 0.1; },
         {{.id = 1, .price = 1.7}},
         0.7,
         1},
        {"in cents", [](DumpLot& lot) { lot.step = 0.001; }, {{.id = 1, .price = 10}}, 10, 1},
        {"no competitor, raised to max",
         [](DumpLot& lot) {
             // The one offer is in another currency and doesn't count, so the price goes to max,
             // rounded to cents: 349.999 becomes 350. Without this flag the last case gives no
             // target.
             lot.raise_to_max = true;
             lot.max = 349.999;
             lot.min = 10;
         },
         {{.id = 1, .currency = "$"}},
         350,
         std::nullopt},
        {"no competitor, price stays",
         [](DumpLot&) {},
         {{.id = 1, .seller_id = me}},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        DumpLot lot = wide_lot();
        c.set(lot);
        const auto offers = showcase(c.rows);
        const DumpTarget got = compute_dump_target(lot, Dump{}, offers, me, "₽");
        // The comparison has no tolerance, so the result must be the same double as the literal,
        // as with 0.7.
        EXPECT_EQ(got.target, c.target) << c.name;
        // Both sides must agree on whether there is a competitor before either one is
        // dereferenced.
        ASSERT_EQ(got.competitor.has_value(), c.competitor.has_value()) << c.name;
        if (c.competitor) {
            EXPECT_EQ(got.competitor->id, *c.competitor) << c.name;
            // A full copy: the answer outlives the showcase it came from.
            const auto found =
                std::find_if(offers.begin(), offers.end(),
                             [&](const ShowcaseOffer& o) { return o.id == *c.competitor; });
            EXPECT_EQ(*got.competitor, *found) << c.name;
        } else {
            EXPECT_EQ(got.competitors, 0u) << c.name;
        }
    }
}

}  // namespace
}  // namespace zl::autopilot
