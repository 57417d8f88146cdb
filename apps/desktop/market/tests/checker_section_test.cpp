// The checker's section view over the fake marketplace: the picked buy form, the filter
// form, the shared 30-second section cache and the failures.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "desktop/lots/tests/lots_fixture.hpp"
#include "desktop/market/checker.hpp"
#include "desktop/market/market.hpp"
#include "tools/fakes/market/pages_checkout.hpp"
#include "tools/fakes/market/pages_showcase.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using core::ErrorKind;
using fakes::BuyFormPage;
using fakes::ShowcaseRow;

// Drives the checker's section commands against a fake marketplace and counts the pages they read.
// A test installs a showcase and buy forms under a node number, calls `section`, then compares the
// JSON answer and the requests in the marketplace log. The clock, the cached sections and that log
// last for the whole harness, so tests take a new node or move the clock when they need a fresh
// read. `checker_section` needs a session, which the fixture's `SetUp` provides.
struct CheckerHarness : testing::LotsHarness {
    CheckerHarness() { register_market_commands(table, app()); }

    // The slashes on both sides keep the count to this node's own page, so node 70 is not mixed up
    // with 700.
    std::size_t section_reads(std::uint64_t node) const {
        return market.count("/lots/" + std::to_string(node) + "/");
    }
    // The offer pages read, by target.
    std::vector<std::string> offer_reads() const { return targets("/lots/offer"); }

    // A failed call is recorded without ending the test, and the caller gets a null value in place
    // of the answer. The error text is built on failure alone, so `error()` is not touched for a
    // good result.
    JsonValue section(std::uint64_t node) {
        auto result = call("checker_section", {{"nodeId", node}});
        EXPECT_TRUE(result.ok()) << result.error().message;
        return result.ok() ? *result : JsonValue();
    }

    std::uint64_t me() const { return market.account().user_id; }
};

struct CheckerSection : ::testing::Test {
    void SetUp() override { h.sign_in(); }
    CheckerHarness h;
};

// Own offers are passed over, then the currency with more rival offers is chosen, then the lowest
// price, and the earlier row wins a tie. In the third case the own offer at 1 ₽ and the rival at
// 50 $ are both ignored, and 11 is taken before 12 at the same 100 ₽.
TEST_F(CheckerSection, ReadsTheBuyFormOfTheCheapestRivalInTheCommonCurrency) {
    const std::uint64_t me = h.me();
    const std::vector<std::pair<std::string, std::string>> nick{{"fields[nick]", "Ник"}};
    const struct {
        const char* name;
        std::vector<ShowcaseRow> rows;
        std::vector<BuyFormPage> forms;
        JsonValue currency;
        // Counts the whole showcase, own offers included: the third case has one own and three
        // rival offers, which makes 4.
        std::size_t offers;
        std::vector<std::string> read;  // offer pages asked for
        JsonValue fields;
        // Null means that no buy form was read, while 0 means that a form was read and holds no
        // amount in the chosen currency.
        JsonValue balance;
    } cases[] = {
        {"only own offers",
         {{.id = 1, .seller = me, .price = 5}, {.id = 2, .seller = me, .price = 6}},
         {},
         nullptr,
         2,
         {},
         JsonValue::array(),
         nullptr},
        {"empty section", {}, {}, nullptr, 0, {}, JsonValue::array(), nullptr},
        {"two rubles at 100 and a dollar: the earlier ruble offer",
         {{.id = 10, .seller = me, .price = 1},
          {.id = 11, .seller = 21, .price = 100},
          {.id = 12, .seller = 22, .price = 100},
          {.id = 13, .seller = 23, .price = 50, .unit = "$"}},
         {{11, nick, {{"usd", "3.5"}, {"rub", "250.5"}}}, {12, nick, {{"rub", "1"}}}},
         "₽",
         4,
         {"/lots/offer?id=11"},
         JsonValue::array({{{"name", "fields[nick]"}, {"label", "Ник"}}}),
         250.5},
        {"no balance in the currency reads 0",
         {{.id = 20, .seller = 21, .price = 9, .unit = "$"},
          {.id = 21, .seller = 22, .price = 8, .unit = "$"}},
         {{21, {}, {{"rub", "100"}}}},
         "$",
         2,
         {"/lots/offer?id=21"},
         JsonValue::array(),
         0.0},
        {"the buy form cannot be read",
         {{.id = 40, .seller = 21, .price = 9}},
         {},
         "₽",
         1,
         {"/lots/offer?id=40"},
         JsonValue::array(),
         nullptr},
    };
    // Each case gets its own node, since the cached section of an earlier case would otherwise
    // answer in place of the new rows.
    std::uint64_t node = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++node;
        fakes::set_showcase(h.market, node, c.rows);
        fakes::set_buy_forms(h.market, c.forms);
        // Clearing the log here makes `offer_reads` below list this case's requests alone.
        h.market.clear_log();
        const JsonValue answer = h.section(node);
        EXPECT_EQ(answer, (JsonValue{{"nodeId", node},
                                     {"currency", c.currency},
                                     {"offers", c.offers},
                                     {"filters", JsonValue::array()},
                                     {"buyerFields", c.fields},
                                     {"balance", c.balance}}));
        EXPECT_EQ(h.offer_reads(), c.read);
    }
}

