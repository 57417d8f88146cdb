// Requests that create, spend or deliver reach their peer once. Each peer here reads the
// request on a connection kept from an earlier one and closes it without answering: the
// program must not send it again by itself, and the command answers the failure.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/form_fields.hpp"
#include "tools/fakes/market/pages_lots.hpp"
#include "tools/fakes/market/pages_withdraw.hpp"
#include "tools/fakes/topup/fake_topup.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

fakes::Response unanswered() {
    fakes::Response dropped;
    dropped.drop = true;
    return dropped;
}

class SendOnceEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        lots_.put_section({12, "Аккаунты", 101, {{100, "Лот 100", 10}}});
        server.set_overview(
            {{"enabled", true}, {"journal", Json::array()}, {"notices", Json::array()}});
        start_with_fakes();
        sign_in_through_proxy();
    }

    std::size_t posts_to(std::string_view path) const {
        std::size_t n = 0;
        for (const auto& request : market.log())
            n += request.method == "POST" && request.path == path;
        return n;
    }

    // The command failed with its own words for a request that got no answer.
    static void expect_no_answer(const Reply& reply, std::string_view kind = "network") {
        EXPECT_NE(reply.status, 200u) << reply.body;
        if (reply.status == 200) return;
        EXPECT_EQ(reply.json()["kind"], kind) << reply.body;
    }

    fakes::FakeLotStore lots_{market};
};

TEST_F(SendOnceEndToEnd, ANewLotIsPostedOnce) {
    invoke_ok("lots_list");
    // The editor's page keeps the connection the save then goes out on.
    Json blank = invoke_ok("lots_editor", {{"nodeId", 12}});
    ASSERT_EQ(blank["offerId"], 0);
    for (auto& pair : blank["values"]) {
        if (pair[0] == "price") pair[1] = "7";
        if (pair[0] == "fields[summary][ru]") pair[1] = "Новый";
    }
    market.clear_log();
    market.fail_next(unanswered(), 1, "/lots/offerSave");
    expect_no_answer(invoke("lots_save", Json{{"values", blank["values"]}}.dump()));
    EXPECT_EQ(posts_to("/lots/offerSave"), 1u);
    EXPECT_EQ(lots_.saved_forms().size(), 0u) << "a second copy created the lot";
}

TEST_F(SendOnceEndToEnd, AWithdrawalIsSentOnce) {
    Json settings = invoke_ok("settings_get");
    settings["withdraw"]["currency"] = "rub";
    settings["withdraw"]["channel"] = "fps";
    settings["withdraw"]["wallet"] = "+79990000000";
    settings["withdraw"]["bank"] = "b1";
    settings["withdraw"]["reserve"] = 100;
    ASSERT_EQ(invoke("settings_save", Json{{"settings", settings}}.dump()).status, 200u);
    const Json request = invoke_ok("withdraw_prepare")["request"];
    market.clear_log();
    // The preview is answered; the send itself is read and left unanswered.
    market.fail_next_where(unanswered(), [](const fakes::Request& r) {
        return r.path == "/withdraw/withdraw" &&
               fakes::form_field(fakes::decode_form(r.body), "preview").value_or("") != "1";
    });
    expect_no_answer(invoke("withdraw_execute", Json{{"request", request}}.dump()));
    EXPECT_EQ(posts_to("/withdraw/withdraw"), 2u);  // the preview and one send
    EXPECT_TRUE(market.withdrawals().sent().empty()) << "a second copy sent the money";
}

TEST_F(SendOnceEndToEnd, ARemoteCommandIsPostedOnce) {
    // One command answered first: the connection stays for the next.
    EXPECT_EQ(invoke_ok("books_view"), Json(nullptr));
    server.drop_command_posts(1);
    expect_no_answer(invoke("rent_extend", Json{{"orderId", "A1"}, {"hours", 24}}.dump()));
    std::size_t extends = 0;
    for (const auto& body : server.bodies("POST", "/api/v1/cloud/command")) {
        extends += body["name"] == "rent.extend";
    }
    EXPECT_EQ(extends, 1u);
}

TEST_F(SendOnceEndToEnd, ASupplierBalanceCheckIsPostedOnce) {
    // The log-in is answered and keeps its connection; the balance check on it is read and
    // left unanswered. A copy sent again would be answered and connect the supplier.
    fakes::FakeTopup topup;
    launcher_.reset();
    start_with_fakes({{"ZUVELO_TOPUP_URL", topup.base_url()}});
    sign_in_through_proxy();
    topup.script(fakes::FakeTopup::Route::Balance,
                 {unanswered(), fakes::FakeTopup::json(200, "1500.5")});
    const Reply reply =
        invoke("topup_connect", Json{{"username", "user"}, {"password", "pw"}}.dump());
    expect_no_answer(reply, "rejected");
    if (reply.status != 200) {
        EXPECT_EQ(reply.json()["message"], "Поставщик не ответил на запрос");
    }
    EXPECT_EQ(topup.requests(fakes::FakeTopup::Route::Token).size(), 1u);
    EXPECT_EQ(topup.requests(fakes::FakeTopup::Route::Balance).size(), 1u);
    EXPECT_TRUE(server.bodies("POST", "/api/v1/cloud/topup").empty()) << "the login went up";
}

}  // namespace
}  // namespace zl::app
