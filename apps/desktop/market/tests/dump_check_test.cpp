// The undercut check through its command against the fake marketplace: the answers with
// their notes, the refusals of a form that cannot be trusted, and what is read when.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "autopilot/settings.hpp"
#include "desktop/lots/tests/lots_fixture.hpp"
#include "desktop/market/market.hpp"
#include "desktop/settings/settings.hpp"
#include "tools/fakes/market/pages_offer_form.hpp"
#include "tools/fakes/market/pages_showcase.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using fakes::OfferFormPage;
using fakes::ShowcaseRow;

// Exercises `dump_check`, which compares a seller's lot with its rivals on the showcase and works
// out the price to enter in the lot's form. A test signs in, puts a showcase and an edit form in
// place with `show`, may change the settings with `set_dump`, and sends a lot through `check`. It
// then looks at the JSON answer or the error, and at whether the edit form was requested. The
// helpers below use the same node and lot id, so the page, the form and the request agree unless a
// case breaks that on purpose.
constexpr std::uint64_t dump_node = 300;
constexpr std::uint64_t lot_id = 9000;
constexpr const char* edit_path = "/lots/offerEdit";

struct DumpHarness : testing::LotsHarness {
    DumpHarness() { register_market_commands(table, app()); }

    std::uint64_t me() const { return market.account().user_id; }

    // A fresh showcase and form; the client's page cache forgets the old showcase first.
    void show(std::vector<ShowcaseRow> rows, OfferFormPage form) {
        clock().advance(5s);
        fakes::set_showcase(market, dump_node, std::move(rows));
        fakes::set_offer_form(market, lot_id, std::move(form));
        // Later counts of requests then concern the pages installed here and not those of an
        // earlier case.
        market.clear_log();
    }

    // Starts from the default settings on each call, so a currency or friend set by one table row
    // does not leak into the next.
    void set_dump(std::function<void(autopilot::Dump&)> change) {
        autopilot::Settings next = autopilot::default_settings();
        change(next.dump);
        replace_settings(*settings, std::move(next));
    }

    CommandResult check(JsonValue lot) { return call("dump_check", {{"lot", std::move(lot)}}); }
};

// The seller's lot at 109 beside one rival at 101.
std::vector<ShowcaseRow> section(std::uint64_t me, double own_price = 109,
                                 std::string unit = "₽") {
    // The rival comes first and the own lot second, and the tests pick rows by index:
    // `section(me)[0]` is a showcase without the lot, `section(me)[1]` one without rivals. Both
    // rows share one unit, so the showcase has a single currency.
    return {
        {.id = 5001,
         .seller = 2001,
         .seller_name = "Альфа",
         .price = 101,
         .unit = unit,
         .reviews = 4,
         .online = true},
        {.id = lot_id, .seller = me, .seller_name = "seller", .price = own_price, .unit = unit},
    };
}

// Passing no unit makes a form without a currency sign, which is not the same as a form in another
// currency: the first is accepted, the second refused.
OfferFormPage form(std::string price = "100", std::optional<std::string> unit = "₽") {
    return {.offer_id = std::to_string(lot_id),
            .node_id = std::to_string(dump_node),
            .price = std::move(price),
            .unit = std::move(unit)};
}

JsonValue lot(JsonValue extra = JsonValue::object()) {
    JsonValue out = {{"lotId", lot_id}, {"nodeId", dump_node}, {"min", 100}, {"max", 500}};
    // Keys in `extra` replace the defaults or are added to them, so a case names just what
    // differs, such as `min` of 90.
    for (auto& [key, value] : extra.items()) out[key] = value;
    return out;
}

