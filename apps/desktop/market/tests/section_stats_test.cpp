// The rental and SMM section statistics through the command table, over the fake
// marketplace: the answers, the checks made before anything is read, and where the
// commission is measured.
#include <string>
#include <vector>

#include "desktop/lots/tests/lots_fixture.hpp"
#include "desktop/market/market.hpp"
#include "tools/fakes/market/form_fields.hpp"
#include "tools/fakes/market/pages_commission.hpp"
#include "tools/fakes/market/pages_showcase.hpp"

namespace zl::app {
namespace {

using core::ErrorKind;
using fakes::ShowcaseRow;

// Tests `rent_market` and `smm_market` through the command table, from reading the query to the
// figures in the answer. A query passes three gates in turn: its shape, the section id and list
// sizes, and the session. After them come the showcase and the commission. Tests of the gates
// check that the request log stays empty, while the `RentMarket` and `SmmMarket` fixtures prepare
// a section and sign in first. The prices sent to the calculator show where the commission was
// measured.
constexpr std::uint64_t stats_node = 400;

struct StatsHarness : testing::LotsHarness {
    StatsHarness() { register_market_commands(table, app()); }

    std::size_t showcase_reads() const {
        return market.count("/lots/" + std::to_string(stats_node) + "/");
    }

    // The prices the calculator was asked for, in order.
    std::vector<std::string> calc_prices() const {
        // Order matters to the callers: a second entry means the first price gave no usable
        // factor. A request without a price shows up as "-" instead of vanishing.
        std::vector<std::string> out;
        for (const auto& request : market.log()) {
            if (request.path == "/lots/calc") {
                out.push_back(
                    fakes::form_field(fakes::decode_form(request.body), "price").value_or("-"));
            }
        }
        return out;
    }

    // "ran: <answer or error>", or the bridge's refusal text.
    std::string outcome(std::string_view command, JsonValue query) {
        // A malformed query is thrown as `BridgeRefusal` before the command runs; later failures
        // arrive in the result and get the "ran: " prefix.
        try {
            const auto result = call(command, {{"query", std::move(query)}});
            return "ran: " + (result.ok() ? result->dump() : result.error().message);
        } catch (const BridgeRefusal& refusal) {
            return refusal.text();
        }
    }

    // An error is recorded as a test failure, and the caller goes on with an empty value.
    JsonValue run(std::string_view command, JsonValue query) {
        auto result = call(command, {{"query", std::move(query)}});
        EXPECT_TRUE(result.ok()) << result.error().message;
        return result.ok() ? *result : JsonValue();
    }
};

// Gives every id its own seller, none of them the account under test, so a row made here counts as
// a rival.
ShowcaseRow rental(std::uint64_t id, std::string title, double price, std::uint32_t reviews) {
    return {.id = id,
            .seller = 2000 + id,
            .seller_name = "r" + std::to_string(id),
            .title = std::move(title),
            .price = price,
            .reviews = reviews};
}

JsonValue rent_query(JsonValue games, JsonValue hours) {
    return {{"nodeId", stats_node},
            {"currency", "₽"},
            {"games", std::move(games)},
            {"hours", std::move(hours)},
            {"refresh", false}};
}

// The names differ in spelling from the titles ("GTA V", "witcher3"), so the tests also cover the
// matching of names.
const JsonValue two_games =
    JsonValue::array({{{"id", 1}, {"name", "GTA 5"}}, {{"id", 2}, {"name", "Witcher 3"}}});

struct RentMarket : ::testing::Test {
    void SetUp() override {
        const auto me = h.market.account().user_id;
        // The rows are out of price order and include two that must not be priced: the own offer
        // in dollars and row 11, marked as a sale. At 5 and 1 they would be the cheapest, so
        // counting either would show in the figures.
        fakes::set_showcase(h.market, stats_node,
                            {rental(20, "Аренда аккаунта GTA V на 3 дня", 110, 12),
                             {.id = 10,
                              .seller = me,
                              .seller_name = "я",
                              .title = "Аренда GTA 5 на 3 дня",
                              .price = 5,
                              .unit = "$"},
                             rental(21, "Аренда GTA 5 на 3 дня", 10, 50),
                             rental(22, "GTA V аренда, 3 дня", 120, 40),
                             {.id = 11,
                              .seller = 3000,
                              .seller_name = "r11",
                              .title = "Аренда GTA 5 на 3 дня",
                              .price = 1,
                              .data = {{"f-type", "Продажа"}}},
                             rental(23, "Аренда GTA 5 на 3 дня", 100, 3),
                             rental(30, "witcher3 аренда на сутки", 50, 20)});
        // The card quotes 1260 whatever is asked: a factor of 1.2 at 1000 only.
        fakes::set_commission_pages(h.market, "1,1.05", "1260");
        h.sign_in();
    }