// A sign is matched to a currency code with outer spaces and letter case ignored, and the first
// entry with that code wins, so "₽" gives 250.5 and not 1. An entry that is not a number gives no
// balance, as "€" shows.
TEST(CheckerBalance, TheFirstEntryOfTheSignsCode) {
    market::CheckoutForm form;
    form.balances = {{"usd", 3.5}, {"rub", 250.5}, {"rub", 1}, {"eur", std::nan("")}};
    const struct {
        const char* sign;
        std::optional<double> balance;
    } cases[] = {
        {"₽", 250.5},      {" $ ", 3.5},        {"RUB", 250.5},
        {"€", std::nullopt}, {"₴", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(buy_form_balance(form, c.sign), c.balance) << c.sign;
    form.balances.clear();
    // A recognised sign with no entry reads 0, unlike "₴" above, which gives no balance at all.
    EXPECT_EQ(buy_form_balance(form, "₽"), 0.0);
}

// Covers the four kinds of filter and where their labels come from. The select has no label
// element, so its empty-valued option "Любой сервер" becomes the label and is left out of the
// options; the radio box drops its empty button in the same way. The text field takes its
// placeholder. The condition in `data-fields` links id 7 to id 3, which becomes `f-7` shown when
// `f-3` has the value "да", in lower case.
TEST_F(CheckerSection, ListsTheFilterFormAsThePageGivesIt) {
    const std::string filters = R"(<div class="showcase-filters"><form>
      <div class="form-group"><select name="server"><option value="">Любой сервер</option>
        <option value="1">Европа</option><option value="2">Америка</option></select></div>
      <div class="form-group lot-field"><label class="control-label">Гарантия</label>
        <div class="lot-field-radio-box"><button value="">Все</button><button value="Да">Да</button>
        <input type="hidden" class="radio-box-value" name="f-3"></div></div>
      <div class="form-group"><label class="control-label">Уровень</label>
        <input type="text" class="range-value" name="f-7"></div>
      <div class="form-group"><label class="form-control-box"><input type="checkbox" name="auto"><span>Автовыдача</span></label></div>
      <input type="text" class="showcase-filter-text" name="desc" placeholder="Поиск">
    </form></div>
    <div class="lot-fields" data-fields='[{"id":"7","conditions":[{"id":"3","list":["Да"]}]}]'></div>)";
    // The showcase has no offers, so the filters must be read even when there is nothing to buy.
    fakes::set_showcase(h.market, 600, {}, filters);
    const JsonValue answer = h.section(600);
    const JsonValue expected = JsonValue::parse(R"([
      {"name":"server","label":"Любой сервер","kind":"choice",
       "options":[{"value":"1","label":"Европа"},{"value":"2","label":"Америка"}],"when":[]},
      {"name":"f-3","label":"Гарантия","kind":"choice","options":[{"value":"Да","label":"Да"}],
       "when":[]},
      {"name":"f-7","label":"Уровень","kind":"range","when":[{"name":"f-3","values":["да"]}]},
      {"name":"auto","label":"Автовыдача","kind":"flag","when":[]},
      {"name":"desc","label":"Поиск","kind":"text","when":[]}])");
    EXPECT_EQ(answer["filters"], expected);
    EXPECT_EQ(answer["offers"], 0);

    // A choice keeps its options key even when it has none.
    const market::ShowcaseFilter bare{"f-9", "Пусто", {}, market::FilterKind::Choice, {}};
    // The dumped text is compared so that the order of the keys is fixed as well. In the expected
    // list above, the range, flag and text filters have no `options` key.
    EXPECT_EQ(core::record_to_ordered(checker_filter(bare)).dump(),
              R"({"name":"f-9","label":"Пусто","kind":"choice","options":[],"when":[]})");
}