// Works the figures through. The showcase shows 109 for an entered 100, a markup of 1.09. One
// below the rival's 101 is a target of 100, and 100 / 1.09 is 91.743. Entering 91.74 would show
// 99.9966, under the `min` of 100, so the answer is a cent higher: 91.75 shows 100.0075.
// `receiveMin` is the same division of `min`, rounded to 91.74.
TEST(DumpCheck, ThePriceToEnterSoTheShowcaseKeepsTheTarget) {
    DumpHarness h;
    h.sign_in();
    h.show(section(h.me()), form());
    std::vector<core::Clock::SteadyTime> slots;
    const auto answer = h.call_noting_slots("dump_check", {{"lot", lot()}}, slots,
                                            {.step = std::chrono::milliseconds(100)});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // Read after the call, so `checkedAt` is compared with the clock as the check left it.
    const std::int64_t now = h.clock().unix_seconds();
    // Comparing the whole text fixes the key order and the way numbers are written, such as 109.0.
    EXPECT_EQ(answer->dump(), R"({"lotId":9000,"checkedAt":)" + std::to_string(now) +
                                  R"(,"current":109.0,"target":100.0,"competitor":"Альфа",)"
                                  R"("competitorPrice":101.0,"competitors":1,"receive":91.75,)"
                                  R"("receiveMin":91.74,"markup":1.09,"changed":false,)"
                                  R"("note":"Цена станет 100 ₽"})");
    // Both pages waited for the shared pacer; the form is read uncached, by the lot's id.
    EXPECT_EQ(slots.size(), 2u);
    EXPECT_EQ(h.targets(edit_path), std::vector<std::string>{"/lots/offerEdit?offer=9000"});
    // The check only proposes a price, so nothing is sent to the page that saves a lot.
    EXPECT_TRUE(h.targets("/lots/offerSave").empty());
}

