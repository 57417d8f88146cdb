// accounts_plan through the dispatcher: the request readers' refusals and the answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts/plan.hpp"
#include "core/clock.hpp"
#include "core/folders.hpp"
#include "core/json_value.hpp"
#include "desktop/accounts/accounts.hpp"
#include "desktop/accounts/accounts_plan.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/bridge/tests/dispatch_fixture.hpp"
#include "desktop/context/app_context.hpp"

namespace zl::app {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Sends accounts_plan through the dispatcher without a full start-up. The AccountsState is made by
// hand and shared with the dispatcher's states, so a test can seed known accounts directly and the
// command sees them.
struct PlanHarness {
    // The folder does not exist, so no history is read from disk: the known accounts are only
    // those a test puts in.
    PlanHarness() : harness(false), app(clock, core::Folders::under("/nonexistent-zl-accounts")) {
        accounts = std::make_shared<AccountsState>();
        harness.states.manage(accounts);
        register_accounts_commands(harness.table, app);
    }

    // Splices the request in as raw JSON text, which lets a test send arrays, wrong types and
    // missing fields that a typed PlanRequest could not express.
    testing::Outcome plan(const std::string& request) {
        return harness.call("accounts_plan", R"({"request":)" + request + "}");
    }

    testing::DispatchHarness harness;
    core::VirtualClock clock;
    AppContext app;
    std::shared_ptr<AccountsState> accounts;
};

// Every reader error arrives behind this prefix, which names the argument and the command, so the
// cases need to spell out only the inner reason.
std::string refusal(std::string_view inner) {
    return "invalid args `request` for command `accounts_plan`: " + std::string(inner);
}

// A request may be an object or a positional array. Only the text is required: an array of one
// element resolves, an empty one is refused at length 0, and a sixth element is one too many.
TEST(AccountsPlanRequest, Readers) {
    // The shortest positional form that is accepted: the text alone, with the other four fields
    // left at their defaults.
    const std::string one = R"(["u:p"])";
    const struct {
        std::string request;
        std::optional<std::string> refused;  // nothing: it resolves
    } cases[] = {
        {"[]", refusal("invalid length 0, expected struct PlanRequest with 5 elements")},
        {one, std::nullopt},
        {R"(["u:p",{},{},[],false])", std::nullopt},
        {R"(["u:p",{},{},[],false,1])",
         refusal("invalid length 6, expected fewer elements in array")},
        {R"({"format":{}})", refusal("missing field `text`")},
        {R"({"text":5})", refusal("invalid type: integer `5`, expected a string")},
        {R"({"text":"","includeKnown":"true"})",
         refusal("invalid type: string \"true\", expected a boolean")},
        {R"({"text":"","existing":[[7,"a"]]})", std::nullopt},
        {R"({"text":"","existing":[[7,"a",1]]})",
         refusal("invalid length 3, expected fewer elements in array")},
        {R"({"text":"","existing":[{"id":-1}]})",
         refusal("invalid value: integer `-1`, expected u64")},
        {R"({"text":"","existing":{"id":1}})", refusal("invalid type: map, expected a sequence")},
        {R"({"text":"","format":{"roles":["owner"]}})",
         refusal("unknown variant `owner`, expected one of `login`, `password`, `email`, "
                 "`emailPassword`, `steamId`, `extra`, `skip`")},
        {R"({"text":"","template":"x"})",
         refusal("invalid type: string \"x\", expected struct Template")},
        {R"({"text":"","other":{"deep":[1,2]}})", std::nullopt},
    };
    PlanHarness h;
    for (const auto& c : cases) {
        const auto outcome = h.plan(c.request);
        if (c.refused) {
            EXPECT_FALSE(outcome.resolved) << c.request;
            // A refusal reaches the caller as a plain JSON string, so the whole value is compared,
            // not a message field inside it.
            EXPECT_EQ(outcome.value, OrderedJson(*c.refused)) << c.request;
        } else {
            EXPECT_TRUE(outcome.resolved) << c.request << " " << outcome.value.dump();
            // Resolving is not enough, since a planned answer must be there too; problems in the
            // template are reported inside it and are no refusal.
            EXPECT_TRUE(outcome.value.contains("plan")) << c.request;
        }
    }
}

TEST(AccountsPlanRequest, ArrayFormReadsLikeTheObject) {
    PlanHarness h;
    // The format stands second in the array, right after the text.
    const auto array = h.plan(R"(["a;b\nc;d",{"separators":[";"],"header":true}])");
    const auto object =
        h.plan(R"({"text":"a;b\nc;d","format":{"separators":[";"],"header":true}})");
    ASSERT_TRUE(array.resolved);
    EXPECT_EQ(array.value, object.value);
    // Guards the equality above: two answers that both ignored the format would be equal too, but
    // would not show the header flag.
    EXPECT_EQ(array.value["table"]["header"], true);
}

// A request with no template still resolves. The plan lists what is missing, in the order title,
// delivery line, price, and makes no lots, yet it keeps a row for each of the two accounts so the
// page can show them.
TEST(AccountsPlanAnswer, OnlyTextGivesTheDefaultTemplatesProblems) {
    PlanHarness h;
    const auto outcome = h.plan(R"({"text":"user1:pass1\nuser2:pass2"})");
    ASSERT_TRUE(outcome.resolved);
    const OrderedJson& plan = outcome.value["plan"];
    EXPECT_EQ(plan["problems"],
              (OrderedJson{"Задайте шаблон названия",
                           "В строке автовыдачи нужны {логин} и {пароль}", "Укажите цену"}));
    EXPECT_EQ(plan["lots"], OrderedJson::array());
    EXPECT_EQ(plan["rows"].size(), 2u);
    EXPECT_EQ(plan["ready"], 0);

    const auto empty = h.plan(R"({"text":""})");
    ASSERT_TRUE(empty.resolved);
    EXPECT_EQ(empty.value["table"]["rows"], OrderedJson::array());
}

// A known account is left out of the lots unless includeKnown is set, but it is marked as known
// either way.
TEST(AccountsPlanAnswer, KnownFingerprintsComeFromTheHistory) {
    PlanHarness h;
    // The history holds the login in lower case and the text has it in capitals, so the match
    // below also shows that letter case does not matter.
    h.accounts->history.known[accounts::account_fingerprint("old")] = 1;
    // The text stops right before the value of includeKnown, so the two requests differ in that
    // flag alone.
    const std::string request =
        R"({"text":"OLD:1\nnew:2","template":{"titleRu":"Аккаунт","delivery":"{логин}:{пароль}",)"
        R"("price":10},"includeKnown":)";
    const auto left_out = h.plan(request + "false}");
    ASSERT_TRUE(left_out.resolved);
    // Without a lot the row carries a problem instead. The new account in the next row then takes
    // lot 0, since a skipped row uses up no lot number.
    EXPECT_EQ(left_out.value["plan"]["rows"][0].dump(),
              R"({"lot":null,"problem":"Этот аккаунт уже выгружали раньше","known":true})");
    EXPECT_EQ(left_out.value["plan"]["rows"][1].dump(),
              R"({"lot":0,"problem":null,"known":false})");
    const auto again = h.plan(request + "true}");
    // With includeKnown the same row gets lot 0 and no problem, its known mark stays, and both
    // accounts count as ready.
    EXPECT_EQ(again.value["plan"]["rows"][0].dump(), R"({"lot":0,"problem":null,"known":true})");
    EXPECT_EQ(again.value["plan"]["ready"], 2);
}

// The answer, however it is assembled, is the text of the table and plan records.
TEST(AccountsPlanAnswer, IsTheRecordsText) {
    PlanHarness h;
    // Matches the login old in the second text, so that a known row is compared as well.
    h.accounts->history.known[accounts::account_fingerprint("old")] = 1;
    // The texts run from empty through a table with a header, a blank login, and rows with too few
    // or too many columns, to lines split unevenly by a colon.
    for (
        const std::string text :
        {"",
         "Логин;Пароль;Почта;Ник\nold;p;a@b.ru;n\nu2;p2;x;y;z\n;p3;;\nu4;p;q;c@d.ru;n1;n2\nu5;p;e@f.ru;n",
         "a:b\nc:d:e"}) {
        PlanRequest request;
        request.text = text;
        request.tmpl.titleRu = "Аккаунт {ник}";
        request.tmpl.delivery = "{логин}:{пароль}";
        request.tmpl.price = 10;
        // The same request goes once through the dispatcher as text and once straight into
        // plan_accounts with a copy of the known accounts. The compact texts must be identical, so
        // key order and null fields count as well as values.
        const auto outcome = h.plan(core::write_record_compact(request));
        ASSERT_TRUE(outcome.resolved) << text;
        EXPECT_EQ(
            core::dump_json_compact(outcome.value),
            core::write_record_compact(plan_accounts(request, copy_known_accounts(*h.accounts))))
            << text;
    }
}

}  // namespace
}  // namespace zl::app
