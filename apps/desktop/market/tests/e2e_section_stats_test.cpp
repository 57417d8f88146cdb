// The rental and SMM section statistics through the running program in browser mode,
// against the fake marketplace.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_showcase.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// Fills one section with rentals and another with SMM offers, signs in, and asks `rent_market` and
// `smm_market` for their statistics. Rentals are grouped into one point per game and rental
// length, while SMM prices are brought to a price per thousand before they are ranked. Both
// answers come from showcase rows set before the program starts, and a query without a section is
// refused in between.
TEST_F(EndToEnd, RentAndSmmMarketAnswer) {
    const std::uint64_t me = market.account().user_id;
    auto rental = [](std::uint64_t id, std::string title, double price, std::uint32_t reviews) {
        return fakes::ShowcaseRow{.id = id,
                                  .seller = 100 + id,
                                  .seller_name = "r" + std::to_string(id),
                                  .title = std::move(title),
                                  .price = price,
                                  .reviews = reviews};
    };
    // Titles decide the point: "GTA V" counts for the game "GTA 5", "witcher3" for "Witcher 3", "3
    // дня" is 72 hours and "сутки" is 24. Row 7 has the fitting title but is marked as a sale, so
    // it stays out of the prices.
    fakes::set_showcase(market, 81,
                        {rental(1, "Аренда аккаунта GTA V на 3 дня", 110, 12),
                         rental(2, "Аренда GTA 5 на 3 дня", 10, 50),
                         rental(3, "Аренда GTA 5 на 3 дня", 120, 40),
                         rental(4, "Аренда GTA 5 на 3 дня", 100, 3),
                         rental(5, "witcher3 аренда на сутки", 50, 20),
                         {.id = 6,
                          .seller = me,
                          .seller_name = "я",
                          .title = "Аренда GTA 5 на 3 дня",
                          .price = 5,
                          .unit = "$"},
                         {.id = 7,
                          .seller = 107,
                          .seller_name = "r7",
                          .title = "Аренда GTA 5 на 3 дня",
                          .price = 1,
                          .data = {{"f-type", "Продажа"}}}});
    auto smm = [](std::uint64_t id, std::string title, double price) {
        return fakes::ShowcaseRow{.id = id,
                                  .seller = 100 + id,
                                  .seller_name = "s" + std::to_string(id),
                                  .title = std::move(title),
                                  .price = price,
                                  .reviews = 40};
    };
    fakes::set_showcase(
        market, 82,
        {smm(11, "1000 подписчиков, гарантия", 150), smm(12, "5к просмотров ♻", 500),
         smm(13, "Цена за 1 шт, refill", 0.2), smm(14, "Гарантия 30 дней, 1000 шт", 120),
         smm(15, "1000 шт без гарантии", 300)});
    start_with_fakes();
    sign_in_through_proxy();
    market.clear_log();

    const Json games =
        Json::array({{{"id", 1}, {"name", "GTA 5"}}, {{"id", 2}, {"name", "Witcher 3"}}});
    const Json rent = invoke_ok("rent_market", Json{{"query",
                                                     {{"nodeId", 81},
                                                      {"currency", "₽"},
                                                      {"games", games},
                                                      {"hours", {24, 72}},
                                                      {"refresh", false}}}});
    ASSERT_EQ(rent["points"].size(), 4u);
    // Points go game by game, and by hours within a game: GTA 24, GTA 72, Witcher 24, Witcher 72.
    // Index 1 is therefore GTA for 72 hours.
    const Json& gta = rent["points"][1];
    EXPECT_EQ(gta["hours"], 72);
    EXPECT_EQ(gta["count"], 3);
    // The offer at 10 is listed as bait and left out, so 100, 110 and 120 remain: the low is 100,
    // the median 110 and the target 110 * 0.99 = 108.9.
    EXPECT_EQ(gta["low"], 100.0);
    EXPECT_EQ(gta["median"], 110.0);
    EXPECT_DOUBLE_EQ(gta["target"].get<double>(), 108.9);
    EXPECT_EQ(gta["rivals"][0]["bait"], true);
    // The own offer is reported although it is priced in dollars.
    EXPECT_EQ(gta["own"], Json::array({6}));
    EXPECT_EQ(rent["points"][2]["productId"], 2);
    EXPECT_EQ(rent["points"][2]["low"], 50.0);
    EXPECT_EQ(market.count("/lots/81/"), 1u);

    // The query may also be an array in field order. This one is well formed, so the refusal comes
    // from the section id 0.
    const Reply unchosen =
        invoke("rent_market", Json{{"query", {0, "₽", games, Json::array({72}), false}}}.dump());
    EXPECT_NE(unchosen.status, 200u);
    EXPECT_EQ(unchosen.json()["message"], "Не выбран раздел") << unchosen.body;

    // Four rivals promise a guarantee: too few, so all five count.
    const Json stats = invoke_ok("smm_market", Json{{"query",
                                                     {{"nodeId", 82},
                                                      {"kind", ""},
                                                      {"currency", "₽"},
                                                      {"guarantee", true},
                                                      {"refresh", false}}}});
    // Per thousand the offers cost 150, 500 / 5 = 100, 0.2 * 1000 = 200, 120 and 300. Sorted, that
    // is 100, 120, 150, 200, 300, which gives the three figures below.
    EXPECT_EQ(stats["offers"], 5);
    EXPECT_EQ(stats["low"], 100.0);
    EXPECT_EQ(stats["quarter"], 120.0);
    EXPECT_EQ(stats["median"], 150.0);
    EXPECT_TRUE(stats.contains("markup"));
}

}  // namespace
}  // namespace zl::app
