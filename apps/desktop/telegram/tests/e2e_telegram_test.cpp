// The Telegram delivery commands end to end: the program in browser mode, signed in,
// forwards the Telegram and gifts operations to the fake server, and the API key command
// stores the key, loads the order book left by an earlier run and hands the secrets on.
#include <fstream>
#include <sstream>

#include "desktop/suppliers/tests/e2e_member.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// A delivery that was being paid when the program closed.
const char* const interrupted_book =
    R"([{"orderId":"A1","buyer":"Вася","buyerId":7,"title":"100 звёзд",)"
    R"("product":{"kind":"stars","quantity":100},"status":"delivering","test":false,)"
    R"("createdAt":1,"updatedAt":2,"seen":0}])";

class TelegramEndToEnd : public SupplierEndToEnd {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(data());
        std::ofstream(data() / "telegram-orders.json", std::ios::binary) << interrupted_book;
        start_with_fakes();
        sign_in_through_proxy();
    }

    std::string book() const {
        std::ifstream in(data() / "telegram-orders.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The text of the last remote command posted; the sync rounds' requests come between.
    std::string last_command_text() {
        const auto log = server.http().log();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->method == "POST" && it->path == "/api/v1/cloud/command") return it->body;
        }
        return {};
    }
    std::vector<Json> uploads() const { return server.bodies("POST", "/api/v1/cloud/telegram"); }
    std::size_t telegram_notices() {
        std::size_t n = 0;
        for (const Json& notice : invoke_ok("notices_list")) {
            n += notice["title"] == "Проверьте выдачу Telegram";
        }
        return n;
    }

    websocket::stream<tcp::socket> events_{io_};
};

TEST_F(TelegramEndToEnd, OperationsGoUpAsRemoteCommands) {
    const Json prices = {{"stars", 1.5}};
    server.script_command("telegram.prices", {0, false, prices, std::nullopt, false});
    EXPECT_EQ(invoke_ok("telegram_prices"), prices);
    EXPECT_EQ(commands().back(), (Json{{"name", "telegram.prices"}, {"args", Json::object()}}));
    // Nothing scripted: the finished answer has no result.
    EXPECT_EQ(invoke_ok("telegram_status"), Json(nullptr));
    EXPECT_EQ(commands().back(), (Json{{"name", "telegram.status"}, {"args", Json::object()}}));

    const Reply tested =
        invoke("telegram_test", R"({"product":{"quantity":100,"kind":"stars"},"username":"u"})");
    EXPECT_EQ(tested.status, 200u) << tested.body;
    EXPECT_EQ(last_command_text(),
              R"({"name":"telegram.test","args":{"product":{"kind":"stars","quantity":100},)"
              R"("username":"u"}})");

    const std::size_t sent = commands().size();
    const Reply refused =
        invoke("telegram_test", R"({"product":{"quantity":100,"kind":"Stars"},"username":"u"})");
    EXPECT_EQ(refused.status, 400u);
    EXPECT_NE(refused.body.find("invalid args `product` for command `telegram_test`"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(commands().size(), sent);
}

TEST_F(TelegramEndToEnd, GiftsCallPassesTheListedActionsOnly) {
    EXPECT_EQ(invoke("gifts_call", R"({"name":"gifts.status"})").status, 200u);
    EXPECT_EQ(last_command_text(), R"({"name":"gifts.status","args":{}})");
    const std::size_t sent = commands().size();
    for (const char* name : {"Gifts.status", "telegram.status"}) {
        const Reply refused = invoke("gifts_call", Json{{"name", name}}.dump());
        EXPECT_EQ(refused.status, 400u);
        EXPECT_EQ(refused.json(),
                  (Json{{"kind", "invalid"}, {"message", "Неизвестная команда подарков"}}));
    }
    EXPECT_EQ(commands().size(), sent);
}

TEST_F(TelegramEndToEnd, TheApiKeyIsStoredAndTheInterruptedDeliveryAnnounced) {
    ASSERT_EQ(open_events(events_, "/events?token=" + token_, origin_), 101u);
    const Json status = {{"fragment", false}, {"wallet", nullptr}};
    server.script_command("telegram.status", {0, false, status, std::nullopt, false});

    EXPECT_EQ(invoke_ok("telegram_api_key", {{"key", " k1 "}}), status);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0],
              (Json{{"value", R"({"mnemonic":null,"cookies":null,"api_key":"k1","agent":null})"}}));
    EXPECT_EQ(commands().back(), (Json{{"name", "telegram.status"}, {"args", Json::object()}}));
    EXPECT_NE(book().find(R"("status":"unconfirmed")"), std::string::npos) << book();
    const Json added = wait_event(events_, "notice-added", [](const Json& notice) {
        return notice["title"] == "Проверьте выдачу Telegram";
    });
    EXPECT_EQ(added["kind"], "problem");
    EXPECT_EQ(added["link"], "orders/A1/");
    EXPECT_EQ(telegram_notices(), 1u);

    // The book is loaded once per run: a second call announces nothing more.
    EXPECT_EQ(invoke_ok("telegram_api_key", {{"key", ""}}), status);
    EXPECT_EQ(uploads().back(), (Json{{"value", nullptr}}));
    EXPECT_EQ(telegram_notices(), 1u);
}

TEST_F(TelegramEndToEnd, ATeamMemberCannotSetTheKey) {
    join_as_team_member();
    if (HasFatalFailure()) return;
    const Reply refused = invoke("telegram_api_key", R"({"key":"k1"})");
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json(),
              (Json{{"kind", "forbidden"}, {"message", "Это настраивает владелец аккаунта"}}));
    EXPECT_TRUE(uploads().empty());
    // Nothing after the owner check ran: the book was not even loaded.
    EXPECT_EQ(book(), interrupted_book);
    EXPECT_EQ(telegram_notices(), 0u);
}

}  // namespace
}  // namespace zl::app
