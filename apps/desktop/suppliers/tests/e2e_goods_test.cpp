// The goods supplier end to end: the program in browser mode, signed in, checks a key at the
// fake supplier, hands it to the fake server, forgets it again and forwards the goods
// operations as remote commands.
#include "desktop/suppliers/tests/e2e_member.hpp"
#include "tools/fakes/goods/fake_goods.hpp"

namespace zl::app {
namespace {

using namespace browser_test;
using fakes::FakeGoods;

// Points the program at a fake goods supplier and signs in before each test, so the tests start
// from the owner's session.
class GoodsEndToEnd : public SupplierEndToEnd {
  protected:
    // The supplier's address has to be in the environment when the program starts, because the
    // endpoints are read once and then kept.
    void SetUp() override {
        start_with_fakes({{"ZUVELO_GOODS_URL", goods.api_url()}});
        sign_in_through_proxy();
    }

    // The bodies of the key uploads the fake server has received, oldest first; a stored key and a
    // forgotten one each add an entry.
    std::vector<nlohmann::json> uploads() const {
        return server.bodies("POST", "/api/v1/cloud/fox");
    }

    FakeGoods goods;
};

TEST_F(GoodsEndToEnd, KeyCheckedRefusedAndForgotten) {
    // Blanks and a line break around the key imitate a careless paste. The supplier's header and
    // the uploaded text must both show the trimmed key.
    const Reply connected = invoke("fox_connect", Json{{"key", "  fk-e2e \n"}}.dump());
    ASSERT_EQ(connected.status, 200u) << connected.body;
    EXPECT_EQ(connected.body, "123.45");
    EXPECT_EQ(goods.authorizations(), std::vector<std::string>{"Bearer fk-e2e"});
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0], (Json{{"value", R"({"key":"fk-e2e"})"}}));

    // Refusals send nothing on.
    const struct {
        fakes::Response answer;
        const char* message;
    } refusals[] = {
        {FakeGoods::json(402, R"({"error":{"code":"insufficient_balance","message":"top up"}})"),
         "На балансе поставщика не хватает денег"},
        {FakeGoods::json(401, ""), "Поставщик не принял ключ. Проверьте ключ в боте"},
    };
    // The upload count stays at 1 from the first connect. The supplier's own "top up" text must
    // not show, since a 402 with this code has a fixed message.
    for (const auto& r : refusals) {
        goods.script({r.answer});
        const Reply refused = invoke("fox_connect", Json{{"key", "other"}}.dump());
        EXPECT_EQ(refused.status, 400u);
        EXPECT_EQ(refused.json(), (Json{{"kind", "rejected"}, {"message", r.message}}));
        EXPECT_EQ(uploads().size(), 1u);
    }

    const Json status = {{"connected", false}, {"orders", Json::array()}};
    // Scripted before the call, because forgetting ends by asking the server for this status and
    // returns its answer.
    server.script_command("fox.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("fox_forget"), status);
    ASSERT_EQ(uploads().size(), 2u);
    // A null value is how the server learns that the key is gone.
    EXPECT_EQ(uploads()[1], (Json{{"value", nullptr}}));
    EXPECT_EQ(commands().back(), (Json{{"name", "fox.status"}, {"args", Json::object()}}));
}

TEST_F(GoodsEndToEnd, ATestOrderAndATeamMembersLimits) {
    server.script_command("fox.test", {1, false, {{"orderId", "F1"}}, std::nullopt, false});
    // Zero is a valid product id and must not be taken for a missing one, while the text "12"
    // below is refused.
    EXPECT_EQ(invoke_ok("fox_test", {{"productId", 0}}), (Json{{"orderId", "F1"}}));
    EXPECT_EQ(commands().back().dump(), R"({"args":{"productId":0},"name":"fox.test"})");
    const Reply mistyped = invoke("fox_test", Json{{"productId", "12"}}.dump());
    EXPECT_EQ(mistyped.status, 400u);

    join_as_team_member();
    // A failed ASSERT in the helper leaves only the helper, so the test has to stop itself here.
    if (HasFatalFailure()) return;

    const std::size_t sent = commands().size();
    const Reply refund = invoke("fox_refund", Json{{"orderId", "A1"}}.dump());
    EXPECT_EQ(refund.status, 400u);
    EXPECT_EQ(refund.json(),
              (Json{{"kind", "forbidden"}, {"message", "Это настраивает владелец аккаунта"}}));
    // The refusal is made inside the program, so the server's command log has not grown.
    EXPECT_EQ(commands().size(), sent);

    const Json status = {{"connected", true}};
    server.script_command("fox.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("fox_status"), status);
    // Reading the status stays open to a team member, and exactly one command goes out for it.
    ASSERT_EQ(commands().size(), sent + 1);
    EXPECT_EQ(commands().back(), (Json{{"name", "fox.status"}, {"args", Json::object()}}));
}

}  // namespace
}  // namespace zl::app
