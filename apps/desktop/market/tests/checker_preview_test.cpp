// The checker's rule preview over the fake marketplace: candidates, the pool of the common
// currency, the market price from four pooled offers, the cut to six, and the section
// cache it shares with the section view.
#include <chrono>
#include <string>
#include <vector>

#include "desktop/lots/tests/lots_fixture.hpp"
#include "desktop/market/checker.hpp"
#include "desktop/market/market.hpp"
#include "tools/fakes/market/pages_showcase.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using fakes::ShowcaseRow;

// Shared by the whole fixture; the test that needs other rows puts them under 801.
constexpr std::uint64_t preview_node = 800;

// Three filters: a choice of server, a yes/no field f-3 and a numeric range f-7. The data-fields
// entry makes field 7 depend on field 3 being "Да", which the last two rule cases rely on.
const char* const filter_form = R"(<div class="showcase-filters"><form>
  <div class="form-group"><select name="server"><option value="">Любой</option>
    <option value="1">Европа</option><option value="2">Америка</option></select></div>
  <div class="form-group lot-field"><label class="control-label">Гарантия</label>
    <div class="lot-field-radio-box"><button value="Да">Да</button><button value="Нет">Нет</button>
    <input type="hidden" class="radio-box-value" name="f-3"></div></div>
  <div class="form-group"><label class="control-label">Уровень</label>
    <input type="text" class="range-value" name="f-7"></div>
</form></div>
<div class="lot-fields" data-fields='[{"id":"7","conditions":[{"id":"3","list":["Да"]}]}]'></div>)";

// Each rival gets a seller of its own (id 101 is seller 3101) with a good rating, many ratings and
// online status, so that nothing but price, title and data sets it apart.
ShowcaseRow rival(std::uint64_t id, std::string title, double price,
                  std::map<std::string, std::string> data = {}) {
    return {.id = id,
            .seller = 3000 + id,
            .seller_name = "s" + std::to_string(id),
            .title = std::move(title),
            .price = price,
            .stars = 5,
            .reviews = 50,
            .online = true,
            .data = std::move(data)};
}

// Six ruble rivals (one a weak seller far below the rest), two dollar ones, the seller's
// own offer and a free one.
std::vector<ShowcaseRow> section_rows(std::uint64_t me) {
    // The titles vary in letter case on purpose: "ЗОЛОТО" must match the word "золото" and "БАН"
    // the word "бан". Offer 106 is written out without the helper, so it lacks the rating and
    // online status the others have.
    std::vector<ShowcaseRow> rows{
        rival(101, "Золото быстро", 100, {{"server", "1"}, {"f-3", "Да"}, {"f-7", "10"}}),
        rival(102, "Золото", 100, {{"server", "2"}, {"f-3", "Нет"}, {"f-7", "5"}}),
        rival(103, "Золото, БАН", 90),
        rival(104, "ЗОЛОТО", 110, {{"server", "1"}}),
        rival(105, "Серебро", 100),
        {.id = 106,
         .seller = 3106,
         .seller_name = "s106",
         .title = "золото дёшево",
         .price = 30,
         .data = {{"server", "1"}}},
        rival(107, "Золото", 2),
        rival(108, "Золото", 3),
        {.id = 109, .seller = me, .title = "Золото", .price = 10},
        rival(110, "Золото", 0),
    };
    // Indexes 6 and 7 are offers 107 and 108. Their prices of 2 and 3 would look like the cheapest
    // finds if the two currencies were mixed.
    rows[6].unit = "$";
    rows[7].unit = "$";
    return rows;
}

struct CheckerPreview : ::testing::Test {
    void SetUp() override {
        register_market_commands(h.table, h.app());
        // The rows need the fake account's own id, because offer 109 must belong to the user who
        // signs in below.
        fakes::set_showcase(h.market, preview_node, section_rows(h.market.account().user_id),
                            filter_form);
        h.sign_in();
    }

    // A failed call is recorded and turned into a null value, so the test goes on without reading
    // a result that is not there.
    JsonValue preview(JsonValue rule) {
        auto result = h.call("checker_preview", {{"rule", std::move(rule)}});
        EXPECT_TRUE(result.ok()) << result.error().message;
        return result.ok() ? *result : JsonValue();
    }

