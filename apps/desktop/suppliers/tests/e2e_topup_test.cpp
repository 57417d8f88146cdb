// The top-up supplier end to end: the program in browser mode, signed in, checks a login at
// the fake supplier, hands it to the fake server, forgets it again and forwards the top-up
// operations as remote commands.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/topup/fake_topup.hpp"

namespace zl::app {
namespace {

using namespace browser_test;
using fakes::FakeTopup;

class TopupEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        start_with_fakes({{"ZUVELO_TOPUP_URL", topup.base_url()}});
        sign_in_through_proxy();
    }

    std::vector<nlohmann::json> uploads() const {
        return server.bodies("POST", "/api/v1/cloud/topup");
    }
    std::vector<nlohmann::json> commands() const {
        return server.bodies("POST", "/api/v1/cloud/command");
    }

    FakeTopup topup;
};

TEST_F(TopupEndToEnd, LoginCheckedRefusedAndForgotten) {
    topup.script(FakeTopup::Route::Balance, {FakeTopup::json(200, R"(" 1500.50 ")")});
    const Reply connected =
        invoke("topup_connect", Json{{"username", "  user "}, {"password", "pw"}}.dump());
    ASSERT_EQ(connected.status, 200u) << connected.body;
    EXPECT_EQ(connected.body, "1500.5");
    ASSERT_EQ(topup.requests(FakeTopup::Route::Token).size(), 1u);
    EXPECT_EQ(topup.requests(FakeTopup::Route::Token)[0].body,
              R"({"password":"pw","username":"user"})");
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0], (Json{{"value", R"({"username":"user","password":"pw"})"}}));

    // A refused login sends nothing on.
    topup.script(FakeTopup::Route::Token, {FakeTopup::json(401, "")});
    const Reply refused =
        invoke("topup_connect", Json{{"username", "other"}, {"password", "pw2"}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json(),
              (Json{{"kind", "rejected"}, {"message", "Поставщик не принял логин или пароль"}}));
    EXPECT_EQ(uploads().size(), 1u);

    const Json status = {{"connected", false}, {"orders", Json::array()}};
    server.script_command("topup.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("topup_forget"), status);
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(uploads()[1], (Json{{"value", nullptr}}));
    EXPECT_EQ(commands().back(), (Json{{"name", "topup.status"}, {"args", Json::object()}}));
}

TEST_F(TopupEndToEnd, ATestOrderGoesUpWithAFloatQuantity) {
    server.script_command("topup.test", {1, false, {{"orderId", "T1"}}, std::nullopt, false});
    EXPECT_EQ(invoke_ok("topup_test", {{"serviceId", 5}, {"quantity", 3}}),
              (Json{{"orderId", "T1"}}));
    const auto posted = server.bodies("POST", "/api/v1/cloud/command");
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().dump(),
              R"({"args":{"login":null,"quantity":3.0,"serviceId":5},"name":"topup.test"})");

    const Reply refused = invoke("topup_test", Json{{"serviceId", 12.5}, {"quantity", 3}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(commands().size(), posted.size());
}

TEST_F(TopupEndToEnd, TeamMemberMayReadButNotRefund) {
    constexpr const char* code = "ABCD-EFGH-JKMN-PQRS";
    server.set_team_owner(market.account().username, market.account().user_id);
    server.add_invite(code, "Помощник");
    server.set_relay([this](const fakes::Request&) {
        return fakes::Response::text(200, market.main_page_html(true), "text/html; charset=utf-8");
    });
    ASSERT_EQ(invoke("auth_logout").status, 200u);
    const Reply joined = invoke("auth_join", Json{{"code", code}}.dump());
    ASSERT_EQ(joined.status, 200u) << joined.body;

    const std::size_t sent = commands().size();
    const Reply refund = invoke("topup_refund", Json{{"orderId", "A1"}}.dump());
    EXPECT_EQ(refund.status, 400u);
    EXPECT_EQ(refund.json(),
              (Json{{"kind", "forbidden"}, {"message", "Это настраивает владелец аккаунта"}}));
    EXPECT_EQ(commands().size(), sent);

    const Json status = {{"connected", true}};
    server.script_command("topup.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("topup_status"), status);
    ASSERT_EQ(commands().size(), sent + 1);
    EXPECT_EQ(commands().back(), (Json{{"name", "topup.status"}, {"args", Json::object()}}));
}

}  // namespace
}  // namespace zl::app