// Follows one stored section through a hit, an expiry and a failed refresh, so the steps depend on
// each other: the read counts are running totals and the clock moves on from the step before.
TEST_F(CheckerSection, KeepsTheSectionForThirtySeconds) {
    fakes::set_showcase(h.market, 700,
                        {{.id = 1, .seller = 21, .price = 5}, {.id = 2, .seller = 22, .price = 4}});
    fakes::set_buy_forms(h.market, {{2, {}, {{"rub", "7"}}}});
    const JsonValue first = h.section(700);
    EXPECT_EQ(first["balance"], 7.0);

    // The section comes from the cache; the buy form is read anew every time.
    h.clock().advance(29s);
    EXPECT_EQ(h.section(700), first);
    EXPECT_EQ(h.section_reads(700), 1u);
    EXPECT_EQ(h.offer_reads().size(), 2u);

    // One second more brings the age to 30 s, at which the stored section no longer serves. The
    // showcase is replaced before the call, so an answer of 1 offer can only come from a new read.
    h.clock().advance(1s);
    fakes::set_showcase(h.market, 700, {{.id = 3, .seller = 21, .price = 5}});
    EXPECT_EQ(h.section(700)["offers"], 1);
    EXPECT_EQ(h.section_reads(700), 2u);

    // A failed read leaves the stored page in place.
    h.clock().advance(31s);
    // The fault is limited to one request for this section's page, so it hits the refresh that the
    // expired copy forces.
    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/lots/700/");
    const auto failed = h.call("checker_section", {{"nodeId", 700}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Network);
    auto session = h.run(open_checker_session(h.app()));
    ASSERT_TRUE(session.ok());
    // Asks for the section with an age limit of one hour, which the 31-second-old copy meets. Its
    // single offer comes from the second read, which shows that the failed third one did not
    // replace or drop it.
    auto kept = h.run(load_checker_section(h.app(), session->client, 700, std::chrono::hours(1)));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->offers.size(), 1u);
    // Two good reads and the failed one make 3, so the call with the long age limit read nothing.
    EXPECT_EQ(h.section_reads(700), 3u);
}

TEST_F(CheckerSection, Failures) {
    // A page without a showcase: the reader's own words, not upper-cased.
    const auto missing = h.call("checker_section", {{"nodeId", 990}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::Parse);
    EXPECT_EQ(missing.error().message,
              "не удалось разобрать страницу Zuvelo: на странице раздела нет витрины лотов");

    ASSERT_TRUE(h.call("auth_logout").ok());
    // Drops what was logged up to the logout, so the last check covers the two refused commands
    // alone.
    h.market.clear_log();
    for (const char* command : {"checker_section", "checker_preview"}) {
        // The preview takes the node inside its rule, the section view at the top level. Both
        // argument sets are well formed, which leaves the session as the reason for the refusal.
        const JsonValue args = std::string(command) == "checker_section"
                                   ? JsonValue{{"nodeId", 700}}
                                   : JsonValue{{"rule", {{"nodeId", 700}}}};
        const auto refused = h.call(command, args);
        ASSERT_FALSE(refused.ok()) << command;
        EXPECT_EQ(refused.error(), (core::AppError{ErrorKind::Unauthorized, "Сессия не найдена"}));
    }
    EXPECT_TRUE(h.market.log().empty());
}

}  // namespace
}  // namespace zl::app
