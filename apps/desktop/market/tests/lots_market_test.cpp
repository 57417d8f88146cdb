// The price analysis command over the fake marketplace: the answer, the two caches and
// the back-off after "please wait".
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/lots/tests/lots_fixture.hpp"
#include "desktop/market/market.hpp"
#include "desktop/market/market_state.hpp"
#include "desktop/session/auth.hpp"
#include "tools/fakes/market/form_fields.hpp"
#include "tools/fakes/market/pages_showcase.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using core::ErrorKind;
using fakes::ShowcaseRow;
using testing::run_on_virtual_clock;

// Drives `lots_market` over the fake marketplace on a virtual clock, so cache lifetimes and
// back-off waits pass without real waiting. `MarketHarness` registers the commands and counts
// requests, `mixed_section` supplies the offers, and the `LotsMarket` fixture signs in and can
// replace the commission pages. A query goes through reading its arguments, the session, the
// showcase or its cache, and then the markup, taken from the own offer or measured with the
// calculator. Most checks combine the answer with a request count, because a cached and a fresh
// answer can look the same.
constexpr std::uint64_t market_node = 300;
// Must differ from the ids `mixed_section` gives to rivals (5000 to 5011) and to the other extra
// offers (9001, 7001, 7002).
constexpr std::uint64_t own_offer = 9000;

struct MarketHarness : testing::LotsHarness {
    // The program's own states hold the market caches; only the commands are added.
    MarketHarness() { register_market_commands(table, app()); }

    // Counts what the fake has logged for this path since the log was last cleared, so tests
    // compare running totals.
    std::size_t reads(std::string_view path) const { return market.count(path); }
    std::size_t showcase_reads() const {
        return reads("/lots/" + std::to_string(market_node) + "/");
    }

    // The body the command refuses with before it runs.
    std::string refusal(JsonValue args) {
        // The command can fail in two ways: a bad query is thrown as `BridgeRefusal`, while a
        // failure of the command itself comes back in the result. The "ran: " prefix keeps the
        // second apart from the first.
        try {
            const auto result = call("lots_market", std::move(args));
            return "ran: " + (result.ok() ? result->dump() : result.error().message);
        } catch (const BridgeRefusal& refusal) {
            return refusal.text();
        }
    }

    // The cache object that the factor test passes to `measure_commission_factor` and reads back
    // through `commission`.
    std::shared_ptr<MarketState> state = app().states().get<MarketState>();
};

// Twelve rivals priced 100 to 111, the one at 104 a trusted seller, mixed with the seller's
// own offers (one at 115), a dollar offer and a free one.
std::vector<ShowcaseRow> mixed_section(std::uint64_t me) {
    std::vector<ShowcaseRow> rows;
    rows.push_back({.id = own_offer, .seller = me, .seller_name = "seller", .price = 115});
    for (std::uint64_t i = 0; i < 12; ++i) {
        ShowcaseRow row{.id = 5000 + i,
                        .seller = 2000 + i,
                        .seller_name = "rival" + std::to_string(i),
                        .title = "Золото",
                        .price = 100.0 + double(i),
                        .reviews = 15,
                        .online = true};
        // Five stars and 30 reviews set this rival apart as "trusted"; the others keep 15 reviews
        // and no stars and are tagged "regular".
        if (i == 4) {
            row.stars = 5;
            row.reviews = 30;
            row.auto_delivery = true;
        }
        rows.push_back(row);
        // The extras go into the middle of the list and are all cheaper than the rivals. If one
        // were counted, the low of 100 and the total of 12 would both change.
        if (i == 5) {
            rows.push_back({.id = 9001, .seller = me, .seller_name = "seller", .price = 50});
            rows.push_back({.id = 7001, .seller = 3001, .price = 1, .unit = "$"});
            rows.push_back({.id = 7002, .seller = 3002, .price = 0});
        }
    }
    return rows;
}

// Builds a complete query that reads from the cache when it can. Keys in `extra` replace the
// defaults or are added after them.
JsonValue query(JsonValue extra = JsonValue::object()) {
    JsonValue out = {
        {"nodeId", market_node}, {"refresh", false}, {"title", ""}, {"currency", "₽"}};
    for (auto& [key, value] : extra.items()) out[key] = value;
    return out;
}

// Each test starts signed in with the mixed section in place. The commission pages are not set
// here, so a test that expects a measured factor calls `price_commission` first.
struct LotsMarket : ::testing::Test {
    void SetUp() override {
        fakes::set_showcase(h.market, market_node, mixed_section(h.market.account().user_id));
        h.sign_in();
    }