// Cases settled by the showcase alone, such as a lot that is not there, another seller's lot, a
// currency mismatch or no suitable rival, end with a note and leave the edit form unread. The form
// is needed once there is a target, because the markup comes from its price.
TEST(DumpCheck, OutcomesAnswered) {
    DumpHarness h;
    h.sign_in();
    const std::uint64_t me = h.me();
    // Small prices follow their own rule. A target of 0.5 at a markup of 1.09 gives 0.46, which is
    // raised to 1 in roubles but kept in dollars and in section 1086, whose id is recognised with
    // spaces around it. `receiveMin` stays 0.46 even where `receive` is raised.
    const struct {
        const char* name;
        std::vector<ShowcaseRow> rows;
        // A comma is read as the decimal mark, so "100,0" counts as 100 and gives the same 1.09 as
        // the plain form.
        OfferFormPage form;
        JsonValue lot;
        // Friends are matched without regard to case, "АЛЬФА" against "Альфа", in a row whose lot
        // also sets `ignoreFriends`. A settings currency other than the showcase's stops the check
        // before a target is chosen.
        std::function<void(autopilot::Dump&)> dump;
        // The two ratio rows sit exactly on the accepted limits: 95 / 100 is 0.95 and 250 / 100 is
        // 2.5. In the first, `min` is 90 and the target is still 100, so it comes from the rival's
        // price and not from the floor; 100 / 0.95 then rounds to 105.26.
        JsonValue expected;  // the keys that matter here
        bool form_read;
    } cases[] = {
        {"the lot is not on the showcase",
         {section(me)[0]},
         form(),
         lot(),
         [](autopilot::Dump&) {},
         {{"current", nullptr},
          {"competitors", 0},
          {"note", "Лота нет на витрине: он выключен, скрыт или закончился"}},
         false},
        {"another seller's lot",
         {section(me)[0], {.id = lot_id, .seller = 2002, .price = 109}},
         form(),
         lot(),
         [](autopilot::Dump&) {},
         {{"current", nullptr},
          {"target", nullptr},
          {"note", "Этот лот принадлежит другому продавцу"}},
         false},
        {"amounts in dollars, showcase in roubles",
         section(me),
         form(),
         lot(),
         [](autopilot::Dump& d) { d.currency = "$"; },
         {{"current", 109.0},
          {"target", nullptr},
          {"competitors", 0},
          {"note",
           "Суммы автодемпинга заданы в $, "
           "а Zuvelo показывает цены в ₽. "
           "Цену не трогаю, пока они не пересчитаны"}},
         false},
        {"no competitor and no raise to max",
         {section(me)[1]},
         form(),
         lot(),
         [](autopilot::Dump&) {},
         {{"current", 109.0},
          {"target", nullptr},
          {"competitor", nullptr},
          {"competitors", 0},
          {"receive", nullptr},
          {"note", "Подходящих конкурентов нет, цена остаётся"}},
         false},
        {"the only rival is a friend from the settings",
         section(me),
         form(),
         lot({{"ignoreFriends", true}}),
         [](autopilot::Dump& d) { d.friends = {"АЛЬФА"}; },
         {{"competitors", 0}, {"note", "Подходящих конкурентов нет, цена остаётся"}},
         false},
        {"no competitor, raised to max",
         {section(me)[1]},
         form(),
         lot({{"raiseToMax", true}, {"max", 120}}),
         [](autopilot::Dump& d) { d.currency = "₽"; },
         {{"target", 120.0},
          {"competitors", 0},
          {"receive", 110.09},
          {"note", "Цена станет 120 ₽"}},
         true},
        {"the price is already right",
         section(me, 100),
         form("100"),
         lot(),
         [](autopilot::Dump&) {},
         {{"current", 100.0},
          {"target", 100.0},
          {"markup", 1.0},
          {"receive", 100.0},
          {"receiveMin", 100.0},
          {"note", "Цена уже нужная"}},
         true},
        {"within half a cent is already right",
         section(me, 100.004),
         form("100"),
         lot(),
         [](autopilot::Dump&) {},
         {{"target", 100.0}, {"receive", 100.0}, {"note", "Цена уже нужная"}},
         true},
        {"a rouble price below 1 goes up to 1",
         {{.id = 5001, .seller = 2001, .price = 1.2, .online = true},
          {.id = lot_id, .seller = me, .price = 1.09}},
         form("1"),
         lot({{"min", 0.5}, {"max", 10}}),
         [](autopilot::Dump&) {},
         {{"target", 0.5},
          {"receive", 1.0},
          {"receiveMin", 0.46},
          {"note", "Цена станет 0.5 ₽"}},
         true},
        {"except in section 1086",
         {{.id = 5001, .seller = 2001, .price = 1.2, .online = true},
          {.id = lot_id, .seller = me, .price = 1.09}},
         {.offer_id = "9000", .node_id = " 1086 ", .price = "1", .unit = "₽"},
         lot({{"min", 0.5}, {"max", 10}}),
         [](autopilot::Dump&) {},
         {{"receive", 0.46}},
         true},
        {"a dollar price keeps its cents",
         {{.id = 5001, .seller = 2001, .price = 1.2, .unit = "$", .online = true},
          {.id = lot_id, .seller = me, .price = 1.09, .unit = "$"}},
         form("1", "$"),
         lot({{"min", 0.5}, {"max", 10}}),
         [](autopilot::Dump&) {},
         {{"receive", 0.46}, {"note", "Цена станет 0.5 $"}},
         true},
        {"a form without a sign, a comma in its price",
         section(me),
         form("100,0", std::nullopt),
         lot(),
         [](autopilot::Dump&) {},
         {{"receive", 91.75}, {"markup", 1.09}},
         true},
        {"a ratio of exactly 0.95",
         section(me, 95),
         form("100"),
         lot({{"min", 90}}),
         [](autopilot::Dump&) {},
         {{"markup", 0.95}, {"target", 100.0}, {"receive", 105.26}},
         true},
        {"a ratio of exactly 2.5",
         section(me, 250),
         form("100"),
         lot(),
         [](autopilot::Dump&) {},
         {{"markup", 2.5}, {"receive", 40.0}, {"receiveMin", 40.0}},
         true},
    };
    for (const auto& c : cases) {
        h.set_dump(c.dump);
        // Must come before the check, since it also clears the log that the `form_read` comparison
        // counts.
        h.show(c.rows, c.form);
        const auto answer = h.check(c.lot);
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error().message;
        for (const auto& [key, value] : c.expected.items()) {
            // Floats are compared with a small tolerance because they come out of divisions.
            // Checking the type first turns a null answer into a readable failure instead of an
            // exception from `get<double>()`. Nulls, texts and whole numbers are compared exactly.
            if (value.is_number_float()) {
                ASSERT_TRUE((*answer)[key].is_number()) << c.name << ": " << key;
                EXPECT_DOUBLE_EQ((*answer)[key].get<double>(), value.get<double>())
                    << c.name << ": " << key;
            } else {
                EXPECT_EQ((*answer)[key], value) << c.name << ": " << key;
            }
        }
        // Stays false even in the rows whose note announces a new price, because the command saves
        // nothing.
        EXPECT_EQ((*answer)["changed"], false) << c.name;
        EXPECT_EQ((*answer)["lotId"], lot_id) << c.name;
        EXPECT_EQ(h.targets(edit_path).size(), c.form_read ? 1u : 0u) << c.name;
    }
}

