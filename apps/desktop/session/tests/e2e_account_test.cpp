// Signing in end to end on the real program in browser mode: another account's files are
// set aside and the program starts again for the new account on the same port, and saved
// settings take their currency from the signed-in account's card.
#include "autopilot/settings.hpp"
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "desktop/settings/settings.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class AccountEndToEnd : public EndToEnd {
  protected:
    std::string socks_proxy() const { return "socks5://127.0.0.1:" + std::to_string(socks.port()); }
};

TEST_F(AccountEndToEnd, AnotherAccountsSignInSetsItsFilesAsideAndRestartsOnTheSamePort) {
    // The data folder of account 555, with the incoming account's files kept from before.
    const std::uint64_t incoming = market.account().user_id;
    const auto kept = data() / "accounts" / std::to_string(incoming);
    testing::write_file(data() / "owner.json", R"({"id":555})");
    testing::write_file(data() / "settings.json",
                        autopilot::write_settings_pretty(autopilot::default_settings()));
    testing::write_file(data() / "lots.json", R"({"sections":[555]})");
    auto incoming_settings = autopilot::default_settings();
    incoming_settings.orders.ticket_hours = 72;
    testing::write_file(kept / "settings.json",
                        autopilot::write_settings_pretty(incoming_settings));
    testing::write_file(kept / "lots.json", R"({"sections":[7]})");
    start_with_fakes();
    const std::uint16_t first_port = port_;
    const std::string first_token = token_;
    EXPECT_EQ(invoke_ok("settings_get")["orders"]["ticketHours"], 24);

    ASSERT_EQ(invoke("egress_save", Json{{"proxy", socks_proxy()}}.dump()).status, 200u);
    send_only("auth_login_with_key", Json{{"key", market.account().golden_key}}.dump());

    // The program runs again, on the same port, with a new token.
    read_ready_line();
    EXPECT_EQ(port_, first_port);
    EXPECT_NE(token_, first_token);
    EXPECT_EQ(testing::read_file(data() / "accounts" / "555" / "lots.json"),
              R"({"sections":[555]})");
    EXPECT_EQ(testing::read_file(data() / "lots.json"), R"({"sections":[7]})");
    EXPECT_EQ(testing::read_file(data() / "owner.json").find("555"), std::string::npos);
    EXPECT_EQ(invoke_ok("settings_get")["orders"]["ticketHours"], 72)
        << "its settings are in force";
    EXPECT_EQ(launcher_->terminate(), 0);
}

// With "owner.json" damaged nobody can tell whose files the folder holds: none of them reach
// the account signing in, they wait under "accounts/unknown", and its feed says so once.
TEST_F(AccountEndToEnd, ADamagedOwnerFileHandsNothingToTheAccountSigningIn) {
    testing::write_file(data() / "owner.json", R"({"id":555)");
    auto previous = autopilot::default_settings();
    previous.orders.ticket_hours = 72;
    testing::write_file(data() / "settings.json", autopilot::write_settings_pretty(previous));
    testing::write_file(data() / "lots.json", R"({"sections":[555]})");
    start_with_fakes();
    EXPECT_EQ(invoke_ok("settings_get")["orders"]["ticketHours"], 72);

    ASSERT_EQ(invoke("egress_save", Json{{"proxy", socks_proxy()}}.dump()).status, 200u);
    send_only("auth_login_with_key", Json{{"key", market.account().golden_key}}.dump());
    read_ready_line();

    EXPECT_EQ(invoke_ok("settings_get")["orders"]["ticketHours"], 24) << "the defaults";
    EXPECT_FALSE(std::filesystem::exists(data() / "lots.json"));
    const auto aside = data() / "accounts" / "unknown";
    EXPECT_EQ(testing::read_file(aside / "lots.json"), R"({"sections":[555]})");
    EXPECT_EQ(testing::read_file(aside / "settings.json"),
              autopilot::write_settings_pretty(previous));
    EXPECT_EQ(testing::read_file(aside / "owner.json.bad"), R"({"id":555)");
    const Json notices = invoke_ok("notices_list");
    ASSERT_EQ(notices.size(), 1u) << notices.dump();
    EXPECT_EQ(notices[0]["kind"], "problem");
    EXPECT_NE(notices[0]["body"].get<std::string>().find("accounts/unknown"), std::string::npos);
    EXPECT_EQ(launcher_->terminate(), 0);
}

TEST_F(AccountEndToEnd, SavedAmountsTakeTheCurrencyOfTheSignedInAccountsCard) {
    start_with_fakes();
    ASSERT_EQ(invoke("egress_save", Json{{"proxy", socks_proxy()}}.dump()).status, 200u);
    const Reply signed_in =
        invoke("auth_login_with_key", Json{{"key", market.account().golden_key}}.dump());
    ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    const std::string card_currency = signed_in.json()["currency"];
    ASSERT_FALSE(card_currency.empty());

    Json tree = invoke_ok("settings_get");
    tree["checker"]["rules"] = Json::array(
        {Json{{"name", "Дешёвые"}, {"id", 1}, {"nodeId", 5}, {"minPrice", 10}, {"maxPrice", 100}}});
    tree["checker"]["currency"] = "";
    const Json saved = invoke_ok("settings_save", {{"settings", tree}});
    EXPECT_EQ(saved["checker"]["currency"], card_currency);
    EXPECT_EQ(invoke_ok("settings_get")["checker"]["currency"], card_currency);
}

}  // namespace
}  // namespace zl::app