    // Another seller's offer page lists a card with these factors; the calculator answers
    // the card's buyer price as `calc_price` says at the time, whatever price is asked.
    void price_commission(std::string factors, std::string price, std::string offer_unit = "₽",
                          std::string calc_unit = "₽") {
        set_calc_price(std::move(price));
        h.market.page("GET", "/lots/offer", [this, factors, offer_unit](const fakes::Request&) {
            return fakes::Response::text(
                200,
                h.market.page_html(
                    "Предложение",
                    "<form><select name=\"method\"><option value=\"1\" data-factors=\"" + factors +
                        "\" data-content='<span class=\"payment-title\">Карта</span><span "
                        "class=\"payment-value\">1 050 " +
                        offer_unit + "</span>'>Карта</option></select></form>"),
                "text/html; charset=utf-8");
        });
        h.market.page("POST", "/lots/calc", [this, calc_unit](const fakes::Request&) {
            // The handler reads `calc_price` at the time of the request, under the same lock as
            // `set_calc_price`, so a test can change the quote without registering the pages
            // again.
            std::lock_guard lock(mutex);
            return fakes::Response::text(
                200,
                R"({"error":false,"methods":[{"name":"СБП","price":"5","unit":"₽","pos":0},)"
                R"({"name":"Карта","price":")" +
                    calc_price + R"(","unit":")" + calc_unit + R"(","pos":1}]})",
                "application/json");
        });
    }
    void set_calc_price(std::string price) {
        std::lock_guard lock(mutex);
        calc_price = std::move(price);
    }

    // Fails the test on an error but does not stop it: the caller then goes on with an empty
    // value.
    JsonValue run(JsonValue args) {
        auto result = h.call("lots_market", {{"query", std::move(args)}});
        EXPECT_TRUE(result.ok()) << result.error().message;
        return result.ok() ? *result : JsonValue();
    }

    MarketHarness h;
    std::mutex mutex;
    std::string calc_price;
};

