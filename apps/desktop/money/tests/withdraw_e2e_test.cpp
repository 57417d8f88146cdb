// A manual withdrawal end to end: the seller saves the payout details, sees the options
// with the balance learned from another seller's lot, prepares the withdrawal and sends
// it; the notice, the journal and the status follow, and a request that no longer matches
// the saved details goes nowhere.
#include <algorithm>
#include <future>

#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_trade.hpp"
#include "tools/fakes/market/pages_withdraw.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class WithdrawEndToEnd : public EndToEnd {
  protected:
    // The order matters: the event stream is opened before any command, so events raised by later
    // commands are received, and the proxy is saved before the sign-in. A failed assertion here
    // marks the test as failed and its body is not run.
    void SetUp() override {
        // Without a server status the interface is shown the program's own.
        server.set_overview(
            {{"enabled", true}, {"journal", Json::array()}, {"notices", Json::array()}});
        start_with_fakes();
        ASSERT_EQ(open_events(events, "/events?token=" + token_, origin_), 101u);
        ASSERT_EQ(
            invoke("egress_save",
                   Json{{"proxy", "socks5://127.0.0.1:" + std::to_string(socks.port())}}.dump())
                .status,
            200u);
        const Reply signed_in =
            invoke("auth_login_with_key", Json{{"key", market.account().golden_key}}.dump());
        ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    }

    // The current settings are read first and written back whole, so only the withdrawal fields
    // change. The reserve of 100 is held back from the amount that is prepared. A failed assertion
    // leaves only this helper and the test goes on.
    void save_wallet(const std::string& wallet) {
        Json settings = invoke_ok("settings_get");
        settings["withdraw"]["currency"] = "rub";
        settings["withdraw"]["channel"] = "fps";
        settings["withdraw"]["wallet"] = wallet;
        settings["withdraw"]["bank"] = "b1";
        settings["withdraw"]["reserve"] = 100;
        const Reply saved = invoke("settings_save", Json{{"settings", settings}}.dump());
        ASSERT_EQ(saved.status, 200u) << saved.body;
    }

    // The preview and the real send go to the same path, so both are returned, in the order they
    // were made. Callers tell them apart by the "preview" field. The forms come from the request
    // log, so clearing the log empties this list too.
    std::vector<fakes::FormPairs> withdraw_posts() const {
        std::vector<fakes::FormPairs> out;
        for (const auto& request : market.log()) {
            if (request.path == "/withdraw/withdraw")
                out.push_back(fakes::decode_form(request.body));
        }
        return out;
    }

    websocket::stream<tcp::socket> events{io_};
};

TEST_F(WithdrawEndToEnd, PreparedAndSentOnlyToTheSavedDetails) {
    save_wallet("+79990000000");

    const Json options = invoke_ok("withdraw_options");
    std::vector<std::string> accounts;
    for (const auto& account : options["accounts"]) accounts.push_back(account["id"]);
    EXPECT_EQ(accounts, (std::vector<std::string>{"rub", "usd", "eur"}));
    // The form says 1500.5; another seller's lot shows what is really available.
    EXPECT_EQ(options["accounts"][0]["available"], 1200.0);
    EXPECT_EQ(options["accounts"][0]["total"], 1500.5);
    EXPECT_EQ(options["accounts"][0]["channels"][1]["id"], "fps");
    EXPECT_EQ(options["accounts"][2]["available"], 25.5);
    EXPECT_EQ(options["banks"].size(), 2u);
    EXPECT_GT(market.count("/lots/offer"), 0u);

    const Json prepared = invoke_ok("withdraw_prepare");
    // The reserve stays behind: 1200 available less 100 is 1100. Starting from the total of 1500.5
    // would give 1400.5, more than can be withdrawn.
    EXPECT_EQ(prepared["request"]["amount"], 1100.0);
    EXPECT_EQ(prepared["request"]["bank"], "b1");
    // What arrives after a fee of 3 percent: 1100 less 33 is 1067.
    EXPECT_EQ(prepared["receive"], 1067.0);
    // Preparing only works out the request. Not even a preview is posted before the execution.
    EXPECT_TRUE(withdraw_posts().empty());

    const Json sent = invoke_ok("withdraw_execute", Json{{"request", prepared["request"]}});
    EXPECT_EQ(sent["amount"], "1100");
    EXPECT_EQ(sent["bank"], "Банк 1");
    const auto posts = withdraw_posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(fakes::form_field(posts[0], "preview"), "1");
    EXPECT_EQ(fakes::form_field(posts[1], "preview"), "");
    EXPECT_EQ(fakes::form_field(posts[1], "amount_int"), "1100");
    EXPECT_EQ(fakes::form_field(posts[1], "wallet_extra"), "b1");
    // The desk counts in hundredths: 1200 less 1100 leaves 100.00 available, and 1500.50 less 1100
    // leaves 400.50 in total.
    EXPECT_EQ(market.withdrawals().wallet("rub"), (fakes::WithdrawDesk::Wallet{10000, 40050}));

    // The event carries null and only says that something changed. The interface has to ask for
    // the status itself, as the call of automation_status below does.
    wait_event(events, "automation-status", [](const Json& payload) { return payload.is_null(); });
    const Json notices = invoke_ok("notices_list");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0]["title"], "Вывод отправлен");
    EXPECT_EQ(
        notices[0]["body"],
        "Выведено вручную 1\u00A0100\u00A0₽, к получению после комиссии 1\u00A0067\u00A0₽, на "
        "+79990000000 (Банк 1)");
    const Json status = invoke_ok("automation_status");
    // The status already shows the balance after the withdrawal, the same 100 and 400.5 that the
    // desk holds.
    EXPECT_EQ(status["withdraw"]["available"], 100.0);
    EXPECT_EQ(status["withdraw"]["total"], 400.5);
    EXPECT_EQ(status["withdraw"]["note"], "Вывод отправлен");

    // Another wallet saved: the prepared request goes nowhere.
    save_wallet("+79991111111");
    // With the log emptied here, finding it empty after the call proves that the refusal came
    // before any request, reads included.
    market.clear_log();
    const Reply refused = invoke("withdraw_execute", Json{{"request", prepared["request"]}}.dump());
    EXPECT_NE(refused.status, 200u);
    EXPECT_EQ(refused.json()["kind"], "invalid");
    EXPECT_EQ(refused.json()["message"], "Реквизиты изменились, подготовьте вывод заново");
    EXPECT_TRUE(market.log().empty());
}