    testing::LotsHarness h;
};

std::vector<std::uint64_t> item_ids(const JsonValue& answer) {
    std::vector<std::uint64_t> out;
    for (const auto& item : answer["items"]) out.push_back(item["offerId"].get<std::uint64_t>());
    return out;
}

// The pools can be counted by hand from section_rows. With "золото", without "бан" and on server
// 1, offers 101, 104 and 106 remain: three, too few for a market price. Dropping the server filter
// adds 102 and makes four. Dropping the exclude word as well adds 103 and makes five. Offers 107
// and 108 match the word too but are outnumbered by the ruble ones.
TEST_F(CheckerPreview, AppliesTheRuleToThePoolOfTheCommonCurrency) {
    // `pool` counts the offers compared with each other, `market` tells whether a market price is
    // expected, and `items` lists the ids in answer order: cheapest first, equal prices in page
    // order.
    const struct {
        const char* name;
        JsonValue rule;
        JsonValue currency;
        std::size_t pool;
        bool market;
        std::vector<std::uint64_t> items;
    } cases[] = {
        {"three pooled: no market price, finds without a discount",
         {{"include", "золото"}, {"exclude", "бан"}, {"filters", {{"server", "1"}}}},
         "₽",
         3,
         false,
         {106, 101, 104}},
        {"three pooled and a wanted discount: nothing",
         {{"include", "золото"}, {"filters", {{"server", "1"}}}, {"minDiscount", 10}},
         "₽",
         3,
         false,
         {}},
        {"four pooled: a market price; the bait offer skipped",
         {{"include", "золото"}, {"exclude", "бан"}},
         "₽",
         4,
         true,
         {101, 102, 104}},
        {"four pooled, risky kept",
         {{"include", "золото"}, {"exclude", "бан"}, {"skipRisky", false}},
         "₽",
         4,
         true,
         {106, 101, 102, 104}},
        {"without the exclude word the rival is pooled",
         {{"include", "золото"}, {"skipRisky", false}},
         "₽",
         5,
         true,
         {106, 103, 101, 102, 104}},
        {"unknown and blank filter entries are ignored",
         {{"include", "золото"},
          {"exclude", "бан"},
          {"skipRisky", false},
          {"filters", {{"nope", "1"}, {"server", "  "}}}},
         "₽",
         4,
         true,
         {106, 101, 102, 104}},
        {"a filter whose condition does not hold is not applied",
         {{"filters", {{"f-3", "Нет"}, {"f-7", "20:"}}}},
         "₽",
         1,
         false,
         {102}},
        {"a filter whose condition holds is applied",
         {{"filters", {{"f-3", "Да"}, {"f-7", "20:"}}}},
         nullptr,
         0,
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue rule = c.rule;
        // Added here so that the table holds only what differs between cases.
        rule["nodeId"] = preview_node;
        const JsonValue answer = preview(rule);
        // The total counts the rows of the page before the rule, so it stays 10 even where the
        // pool is empty.
        EXPECT_EQ(answer["total"], 10);
        // Null in the last case: only offer 101 has f-3 set to "Да", its level of 10 is below 20,
        // and with no offer left there is no common currency. In the case before it the level
        // filter is dropped, or offer 102 with level 5 would be lost as well.
        EXPECT_EQ(answer["currency"], c.currency);
        EXPECT_EQ(answer["pool"], c.pool);
        EXPECT_EQ(answer["market"].is_number(), c.market);
        // Equal to the list length here because no case finds more than six; the next test covers
        // the cut.
        EXPECT_EQ(answer["matches"], c.items.size());
        EXPECT_EQ(item_ids(answer), c.items);
        for (const auto& item : answer["items"]) {
            // Without a market price there is nothing to measure against, so even offer 106 at 30
            // is not marked risky.
            if (!c.market) {
                EXPECT_TRUE(item["discount"].is_null());
                EXPECT_FALSE(item["risky"].get<bool>());
                continue;
            }
            // The discount is a share of the market price: at a market of 100, an offer of 90
            // would have 0.1. It is worked out from the answer's own numbers, so the test does not
            // fix how the market price is found.
            const double market = answer["market"].get<double>();
            EXPECT_DOUBLE_EQ(item["discount"].get<double>(),
                             1 - item["price"].get<double>() / market);
            EXPECT_EQ(item["risky"], item["offerId"] == 106) << item.dump();
        }
        // Eight cases a second apart leave seven steps between the first preview and the last,
        // well inside the cache time checked below.
        h.clock().advance(1s);
    }
    // Every preview within the 30 seconds read the section once.
    EXPECT_EQ(h.market.count("/lots/" + std::to_string(preview_node) + "/"), 1u);
}

// Ids 1 to 8 get the prices in the order listed. Sorted, that is 6 at 1, then 2, 3 and 8 at 3,
// then 4 at 4 and 1 at 5. Offers 7 and 5, at 7 and 9, are cut, yet `matches` still counts all
// eight.
TEST_F(CheckerPreview, TheSixCheapestInPageOrderAndTheirFields) {
    std::vector<ShowcaseRow> rows;
    std::uint64_t id = 1;
    for (const double price : {5.0, 3.0, 3.0, 4.0, 9.0, 1.0, 7.0, 3.0}) {
        rows.push_back(rival(id++, "Лот", price));
    }
    // Index 5 is offer 6, the cheapest, so its online status shows in the first item. Index 3 is
    // offer 4, which lands fifth and carries the missing rating.
    rows[5].online = false;
    rows[3].stars.reset();
    fakes::set_showcase(h.market, 801, rows);
    const JsonValue answer = preview({{"nodeId", 801}});
    EXPECT_EQ(answer["matches"], 8);
    EXPECT_EQ(item_ids(answer), (std::vector<std::uint64_t>{6, 2, 3, 8, 4, 1}));
    JsonValue cheapest = answer["items"][0];
    EXPECT_TRUE(cheapest["discount"].is_number());
    // The computed number is replaced by a fixed mark so that the whole item can be compared as
    // text, which also pins the order of its keys.
    cheapest["discount"] = "-";
    EXPECT_EQ(cheapest.dump(), R"({"offerId":6,"title":"Лот","seller":"s6","reviews":50,"stars":5,)"
                               R"("online":false,"price":1.0,"discount":"-","risky":false})");
    EXPECT_TRUE(answer["items"][4]["stars"].is_null());
    // Collected one by one because the order of the keys is being tested, not just their presence.
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"total", "pool", "matches", "market", "currency",
                                              "items"}));
}