TEST_F(LotsMarket, AnswersThePictureOfTheSection) {
    const auto answer = run(query({{"offerId", own_offer}, {"ownPrice", 100}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    // The order of the keys is compared too, not just their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"currency", "total", "similar", "counted", "trusted",
                                              "suspicious", "dumping", "byTitle", "low", "high",
                                              "market", "fast", "optimal", "anchor", "beaten",
                                              "markup", "rivals"}));
    EXPECT_EQ(answer["currency"], "₽");
    EXPECT_EQ(answer["total"], 12);
    EXPECT_EQ(answer["similar"], 12);
    EXPECT_EQ(answer["trusted"], 1);
    EXPECT_EQ(answer["low"], 100.0);
    EXPECT_EQ(answer["high"], 111.0);
    // The trusted rival at 104 is the anchor: `optimal` equals its price, and `fast` is one
    // percent below, 102.96.
    EXPECT_DOUBLE_EQ(answer["fast"].get<double>(), 104 * 0.99);
    EXPECT_EQ(answer["anchor"], "rival4");
    EXPECT_EQ(answer["optimal"], 104.0);
    // The showcase shows the own offer at 115 and the query says 100, so 115 / 100 = 1.15 comes
    // without the calculator.
    EXPECT_DOUBLE_EQ(answer["markup"].get<double>(), 1.15);
    EXPECT_EQ(h.reads("/lots/calc"), 0u);

    // The list stops at eight of the twelve rivals, cheapest first.
    ASSERT_EQ(answer["rivals"].size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(answer["rivals"][i]["offerId"], 5000 + i);
    // Comparing the serialized text pins the field names, their order and the way numbers are
    // written.
    EXPECT_EQ(answer["rivals"][4].dump(),
              R"({"offerId":5004,"seller":"rival4","title":"Золото","price":104.0,)"
              R"("online":true,"stars":5,"reviews":30,"auto":true,"tag":"trusted"})");
    EXPECT_EQ(answer["rivals"][0]["stars"], nullptr);
    EXPECT_EQ(answer["rivals"][0]["tag"], "regular");
}

TEST_F(LotsMarket, TheShowcaseServesForThreeMinutesUnlessRefreshed) {
    run(query());
    EXPECT_EQ(h.showcase_reads(), 1u);
    h.clock().advance(100s);
    run(query());
    EXPECT_EQ(h.showcase_reads(), 1u);
    // A forced read also restarts the three minutes, which the next two steps measure.
    run(query({{"refresh", true}}));
    EXPECT_EQ(h.showcase_reads(), 2u);
    h.clock().advance(179s);  // from the refreshed read
    run(query());
    EXPECT_EQ(h.showcase_reads(), 2u);
    // Now the copy is exactly 180 seconds old and is no longer served; at 179 it still was.
    h.clock().advance(1s);
    run(query());
    EXPECT_EQ(h.showcase_reads(), 3u);
}

TEST_F(LotsMarket, WithoutAUsableOwnOfferTheCalculatorGivesTheFactor) {
    price_commission("1,1.05", "1260");
    // Three ways the own offer fails to give a factor: 115 / 200 = 0.575 is below 1, no own price
    // is given, or offer 1 is not in the section.
    for (const auto& own : {JsonValue{{"offerId", own_offer}, {"ownPrice", 200}},
                            JsonValue{{"offerId", own_offer}}, JsonValue{{"offerId", 1}}}) {
        EXPECT_DOUBLE_EQ(run(query(own))["markup"].get<double>(), 1.2) << own.dump();
    }
    // Measured once, then kept for an hour.
    EXPECT_EQ(h.reads("/lots/calc"), 1u);
    const auto calc = h.market.log();
    for (const auto& request : calc) {
        if (request.path == "/lots/calc") {
            // The single request came from the first query, the one with `ownPrice` 200, and it
            // still asked at 1000.
            EXPECT_EQ(fakes::form_field(fakes::decode_form(request.body), "price"), "1000");
            EXPECT_EQ(fakes::form_field(fakes::decode_form(request.body), "nodeId"), "300");
        }
    }
    // An hour is already too old for the kept factor, so the next query measures again.
    h.clock().advance(3600s);
    run(query());
    EXPECT_EQ(h.reads("/lots/calc"), 2u);
}

// The method's unit text is matched with the calculator's unit text, not with the sign
// read from it.
TEST_F(LotsMarket, TheFactorPairsLikeUnitTexts) {
    const struct {
        const char* offer_unit;
        const char* calc_unit;
        std::optional<double> markup;
    } cases[] = {
        {"₽", "₽", 1.2},
        {"₽ за шт.", "₽ за шт.", 1.2},
        {"₽ за шт.", " ₽ за шт. ", 1.2},
        {"₽ за шт.", "₽", std::nullopt},
        {"₽", "₽ за шт.", std::nullopt},
    };
    for (const auto& c : cases) {
        price_commission("1,1.05", "1260", c.offer_unit, c.calc_unit);
        // Offer 1 is not in the section, so the markup can come from the calculator alone.
        const auto answer = run(query({{"offerId", 1}}));
        if (c.markup) {
            EXPECT_DOUBLE_EQ(answer["markup"].get<double>(), *c.markup) << c.offer_unit;
        } else {
            EXPECT_EQ(answer["markup"], nullptr) << c.offer_unit << " / " << c.calc_unit;
        }
        h.clock().advance(3600s);  // past the measured factor's hour
    }
}

TEST_F(LotsMarket, NoRivalsMeansNoPricesAndNoCalculator) {
    const auto me = h.market.account().user_id;
    // What remains is an own offer and a dollar offer, so there is no rival to compare with.
    fakes::set_showcase(h.market, market_node,
                        {{.id = own_offer, .seller = me, .price = 115},
                         {.id = 7001, .seller = 3001, .price = 1, .unit = "$"}});
    // The commission pages would give a factor if they were asked. The zero counts at the end thus
    // show that the command stops before them.
    price_commission("1,1.05", "1260");
    const auto answer = run(query({{"ownPrice", 100}}));
    EXPECT_EQ(answer.dump(), R"({"currency":"₽","total":0,"similar":0,"counted":0,"trusted":0,)"
                             R"("suspicious":0,"dumping":0,"byTitle":false,"low":null,"high":null,)"
                             R"("market":null,"fast":null,"optimal":null,"anchor":null,"beaten":0,)"
                             R"("markup":null,"rivals":[]})");
    EXPECT_EQ(h.reads("/lots/calc"), 0u);
    EXPECT_EQ(h.reads("/lots/offer"), 0u);
}

TEST_F(LotsMarket, WaitsWhenAskedAndGivesUpAfterThreeBackOffs) {
    const std::string path = "/lots/" + std::to_string(market_node) + "/";
    // The fault is spent on the first read. The command announces a wait of 20 seconds, and the
    // second read succeeds.
    h.market.fail_next(fakes::MarketFault::RateLimit, 1, path);
    EXPECT_EQ(run(query())["total"], 12);
    EXPECT_EQ(h.payloads("lots-wait"), std::vector<JsonValue>{JsonValue(20)});
    EXPECT_EQ(h.showcase_reads(), 2u);

    // Four faults cover the first read and all three retries. The refresh is needed because the
    // copy from the run above would answer without a request.
    h.market.fail_next(fakes::MarketFault::RateLimit, 4, path);
    const auto failed = h.call("lots_market", {{"query", query({{"refresh", true}})}},
                               {.step = std::chrono::milliseconds(500)});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), market::convert_client_error(market::MarketError::rate_limited()));
    // The first 20 belongs to the earlier run. The failing run adds 20, 40 and 60, and there is no
    // wait after its fourth read, which brings the total from 2 to 6.
    EXPECT_EQ(h.payloads("lots-wait"),
              (std::vector<JsonValue>{JsonValue(20), JsonValue(20), JsonValue(40), JsonValue(60)}));
    EXPECT_EQ(h.showcase_reads(), 6u);
}

