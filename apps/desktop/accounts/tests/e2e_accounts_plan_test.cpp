// accounts_plan end to end: the program in browser mode plans a pasted list against the
// history it read from "accounts.json" at start.
#include "accounts/plan.hpp"
#include "desktop/bridge/tests/browser_fixture.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// 50 accounts under a header; line 12 repeats line 3's login in capitals, line 20 has no
// password; levels 10 and 20 make two lots, the level-20 ones at another price per cell.
std::string fifty_accounts() {
    std::string text = "Логин;Пароль;Почта;Уровень;Цена\n";
    for (int i = 1; i <= 50; ++i) {
        // Both spoiled accounts have odd i, so they fall in the level-10 group and the level-20
        // group keeps all 25 of its accounts.
        const std::string login = i == 11 ? "USER2" : "user" + std::to_string(i);
        const std::string password = i == 19 ? "" : "pw" + std::to_string(i);
        const bool high = i % 2 == 0;
        // The two prices are written differently on purpose: a decimal comma must be read as 99.9,
        // and a value with a space and currency sign as 250.0.
        text += login + ";" + password + ";" + login + "@mail.ru;" + (high ? "20" : "10") + ";" +
                (high ? "250 ₽" : "99,90") + "\n";
    }
    return text;
}

class AccountsPlanEndToEnd : public BrowserFixture {
  protected:
    // Wraps the request in the "request" argument the command takes. A status other than 200 fails
    // the test but does not stop it, and the caller then gets a null Json.
    Json plan(const Json& request) {
        const Reply reply = invoke("accounts_plan", Json{{"request", request}}.dump());
        EXPECT_EQ(reply.status, 200u) << reply.body;
        last_body = reply.body;
        return reply.status == 200 ? reply.json() : Json();
    }

    // Raw text of the latest reply, overwritten by each plan() call. Checks on key order search
    // it, so they must run before the next call.
    std::string last_body;

    // The price comes from a column, so accounts in one list can differ in price. The delivery
    // pattern turns user2 and pw2 into the secret "user2:pw2".
    static Json steam_template(std::string title) {
        return Json{{"titleRu", std::move(title)},
                    {"titleEn", "Steam account"},
                    {"delivery", "{логин}:{пароль}"},
                    {"priceColumn", "Цена"}};
    }
};

TEST_F(AccountsPlanEndToEnd, FiftyAccountsMakeTwoLotsOneOfThemExisting) {
    // The history knows user5 from an earlier upload.
    testing::write_file(data() / "accounts.json", R"({"batches":[],"known":{")" +
                                                      accounts::account_fingerprint("user5") +
                                                      R"(":1700000000}})");
    // The history file has to be written before this call, or user5 would not be known to the
    // program.
    start();
    // Both existing offers match the level-20 title: 501 differs in letter case and has a doubled
    // space, 502 is exact. The one listed first, 501, is expected. They also cover two accepted
    // shapes, an object and an [id, title] pair.
    const Json answer =
        plan({{"text", fifty_accounts()},
              {"template", steam_template("Аккаунт Steam [уровень {уровень}]")},
              {"existing", Json::array({Json{{"id", 501}, {"title", "аккаунт steam  уровень 20"}},
                                        Json::array({502, "Аккаунт Steam уровень 20"})})},
              {"includeKnown", false}});
    const Json& table = answer["table"];
    EXPECT_EQ(table["separators"], Json::array({";"}));
    EXPECT_EQ(table["header"], true);
    // Column keys are the titles in lower case, which is why {уровень} in the template finds
    // "Уровень". Columns other than login, password and email get the role "extra".
    EXPECT_NE(last_body.find(R"("columns":[{"role":"login","key":"логин","title":"Логин"},)"
                             R"({"role":"password","key":"пароль","title":"Пароль"},)"
                             R"({"role":"email","key":"почта","title":"Почта"},)"
                             R"({"role":"extra","key":"уровень","title":"Уровень"},)"
                             R"({"role":"extra","key":"цена","title":"Цена"}],)"),
              std::string::npos);
    // Stops the test on a wrong size, since the rows are indexed right after.
    ASSERT_EQ(table["rows"].size(), 50u);
    EXPECT_EQ(table["rows"][10]["line"], 12);
    EXPECT_EQ(table["rows"][10]["problem"], "Повтор: этот логин уже есть в строке 3");
    EXPECT_EQ(table["rows"][18]["problem"], "Нет пароля");

    const Json& plan = answer["plan"];
    EXPECT_EQ(plan["problems"], Json::array());
    EXPECT_EQ(plan["notes"], Json::array());
    ASSERT_EQ(plan["lots"].size(), 2u);
    // Lots follow the order of the rows: user1 has level 10, so that lot is 0 and the level-20 lot
    // is 1.
    const Json& low = plan["lots"][0];
    const Json& high = plan["lots"][1];
    EXPECT_EQ(low["titleRu"], "Аккаунт Steam уровень 10");
    EXPECT_EQ(low["price"], 99.9);
    EXPECT_EQ(low["existing"], nullptr);
    EXPECT_EQ(high["titleRu"], "Аккаунт Steam уровень 20");
    EXPECT_EQ(high["price"], 250.0);
    EXPECT_EQ(high["existing"], 501);
    EXPECT_EQ(high["secrets"][0], "user2:pw2");
    EXPECT_EQ(high["fingerprints"][0], accounts::account_fingerprint("user2"));
    // Rows 10, 18 (parser problems) and 4 (known) are left out.
    EXPECT_EQ(plan["rows"][4]["problem"], "Этот аккаунт уже выгружали раньше");
    EXPECT_EQ(plan["rows"][4]["known"], true);
    EXPECT_EQ(plan["rows"][10]["problem"], "Повтор: этот логин уже есть в строке 3");
    // 50 accounts less the repeat, the one without a password and the known one leave 47: 22 in
    // the low lot and 25 in the high one.
    EXPECT_EQ(plan["ready"], 47);
    EXPECT_EQ(low["secrets"].size() + high["secrets"].size(), 47u);
    // The lot's keys in the interface's order, `existing` last.
    EXPECT_NE(last_body.find(R"({"titleRu":"Аккаунт Steam уровень 20","titleEn":"Steam account",)"
                             R"("price":250.0,"fields":[],"secrets":["user2:pw2",)"),
              std::string::npos);
    EXPECT_NE(
        last_body.find(R"("],"existing":501}],"rows":[{"lot":0,"problem":null,"known":false})"),
        std::string::npos);
    EXPECT_EQ(plan["rows"][1], (Json{{"lot", 1}, {"problem", nullptr}, {"known", false}}));

    // With the known account allowed again it joins its lot, still marked known.
    Json again_request = {{"text", fifty_accounts()},
                          {"template", steam_template("Аккаунт Steam [уровень {уровень}]")},
                          {"includeKnown", true}};
    // The local `plan` hides the method, hence `this->`.
    const Json again = this->plan(again_request);
    EXPECT_EQ(again["plan"]["rows"][4], (Json{{"lot", 0}, {"problem", nullptr}, {"known", true}}));
    // Only user5 comes back, 47 + 1; the two rows with parser problems stay out.
    EXPECT_EQ(again["plan"]["ready"], 48);
}

