// The rental commands end to end: the program in browser mode, signed in, proves a
// supplier key at the fake supplier, hands it to the fake server, forgets it again and
// forwards the rental operations as remote commands.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/rental/fake_rental.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class RentEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        start_with_fakes({{"ZUVELO_RENT_URL", rental.base_url()}});
        sign_in_through_proxy();
    }

    std::vector<nlohmann::json> uploads() const {
        return server.bodies("POST", "/api/v1/cloud/rent");
    }

    fakes::FakeRental rental;
};

TEST_F(RentEndToEnd, KeySavedRefusedAndForgotten) {
    const Reply saved = invoke("rent_key_save", Json{{"key", "  KEY-e2e  \n"}}.dump());
    EXPECT_EQ(saved.status, 200u);
    EXPECT_EQ(saved.body, R"({"balanceUsd":12.5,"balanceRub":1100.0,"username":"renter"})");
    EXPECT_EQ(rental.keys(), std::vector<std::string>{"KEY-e2e"});
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", R"({"api_key":"KEY-e2e"})"}}));

    // A refused key sends nothing on and never shows up in the answer.
    rental.script({{401, "", std::nullopt}});
    const Reply refused = invoke("rent_key_save", Json{{"key", "OTHER"}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json(),
              (Json{{"kind", "invalid"}, {"message", "DORade не принял API-ключ"}}));
    EXPECT_EQ(uploads().size(), 1u);

    const Json status = {{"key", false}, {"jobs", Json::array()}, {"paused", Json::array()}};
    server.script_command("rent.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("rent_key_forget"), status);
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(uploads()[1], (nlohmann::json{{"value", nullptr}}));
}

// A supplier that echoes the key, after padding that pushes it past the message's cut or
// HTML-escaped, gets none of it into the answer.
TEST_F(RentEndToEnd, AnEchoedKeyNeverReachesTheAnswer) {
    const std::string key = "Rk<&>\"" + std::string(120, 'q') + "Z9";
    const std::string escaped = "Rk&lt;&amp;&gt;&quot;" + std::string(120, 'q') + "Z9";
    const std::string pad(200, '.');
    for (const std::string& message : {pad + key, pad + escaped, escaped + " " + key}) {
        SCOPED_TRACE(message.substr(pad.size() - 1, 30));
        const std::string body =
            nlohmann::json{{"error", "bad_request"}, {"message", message}}.dump();
        rental.script({{400, body, std::nullopt}});
        const Reply refused = invoke("rent_key_save", Json{{"key", key}}.dump());
        EXPECT_EQ(refused.status, 400u);
        const std::string text = refused.json()["message"].get<std::string>();
        EXPECT_TRUE(text.starts_with("DORade: ")) << text;
        EXPECT_NE(text.find("***"), std::string::npos) << text;
        for (const std::string_view piece : {"Rk", "qqqq", "Z9", "&lt;", "&amp;"}) {
            EXPECT_EQ(text.find(piece), std::string::npos) << piece << " in " << text;
        }
    }
    // The supplier did see the key: the echo was real.
    ASSERT_FALSE(rental.keys().empty());
    EXPECT_EQ(rental.keys().back(), key);
}

TEST_F(RentEndToEnd, RentalOperationsGoToTheServer) {
    server.script_command("rent.extend", {3, false, {{"extended", 24}}, std::nullopt, false});
    const std::size_t polls = server.count("GET", "/api/v1/cloud/command");
    EXPECT_EQ(invoke_ok("rent_extend", {{"orderId", "A1"}, {"hours", 24}}),
              (Json{{"extended", 24}}));
    auto sent = server.bodies("POST", "/api/v1/cloud/command");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (nlohmann::json{{"name", "rent.extend"},
                                           {"args", {{"orderId", "A1"}, {"hours", 24}}}}));
    EXPECT_EQ(server.count("GET", "/api/v1/cloud/command") - polls, 3u);

    EXPECT_EQ(invoke_ok("books_view"), Json(nullptr));
    sent = server.bodies("POST", "/api/v1/cloud/command");
    EXPECT_EQ(sent.back(), (nlohmann::json{{"name", "books.view"},
                                           {"args", {{"from", nullptr}, {"force", nullptr}}}}));

    // A mistyped argument is the bridge's refusal; nothing goes up.
    const Reply refused = invoke("rent_extend", Json{{"orderId", "A1"}, {"hours", -1}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(server.bodies("POST", "/api/v1/cloud/command").size(), sent.size());
}

}  // namespace
}  // namespace zl::app
