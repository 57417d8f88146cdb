// The price analysis through the running program in browser mode, against the fake
// marketplace: the answer, then the same section again from the showcase cache.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_showcase.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// Runs `lots_market` on one section of four offers: the account's own, two ruble rivals and one
// priced in dollars. The log is cleared after sign-in, so the count of `/lots/77/` tells a fresh
// read from an answer out of the cache, and it has to stay at 1 through the repeat and the refused
// query.
TEST_F(EndToEnd, LotsMarketAnswersAndKeepsTheShowcase) {
    const std::uint64_t me = market.account().user_id;
    std::vector<fakes::ShowcaseRow> rows{
        {.id = 10, .seller = me, .seller_name = "seller", .price = 115},
        {.id = 11,
         .seller = 21,
         .seller_name = "Альфа",
         .title = "Золото",
         .price = 90,
         .stars = 5,
         .reviews = 40,
         .online = true},
        {.id = 12, .seller = 22, .seller_name = "Бета", .title = "Золото", .price = 100},
        {.id = 13,
         .seller = 23,
         .seller_name = "Гамма",
         .title = "Серебро",
         .price = 5,
         .unit = "$"},
    };
    fakes::set_showcase(market, 77, rows);
    start_with_fakes();
    sign_in_through_proxy();
    market.clear_log();

    const Json query{{"nodeId", 77},      {"refresh", false}, {"title", "золото"},
                     {"currency", "₽"}, {"offerId", 10},    {"ownPrice", 100}};
    const Json answer = invoke_ok("lots_market", Json{{"query", query}});
    // Offers 11 and 12 count; the own offer and the dollar one do not.
    EXPECT_EQ(answer["total"], 2);
    EXPECT_EQ(answer["anchor"], "Альфа");
    // The own offer's showcase price 115 over `ownPrice` 100 gives 1.15, so the calculator is not
    // asked.
    EXPECT_DOUBLE_EQ(answer["markup"].get<double>(), 1.15);
    ASSERT_EQ(answer["rivals"].size(), 2u);
    EXPECT_EQ(answer["rivals"][0]["tag"], "trusted");
    EXPECT_EQ(answer["rivals"][1]["offerId"], 12);
    EXPECT_EQ(market.count("/lots/77/"), 1u);
    EXPECT_EQ(market.count("/lots/calc"), 0u);

    EXPECT_EQ(invoke_ok("lots_market", Json{{"query", query}}), answer);
    EXPECT_EQ(market.count("/lots/77/"), 1u);

    // The section id is a string here, and the query is refused without another read of the
    // showcase.
    const Reply refused = invoke("lots_market", Json{{"query", {{"nodeId", "77"}}}}.dump());
    EXPECT_NE(refused.status, 200u);
    EXPECT_EQ(market.count("/lots/77/"), 1u);
}

}  // namespace
}  // namespace zl::app