TEST_F(AccountsPlanEndToEnd, TemplateProblemsAndNotes) {
    start();
    const Json shown = plan({{"text", fifty_accounts()}, {"template", steam_template("{Логин}")}});
    // A template problem blocks the whole plan: there are no lots, and each row checked has
    // neither a lot nor a problem of its own, as the fault is not in the row.
    EXPECT_EQ(shown["plan"]["problems"],
              Json::array({"В названии нельзя показывать логин, пароль и почту: название видят "
                           "все покупатели"}));
    EXPECT_EQ(shown["plan"]["lots"], Json::array());
    EXPECT_EQ(shown["plan"]["rows"][0],
              (Json{{"lot", nullptr}, {"problem", nullptr}, {"known", false}}));

    // A missing column inside square brackets is only a note: the bracketed piece is dropped with
    // the space before it, leaving "Аккаунт", and planning goes on.
    const Json noted =
        plan({{"text", fifty_accounts()}, {"template", steam_template("Аккаунт [ранг {ранг}]")}});
    EXPECT_EQ(noted["plan"]["problems"], Json::array());
    EXPECT_EQ(
        noted["plan"]["notes"],
        Json::array({"Колонки {ранг} в файле нет, кусок шаблона в [скобках] с ней пропущен"}));
    // One title for all: the dearer accounts cannot join the first one's lot.
    ASSERT_EQ(noted["plan"]["lots"].size(), 1u);
    EXPECT_EQ(noted["plan"]["lots"][0]["titleRu"], "Аккаунт");
    EXPECT_EQ(noted["plan"]["rows"][1]["problem"],
              "Название как в строке 2, а цена или параметры другие: добавьте в название отличие");
}

// The requests are records: a key given twice anywhere in one is refused by the bridge,
// before any planning or upload, instead of being read as its later value.
TEST_F(AccountsPlanEndToEnd, AKeyGivenTwiceInARequestIsRefused) {
    start();
    // The refusal body is a bare JSON string, not an object, so the expected value is built as
    // one.
    const auto refusal = [](const char* command, const char* key) {
        return Json(std::string("invalid args `request` for command `") + command +
                    "`: duplicate field `" + key + "`");
    };
    const struct {
        const char* command;
        // Kept as raw text because a Json object cannot hold the same key twice. The cases repeat
        // a key in the request, in its template, in a list element, in the outer wrapper and in
        // another command.
        std::string body;
        Json expected;
    } cases[] = {
        {"accounts_plan", R"({"request":{"text":"a:b","text":"c:d"}})",
         refusal("accounts_plan", "text")},
        {"accounts_plan", R"({"request":{"text":"a:b","template":{"price":1,"price":2}}})",
         refusal("accounts_plan", "price")},
        {"accounts_plan",
         R"({"request":{"text":"a:b","template":{"fields":[{"label":"x","label":"y"}]}}})",
         refusal("accounts_plan", "label")},
        {"accounts_plan", R"({"request":{"text":"a:b"},"request":{"text":"c:d"}})",
         refusal("accounts_plan", "request")},
        {"accounts_create", R"({"request":{"nodeId":0,"nodeId":5,"lots":[]}})",
         refusal("accounts_create", "nodeId")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Reply reply = invoke(c.command, c.body);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.json(), c.expected) << reply.body;
    }
    // Once each, the same requests plan.
    const Json planned = plan({{"text", "a:b"}, {"template", steam_template("Аккаунт")}});
    // Checks only that a plan came back, since "a:b" has no "Цена" column for the template to take
    // a price from.
    EXPECT_TRUE(planned.contains("plan"));
}

}  // namespace
}  // namespace zl::app