// The cases cover a number given as text, an unknown action and a null in place of the object. The
// exact messages are compared, so a change of wording shows up here.
TEST_F(CheckerPreview, AnUnreadableRuleIsRefusedBeforeAnyRead) {
    // Signing in belongs to the fixture; clearing the log leaves only requests made by the refused
    // calls for the last check.
    h.market.clear_log();
    const struct {
        JsonValue rule;
        const char* text;
    } cases[] = {
        {{{"nodeId", "800"}},
         "invalid args `rule` for command `checker_preview`: invalid type: string \"800\", "
         "expected u64"},
        {{{"action", "Buy"}},
         "invalid args `rule` for command `checker_preview`: unknown variant `Buy`, expected "
         "`notify` or `buy`"},
        {nullptr,
         "invalid args `rule` for command `checker_preview`: invalid type: null, expected "
         "struct CheckRule"},
    };
    for (const auto& c : cases) {
        // A refusal arrives as an exception, not as a failed result, so any return from the call,
        // even one with an error, fails the test.
        try {
            const auto result = h.call("checker_preview", {{"rule", c.rule}});
            ADD_FAILURE() << "ran: " << (result.ok() ? result->dump() : result.error().message);
        } catch (const BridgeRefusal& refusal) {
            EXPECT_EQ(refusal.text(), c.text);
        }
    }
    EXPECT_TRUE(h.market.log().empty());
}

}  // namespace
}  // namespace zl::app