// Less than a cent goes nowhere; two executions at once for the account send once, the
// second refused before any request of its own.
TEST_F(WithdrawEndToEnd, BelowACentAndTwoAtOnce) {
    save_wallet("+79990000000");
    Json request = invoke_ok("withdraw_prepare")["request"];
    market.clear_log();

    // The refusal uses the same text as an amount above the balance, so the message alone does not
    // tell the two cases apart.
    request["amount"] = 0.004;
    const Reply tiny = invoke("withdraw_execute", Json{{"request", request}}.dump());
    EXPECT_EQ(tiny.status, 400u);
    EXPECT_EQ(tiny.json()["kind"], "invalid");
    EXPECT_EQ(tiny.json()["message"], "Сумма больше доступного к выводу");
    EXPECT_TRUE(market.log().empty());

    request["amount"] = 100;
    const std::string body = Json{{"request", request}}.dump();
    // Each call runs on its own thread, so both can be in progress together. Either may win, which
    // is why the outcomes are sorted before they are compared.
    auto first = std::async(std::launch::async, [&] { return invoke("withdraw_execute", body); });
    auto second = std::async(std::launch::async, [&] { return invoke("withdraw_execute", body); });
    // Both answers are in, so every request either call made has reached the marketplace.
    const std::vector<Reply> replies{first.get(), second.get()};
    std::vector<std::string> outcomes;
    for (const auto& reply : replies) {
        outcomes.push_back(reply.status == 200 ? std::string("sent")
                                               : reply.json()["kind"].get<std::string>());
    }
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"conflict", "sent"}));
    const auto posts = withdraw_posts();
    ASSERT_EQ(posts.size(), 2u);  // one preview, one send
    EXPECT_EQ(fakes::form_field(posts[1], "preview"), "");
    EXPECT_EQ(market.withdrawals().sent().size(), 1u);

    // The turn is given back: the next execution goes.
    EXPECT_EQ(invoke("withdraw_execute", body).status, 200u);
    // Two sends in all: one from the pair above and one from the call just made. A turn that was
    // not given back would have refused that call as a conflict.
    EXPECT_EQ(market.withdrawals().sent().size(), 2u);
}

TEST_F(WithdrawEndToEnd, OptionsCarryTheFeeTextTheBoxShows) {
    // The quotation marks and the ruble sign have to come through the page and the JSON answer
    // unchanged.
    market.withdrawals().set_fee_text("card_rub", "7%, не менее 10 \"₽\"");
    const Json options = invoke_ok("withdraw_options");
    const Json& channels = options["accounts"][0]["channels"];
    EXPECT_EQ(channels[0]["id"], "card_rub");
    EXPECT_EQ(channels[0]["feeInfo"], "7%, не менее 10 \"₽\"");
    // The text belongs to its own channel: the neighbouring one keeps its fee of 0 percent.
    EXPECT_EQ(channels[1]["feeInfo"], "0%");
}

TEST_F(WithdrawEndToEnd, TwoFactorProtectionStopsAfterThePreview) {
    save_wallet("+79990000000");
    // Preparing still succeeds with the protection on. The request for a code is met only when the
    // execution posts its preview.
    market.withdrawals().set_twofactor(true);
    const Json prepared = invoke_ok("withdraw_prepare");
    const Reply stopped = invoke("withdraw_execute", Json{{"request", prepared["request"]}}.dump());
    EXPECT_NE(stopped.status, 200u);
    EXPECT_EQ(stopped.json()["kind"], "rejected");
    EXPECT_EQ(stopped.json()["message"],
              "Zuvelo просит код двухфакторной защиты, автоматический вывод невозможен");
    // The single post is the preview, so the execution ended before the real send. No notice is
    // left either, as nothing was withdrawn.
    EXPECT_EQ(withdraw_posts().size(), 1u);
    EXPECT_TRUE(market.withdrawals().sent().empty());
    EXPECT_EQ(invoke_ok("notices_list"), Json::array());
}

}  // namespace
}  // namespace zl::app