TEST_F(LotsMarket, TheQueryIsReadBeforeAnythingIsAsked) {
    const struct {
        JsonValue query;
        std::string refusal;  // empty: the command runs
    } cases[] = {
        {JsonValue{{"nodeId", market_node}, {"refresh", false}, {"currency", "₽"}},
         "invalid args `query` for command `lots_market`: missing field `title`"},
        {JsonValue{{"nodeId", "300"}, {"refresh", false}, {"title", ""}, {"currency", "₽"}},
         "invalid args `query` for command `lots_market`: invalid type: string \"300\", "
         "expected u64"},
        {query({{"showHints", true}}), ""},
        {query({{"server", nullptr},
                {"side", nullptr},
                {"params", nullptr},
                {"offerId", nullptr},
                {"ownPrice", nullptr}}),
         ""},
    };
    for (const auto& c : cases) {
        h.market.clear_log();
        const auto text = h.refusal({{"query", c.query}});
        if (c.refusal.empty()) {
            EXPECT_TRUE(text.starts_with("ran: {")) << text;
        } else {
            EXPECT_EQ(text, c.refusal);
            EXPECT_TRUE(h.market.log().empty());
        }
    }
}

TEST_F(LotsMarket, OnlyPlausibleFactorsAreKeptPerSectionAndCents) {
    // The measuring function is called directly here, so the test obtains the client and user id
    // the way a command would.
    auto session = run_on_virtual_clock(h.runtime, h.clock(), require_marketplace_account(h.app()),
                                        {.step = 100ms});
    ASSERT_TRUE(session.ok());
    auto measure = [&](double price) {
        return run_on_virtual_clock(h.runtime, h.clock(),
                                    measure_commission_factor(h.app(), *h.state, session->client,
                                                              session->user_id, market_node, price),
                                    {.step = 100ms});
    };
    price_commission("1.07,1", "2500");
    const struct {
        std::string calc_price;
        // At a price of 1000 and a divisor of 1 the quotes give 2.5, 0.98 and 1.2. The first two
        // are not accepted as a commission.
        std::optional<double> factor;
    } cases[] = {{"2500", std::nullopt}, {"980", std::nullopt}, {"1200", 1.2}};
    std::size_t asked = 0;
    for (const auto& c : cases) {
        set_calc_price(c.calc_price);
        EXPECT_EQ(measure(1000.004), c.factor) << c.calc_price;
        // Each round asks again, because a rejected factor is not kept.
        EXPECT_EQ(h.reads("/lots/calc"), ++asked);
        // The key is the price in cents: 1000.004 rounds to 1000.00, which is 100000. That is also
        // why `measure(1000)` below is answered without a request.
        EXPECT_EQ(h.state->commission(market_node, 100000, h.clock().steady_now()), c.factor);
    }
    EXPECT_EQ(measure(1000), 1.2);
    EXPECT_EQ(h.reads("/lots/calc"), asked);

    h.market.clear_log();
    // 0.004 rounds to zero cents and NaN has no cents at all, so neither price reaches the
    // calculator.
    EXPECT_EQ(measure(0.004), std::nullopt);
    EXPECT_EQ(measure(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_TRUE(h.market.log().empty());
}

TEST(CentsKey, RoundsOnTheDoubleAndSaturates) {
    EXPECT_EQ(round_to_cents(1000.004), 1000.0);
    // Halves round away from zero, on both sides of it.
    EXPECT_EQ(round_to_cents(0.005), 0.01);
    EXPECT_EQ(round_to_cents(-0.005), -0.01);
    EXPECT_FALSE(round_to_cents(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(cents_key(1000.0), 100000u);
    // A value too large for the key becomes the largest key, since converting such a double
    // directly would be undefined behaviour.
    EXPECT_EQ(cents_key(1e300), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(cents_key(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(LotsMarketSignedOut, IsRefusedBeforeAnyRequest) {
    // The harness is used without the fixture, because `LotsMarket` would sign in.
    MarketHarness h;
    const auto result = h.call("lots_market", {{"query", query()}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ErrorKind::Unauthorized);
    EXPECT_EQ(result.error().message, "Сессия не найдена");
    EXPECT_EQ(h.showcase_reads(), 0u);
}

}  // namespace
}  // namespace zl::app