// Here the showcase yields a target, so the check reaches the edit form and has to refuse it with
// an error. A refusal is Rejected with its own text, unlike the notes above, which come in a
// successful answer.
TEST(DumpCheck, FormsThatCannotBeTrustedAreRefused) {
    DumpHarness h;
    h.sign_in();
    const std::uint64_t me = h.me();
    const struct {
        const char* name;
        // The price of the own lot on the showcase. Against a form price of 100, 109 is an
        // acceptable ratio, so those rows fail for the form's other faults. 94.99 gives 0.9499 and
        // 250.5 gives 2.505, each just outside the limits of 0.95 and 2.5.
        double own_price;
        // The lot is identified by the form's own offer id: a different id and an absent one are
        // refused with the same text.
        OfferFormPage form;
        std::string message;
    } cases[] = {
        {"no form", 109, {.form = false}, "Форма лота не найдена"},
        {"another lot's form",
         109,
         {.offer_id = "9001", .node_id = "300", .price = "100"},
         "Zuvelo открыл форму другого лота"},
        {"a form without its offer id",
         109,
         {.node_id = "300", .price = "100"},
         "Zuvelo открыл форму другого лота"},
        {"the form in another currency", 109, form("100", "$"),
         "Валюта лота не совпадает с валютой витрины, цену не трогаю"},
        {"no price", 109, {.offer_id = "9000", .node_id = "300"}, "В форме лота нет текущей цены"},
        {"a price of 0", 109, form("0"), "В форме лота нет текущей цены"},
        {"a price that is no number", 109, form("сто"), "В форме лота нет текущей цены"},
        {"a ratio just below 0.95", 94.99, form("100"),
         "Цена на витрине (94.99) и цена лота (100) не сходятся, цену не трогаю"},
        {"a ratio above 2.5", 250.5, form("100"),
         "Цена на витрине (250.5) и цена лота (100) не сходятся, цену не трогаю"},
    };
    for (const auto& c : cases) {
        // The showcase is in roubles here, which is what makes the form in dollars a mismatch.
        h.show(section(me, c.own_price), c.form);
        const auto answer = h.check(lot({{"min", 90}}));
        ASSERT_FALSE(answer.ok()) << c.name << ": " << answer->dump();
        EXPECT_EQ(answer.error().kind, core::ErrorKind::Rejected) << c.name;
        EXPECT_EQ(answer.error().message, c.message) << c.name;
    }
}

TEST(DumpCheck, RefusedBeforeAnyPageWithoutASessionOrAReadableLot) {
    DumpHarness h;
    // Called before `sign_in`, with a lot that is otherwise good, so the session is the one thing
    // lacking.
    const auto signed_out = h.check(lot());
    ASSERT_FALSE(signed_out.ok());
    EXPECT_EQ(signed_out.error().kind, core::ErrorKind::Unauthorized);
    EXPECT_EQ(signed_out.error().message, "Сессия не найдена");

    // From here a session exists, so the refusals below are due to the lot itself.
    h.sign_in();
    for (const JsonValue& bad : {JsonValue{{"lotId", "9000"}}, JsonValue{{"min", nullptr}},
                                 JsonValue("lot"), JsonValue{{"minStars", 256}}}) {
        // An unreadable lot is thrown as `BridgeRefusal` and not returned as a failed result, so a
        // normal return in either form counts as a failure of the test.
        try {
            const auto ran = h.check(bad);
            ADD_FAILURE() << bad.dump()
                          << " ran: " << (ran.ok() ? ran->dump() : ran.error().message);
        } catch (const BridgeRefusal& refusal) {
            // The text has to name the argument at fault; the rest of its wording is left open.
            EXPECT_NE(refusal.text().find("lot"), std::string::npos) << refusal.text();
        }
    }
    // The log is not cleared beforehand, so this also depends on `sign_in` leaving no request in
    // it.
    EXPECT_TRUE(h.market.log().empty());

    // A section page that cannot be read ends the check with its error, not a note.
    h.clock().advance(5s);
    // No showcase is installed for this section; the fault answers its one request. With that page
    // unread there is no target, so the edit form must stay unrequested.
    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/lots/300/");
    const auto failed = h.check(lot());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(h.targets(edit_path).size(), 0u);
}

}  // namespace
}  // namespace zl::app