    StatsHarness h;
};

TEST_F(RentMarket, AnswersThePointsInQueryOrder) {
    const auto answer = h.run("rent_market", rent_query(two_games, {24, 72}));
    ASSERT_EQ(answer["points"].size(), 4u);
    const auto& points = answer["points"];
    // A game and length without offers still gets its point, with nulls in place of prices.
    EXPECT_EQ(points[0].dump(), R"({"productId":1,"hours":24,"count":0,"low":null,"median":null,)"
                                R"("target":null,"rivals":[],"own":[]})");
    const auto& gta = points[1];
    EXPECT_EQ(gta["productId"], 1);
    EXPECT_EQ(gta["hours"], 72);
    EXPECT_EQ(gta["count"], 3);
    // Of 10, 100, 110 and 120 the first is bait and is left out of the count and the figures. The
    // other three give a low of 100, a median of 110 and a target of 110 * 0.99 = 108.9.
    EXPECT_EQ(gta["low"], 100.0);
    EXPECT_EQ(gta["median"], 110.0);
    EXPECT_DOUBLE_EQ(gta["target"].get<double>(), 108.90);
    // Own offers are listed by id whatever their currency.
    EXPECT_EQ(gta["own"], JsonValue::array({10}));
    // The bait stays in the list, so there is one rival more than `count`.
    ASSERT_EQ(gta["rivals"].size(), 4u);
    EXPECT_EQ(gta["rivals"][0].dump(),
              R"({"offerId":21,"seller":"r21","title":"Аренда GTA 5 на 3 дня","price":10.0,)"
              R"("online":false,"reviews":50,"auto":false,"bait":true})");
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(gta["rivals"][i]["bait"], false);
    EXPECT_EQ(points[2]["count"], 1);
    // The single offer is its own median: 50 * 0.99 = 49.5.
    EXPECT_DOUBLE_EQ(points[2]["target"].get<double>(), 49.5);
    EXPECT_EQ(points[3]["count"], 0);

    // The medians 110 and 50 give 110 to measure at; that fails, so 1000 follows.
    EXPECT_EQ(h.calc_prices(), (std::vector<std::string>{"110", "1000"}));
    EXPECT_DOUBLE_EQ(answer["markup"].get<double>(), 1.2);
    EXPECT_EQ(answer.begin().key(), "markup");
}

TEST_F(RentMarket, EmptyListsStillReadTheShowcaseAndMeasureAtAThousand) {
    // No games means no points and no median, so the calculator is asked at 1000 straight away.
    const auto answer = h.run("rent_market", rent_query(JsonValue::array(), {72}));
    EXPECT_EQ(answer["points"], JsonValue::array());
    EXPECT_GE(h.showcase_reads(), 1u);
    EXPECT_EQ(h.calc_prices(), std::vector<std::string>{"1000"});
    EXPECT_DOUBLE_EQ(answer["markup"].get<double>(), 1.2);
}

TEST_F(RentMarket, TheQueryIsCheckedBeforeAnythingIsRead) {
    auto games = [](std::size_t n) {
        JsonValue out = JsonValue::array();
        for (std::size_t i = 0; i < n; ++i) out.push_back({{"id", i + 1}, {"name", "GTA 5"}});
        return out;
    };
    auto hours = [](std::uint32_t n) {
        JsonValue out = JsonValue::array();
        for (std::uint32_t i = 0; i < n; ++i) out.push_back(i + 1);
        return out;
    };
    // This query breaks two rules, no section and 300 games. The expected message shows that the
    // section is checked first.
    JsonValue unchosen = rent_query(games(300), {72});
    unchosen["nodeId"] = 0;
    const struct {
        JsonValue query;
        std::string message;  // empty: the command runs
    } cases[] = {
        {unchosen, "Не выбран раздел"},
        {rent_query(games(201), {72}), "Слишком много игр или сроков за раз"},
        {rent_query(games(1), hours(17)), "Слишком много игр или сроков за раз"},
        {rent_query(games(200), hours(16)), ""},
    };
    for (const auto& c : cases) {
        // Clears what the sign-in and the previous case logged, so the check for an empty log
        // concerns this query alone.
        h.market.clear_log();
        const auto result = h.call("rent_market", {{"query", c.query}});
        if (c.message.empty()) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ((*result)["points"].size(), 3200u);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_TRUE(h.market.log().empty());
    }
}

TEST(SectionStatsQuery, ReadBeforeTheCommandRuns) {
    // Nobody is signed in. A query that is read correctly therefore ends at the missing session,
    // which proves it was accepted without any showcase being needed.
    StatsHarness h;
    const std::string rent = "invalid args `query` for command `rent_market`: ";
    const std::string smm = "invalid args `query` for command `smm_market`: ";
    const JsonValue game{{"id", 1}, {"name", "GTA 5"}};
    const struct {
        std::string_view command;
        JsonValue query;
        std::string refusal;  // empty: the command runs (and stops at the missing session)
    } cases[] = {
        {"rent_market", JsonValue::object(), rent + "missing field `nodeId`"},
        {"rent_market", {{"nodeId", 1}, {"refresh", false}}, rent + "missing field `currency`"},
        {"rent_market",
         {{"nodeId", 1}, {"currency", "₽"}, {"hours", {1}}, {"refresh", false}},
         rent + "missing field `games`"},
        {"rent_market",
         {{"nodeId", 1}, {"currency", "₽"}, {"games", {game}}, {"refresh", false}},
         rent + "missing field `hours`"},
        {"rent_market",
         {{"nodeId", 1}, {"currency", "₽"}, {"games", {game}}, {"hours", {1}}},
         rent + "missing field `refresh`"},
        {"rent_market",
         {{"nodeId", 1},
          {"currency", "₽"},
          {"games", {{{"x", 1}}}},
          {"hours", {1}},
          {"refresh", false}},
         rent + "missing field `id`"},
        {"rent_market",
         {{"nodeId", 1},
          {"currency", "₽"},
          {"games", {{{"id", 1}}}},
          {"hours", {1}},
          {"refresh", false}},
         rent + "missing field `name`"},
        {"rent_market",
         {{"nodeId", "1"},
          {"currency", "₽"},
          {"games", {game}},
          {"hours", {1}},
          {"refresh", false}},
         rent + "invalid type: string \"1\", expected u64"},
        {"rent_market",
         {{"nodeId", 1},
          {"currency", "₽"},
          {"games", {game}},
          {"hours", {4294967296}},
          {"refresh", false}},
         rent + "invalid value: integer `4294967296`, expected u32"},
        {"rent_market",
         {{"nodeId", 1},
          {"currency", "₽"},
          {"games", {game}},
          {"hours", {1.5}},
          {"refresh", false}},
         rent + "invalid type: floating point `1.5`, expected u32"},
        {"rent_market",
         {{"nodeId", 1},
          {"currency", "₽"},
          {"games", {game}},
          {"hours", {1}},
          {"refresh", false},
          {"extra", {{"deep", 1}}}},
         ""},
        {"rent_market", {1, "₽", {{1, "GTA 5"}}, {72}, false}, ""},
        {"rent_market", {1, "₽", {{1}}, {72}, false}, rent + "invalid length 1, expected "},
        {"rent_market", {1, "₽", JsonValue::array(), {72}}, rent + "invalid length 4, expected "},
        {"smm_market", {{"nodeId", 1}, {"refresh", false}}, smm + "missing field `kind`"},
        {"smm_market",
         {{"nodeId", 1}, {"kind", ""}, {"refresh", false}},
         smm + "missing field `currency`"},
        {"smm_market",
         {{"nodeId", 1}, {"kind", ""}, {"currency", "₽"}},
         smm + "missing field `refresh`"},
        {"smm_market", {{"nodeId", 1}, {"kind", ""}, {"currency", "₽"}, {"refresh", false}}, ""},
        {"smm_market",
         {{"nodeId", 1},
          {"kind", ""},
          {"currency", "₽"},
          {"guarantee", nullptr},
          {"refresh", false}},
         ""},
        {"smm_market",
         {{"nodeId", 1},
          {"kind", ""},
          {"currency", "₽"},
          {"guarantee", "yes"},
          {"refresh", false}},
         smm + "invalid type: string \"yes\", expected a boolean"},
        {"smm_market", {1, "views", "₽", nullptr, false}, ""},
        {"smm_market", {1, "views", "₽", false}, smm + "invalid length 4, expected "},
        {"smm_market", {1, "views", "₽", true, false, 0}, smm + "invalid length 6, expected "},
    };
    for (const auto& c : cases) {
        const auto text = h.outcome(c.command, c.query);
        if (c.refusal.empty()) {
            EXPECT_EQ(text, "ran: Сессия не найдена") << c.query.dump();
        } else {
            // Just the beginning is compared, because the length cases above leave out what
            // follows "expected ".
            EXPECT_TRUE(text.starts_with(c.refusal)) << c.query.dump() << "\n" << text;
        }
    }
    EXPECT_TRUE(h.market.log().empty());
}

TEST(SectionStatsSignedOut, AMissingSectionIsRefusedBeforeTheSession) {
    StatsHarness h;
    const struct {
        std::string_view command;
        JsonValue query;
        std::string message;
    } cases[] = {
        {"rent_market",
         {0, "₽", JsonValue::array(), JsonValue::array(), false},
         "Не выбран раздел"},
        {"smm_market", {0, "", "₽", nullptr, false}, "У этой соцсети нет раздела на Zuvelo"},
        {"smm_market", {5, "", "₽", nullptr, false}, "Сессия не найдена"},
    };
    for (const auto& c : cases) {
        const auto result = h.call(c.command, {{"query", c.query}});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_TRUE(h.market.log().empty());
}

// Makes a row that counts by default: 30 reviews is just enough, as the row with 29 in the fixture
// shows.
ShowcaseRow smm_row(std::uint64_t id, std::string title, double price) {
    return {.id = id,
            .seller = 2000 + id,
            .seller_name = "s" + std::to_string(id),
            .title = std::move(title),
            .price = price,
            .reviews = 30,
            .data = {{"f-type", "Subscribers"}}};
}

struct SmmMarket : ::testing::Test {
    void SetUp() override {
        const auto me = h.market.account().user_id;
        // The own offer, the one with 29 reviews and the one of another type all cost 1 per
        // thousand. If any of them were counted, `offers` would rise above 6.
        auto own = smm_row(1, "1000 подписчиков", 1);
        own.seller = me;
        auto few_reviews = smm_row(2, "1000 подписчиков", 1);
        few_reviews.reviews = 29;
        auto views = smm_row(3, "1000 просмотров", 1);
        views.data = {{"f-type", "views"}};
        fakes::set_showcase(
            h.market, stats_node,
            {own, few_reviews, views, smm_row(10, "1000 подписчиков, гарантия 30 дней", 150),
             smm_row(11, "5к подписчиков REFILL", 500),
             smm_row(12, "Подписчики с гарантией | цена за 1 шт", 0.2),
             smm_row(13, "♻ 1000 шт", 120), smm_row(14, "1000 шт без гарантии", 300),
             smm_row(15, "1 000 подписчиков", 130)});
        h.sign_in();
    }

    JsonValue query(JsonValue guarantee) {
        return {{"nodeId", stats_node},
                {"kind", " subscribers "},
                {"currency", "₽"},
                {"guarantee", std::move(guarantee)},
                {"refresh", false}};
    }

    StatsHarness h;
};

TEST_F(SmmMarket, PercentilesOfThePerThousandPrices) {
    // 120 is the quarter; the card's 151.2 makes 1.2 there, and nothing more is asked.
    fakes::set_commission_pages(h.market, "1,1.05", "151.2");
    auto answer = h.run("smm_market", query(nullptr));
    EXPECT_DOUBLE_EQ(answer["markup"].get<double>(), 1.2);
    // The factor is a computed double, so it is compared with a tolerance and then set to 0. The
    // rest can be compared as exact text, with `markup` still the first key.
    answer["markup"] = 0;
    EXPECT_EQ(answer.dump(),
              R"({"markup":0,"offers":6,"low":120.0,"quarter":120.0,"median":150.0})");
    EXPECT_EQ(h.calc_prices(), std::vector<std::string>{"120"});

    // Four promise a guarantee: too few, so every rival counts; "no guarantee" takes the
    // unmarked one too, and is as short.
    for (const bool guarantee : {true, false}) {
        EXPECT_EQ(h.run("smm_market", query(guarantee))["offers"], 6) << guarantee;
    }
}

TEST_F(SmmMarket, NoPriceMeansNullsAndAThousand) {
    fakes::set_commission_pages(h.market, "1,1.05", "1260");
    auto none = query(nullptr);
    // No row is priced in euros, so nothing is counted and there is no quarter to measure at. The
    // calculator is asked at 1000, where 1260 / 1.05 / 1000 = 1.2.
    none["currency"] = "€";
    auto answer = h.run("smm_market", none);
    EXPECT_DOUBLE_EQ(answer["markup"].get<double>(), 1.2);
    answer["markup"] = 0;
    EXPECT_EQ(answer.dump(), R"({"markup":0,"offers":0,"low":null,"quarter":null,"median":null})");
    EXPECT_EQ(h.calc_prices(), std::vector<std::string>{"1000"});
}

}  // namespace
}  // namespace zl::app
