// The TON wallet end to end: the real program connects a wallet by its phrase, shows its
// balances, follows the money to another wallet of the phrase and disconnects it, reaching
// toncenter only through the seller's Telegram proxy (a SOCKS5 fake mapping "toncenter.com"
// to the toncenter fake). The phrase may reach the program's server and nothing else.
#include <mutex>
#include <thread>

#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "egress/tg_check.hpp"
#include "egress/tg_proxy.hpp"
#include "ton/tests/hex.hpp"
#include "ton/tests/ton_fixture.hpp"
#include "tools/fakes/toncenter/fake_toncenter.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

constexpr const char* ton_w5 = ton::testing::tenant_ton_w5;
constexpr const char* ton_v4 = ton::testing::tenant_ton_v4;
constexpr const char* multi_w5 = ton::testing::tenant_multi_w5;
constexpr const char* multi_v4 = ton::testing::tenant_multi_v4;
constexpr std::string_view phrase = ton::testing::tenant_phrase;
constexpr const char* pasted =
    "1. TENANT 2. ALSO 3. MIDDLE 4. GRIT\n5. RAISE 6. AXIS 7. SMALL 8. RAIL\n9. AVOCADO 10. DOSE "
    "11. POPULAR 12. PLUNGE\n13. THROW 14. SLEEP 15. WOOL 16. RIGHT\n17. DRIFT 18. AFFORD 19. "
    "NUMBER 20. MUSIC\n21. CRUCIAL 22. PREPARE 23. TENNIS 24. KISS";
constexpr const char* secrets_path = "/api/v1/cloud/telegram";

class WalletEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        fragment.route("GET", "/", fakes::Response::text(200, "fragment home"));
        // The account's proxy doubles as the Telegram proxy: it reaches Fragment, the data
        // centre and toncenter.
        socks.forward("fragment.com", 443, fragment.port());
        socks.forward(std::string(egress::telegram_dc_address), egress::telegram_dc_port,
                      telegram_dc.port());
        socks.forward("toncenter.com", 443, ton.port());
        ton.on_request([this](const fakes::TonRequest&) {
            std::lock_guard lock(mutex_);
            times_.push_back(std::chrono::steady_clock::now());
        });
        start_with_fakes();
        websocket::stream<tcp::socket> ws(io_);
        ASSERT_EQ(open_events(ws, "/events?token=" + token_, origin_), 101u);
        events_.emplace(std::move(ws));
    }

    std::vector<std::string> asked(std::string_view route) const {
        std::vector<std::string> out;
        for (const auto& request : ton.requests()) {
            if (request.route == route) out.push_back(request.address);
        }
        return out;
    }
    std::vector<std::chrono::steady_clock::time_point> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::string journal() { return invoke("automation_journal").body; }
    Json settings_file() { return Json::parse(testing::read_file(data() / "settings.json")); }

    fakes::FakeToncenter ton;
    fakes::HttpServer fragment{fakes::ServerOptions{true, {"fragment.com"}}};
    fakes::HttpServer telegram_dc;
    std::optional<EventRecorder> events_;
    std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

TEST_F(WalletEndToEnd, ConnectShowFollowTheMoneyAndForget) {
    sign_in_through_proxy();

    // No Telegram proxy yet: refused before toncenter is asked, nothing kept.
    const Reply no_proxy = invoke("telegram_wallet_save", Json{{"mnemonic", pasted}}.dump());
    EXPECT_NE(no_proxy.status, 200u);
    EXPECT_EQ(no_proxy.json()["kind"], "proxy") << no_proxy.body;
    EXPECT_EQ(no_proxy.json()["message"], std::string(egress::tg_proxy_missing_text));
    EXPECT_TRUE(ton.requests().empty());
    EXPECT_TRUE(server.bodies("POST", secrets_path).empty());

    invoke_ok("tgproxy_from_zuvelo");

    // The money lies on the TON phrase's v4R2 wallet.
    ton.account(ton_v4, {"3000000000", "uninitialized"});
    const Json saved = invoke_ok("telegram_wallet_save", {{"mnemonic", pasted}});
    EXPECT_EQ(saved, Json::parse(std::string(R"({"address":")") + ton_v4 +
                                 R"(","version":"v4r2","scheme":"ton","balance":3.0,)"
                                 R"("usdt":null,"active":false})"));
    EXPECT_EQ(asked("address"), (std::vector<std::string>{ton_w5, ton_v4, multi_w5, multi_v4}));
    const auto at = times();
    ASSERT_EQ(at.size(), 4u);
    for (std::size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], std::chrono::milliseconds(1100)) << i;
    }
    EXPECT_EQ(settings_file()["telegram"]["version"], "v4r2");
    EXPECT_EQ(settings_file()["telegram"]["scheme"], "ton");
    ASSERT_TRUE(eventually([&] { return !events_->named("settings-updated").empty(); }));
    EXPECT_EQ(events_->named("settings-updated").back()["telegram"]["version"], "v4r2");
    EXPECT_NE(journal().find("Подключён TON-кошелёк " + std::string(ton_v4) + " (v4R2, фраза TON)"),
              std::string::npos);
    const auto uploads = server.bodies("POST", secrets_path);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(Json::parse(uploads[0]["value"].get<std::string>())["mnemonic"], std::string(phrase));

    // Balances, with a stored toncenter key.
    invoke_ok("telegram_api_key", {{"key", " K1 "}});
    ton.jetton(ton_v4, {fakes::JettonAnswer::Kind::Wallet, "2500000"});
    const std::size_t before = ton.requests().size();
    const Json shown = invoke_ok("telegram_balance");
    EXPECT_EQ(shown["address"], ton_v4);
    EXPECT_EQ(shown["balance"], 3.0);
    EXPECT_EQ(shown["usdt"], 2.5);
    ASSERT_EQ(ton.requests().size(), before + 2);
    for (std::size_t i = before; i < ton.requests().size(); ++i) {
        EXPECT_EQ(ton.requests()[i].api_key, "K1");
    }

    // The money moved to the multi-currency W5 wallet.
    ton.account(ton_v4, {"0", "uninitialized"});
    ton.account(multi_w5, {"4000000000", "active"});
    const std::size_t updates = events_->named("settings-updated").size();
    const Json moved = invoke_ok("telegram_balance");
    EXPECT_EQ(moved["address"], multi_w5);
    EXPECT_EQ(moved["version"], "v5r1");
    EXPECT_EQ(moved["scheme"], "multichain");
    EXPECT_EQ(moved["balance"], 4.0);
    EXPECT_NE(journal().find("Деньги лежат на другом адресе этой же фразы, переключился на " +
                             std::string(multi_w5) + " (W5)"),
              std::string::npos);
    ASSERT_TRUE(eventually([&] { return events_->named("settings-updated").size() > updates; }));
    EXPECT_EQ(events_->named("settings-updated").back()["telegram"]["scheme"], "multichain");
    EXPECT_EQ(settings_file()["telegram"]["version"], "v5r1");

    // Forget: the phrase leaves the secrets, the delivery is off, the server's status answers.
    fakes::CommandScript status;
    status.result = {{"wallet", nullptr}};
    server.script_command("telegram.status", status);
    EXPECT_EQ(invoke_ok("telegram_wallet_forget"), (Json{{"wallet", nullptr}}));
    const auto last = server.bodies("POST", secrets_path).back();
    ASSERT_TRUE(last["value"].is_string()) << last.dump();
    EXPECT_EQ(Json::parse(last["value"].get<std::string>())["mnemonic"], nullptr);
    EXPECT_EQ(Json::parse(last["value"].get<std::string>())["api_key"], "K1");
    EXPECT_EQ(settings_file()["telegram"]["enabled"], false);
    EXPECT_NE(journal().find("TON-кошелёк отключён"), std::string::npos);
    EXPECT_EQ(invoke("telegram_balance").json()["message"], "Кошелёк не подключён");

    // The phrase went to the program's server only.
    std::vector<std::pair<std::string, std::string>> places = {
        {"journal", journal()}, {"notices", invoke("notices_list").body}};
    ASSERT_EQ(launcher_->terminate(), 0);
    places.emplace_back("events", events_->frames());
    places.emplace_back("output", launcher_->remaining_output());
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (entry.is_regular_file()) {
            places.emplace_back("file " + fs::relative(entry.path(), dir_.path()).string(),
                                testing::read_file(entry.path()));
        }
    }
    for (const auto& [where, text] : places) {
        for (const std::string_view piece : {"tenant also middle", "TENANT", "crucial prepare"}) {
            EXPECT_EQ(text.find(piece), std::string::npos) << "the phrase in " << where;
        }
    }
    for (const auto& request : market.log()) {
        EXPECT_EQ(request.body.find("tenant also"), std::string::npos) << "the marketplace";
    }
}

// toncenter answers no lookup: the connect is refused with the service's own error and the
// stored choice stays as it was.
TEST_F(WalletEndToEnd, ConnectWithoutAnyAnsweredLookupKeepsEverything) {
    sign_in_through_proxy();
    invoke_ok("tgproxy_from_zuvelo");
    const auto settings_text = [this] {
        const auto file = data() / "settings.json";
        return std::filesystem::exists(file) ? testing::read_file(file) : std::string();
    };
    const std::string before = settings_text();
    for (const char* address : {ton_w5, ton_v4, multi_w5, multi_v4}) {
        ton.address_answers(address, {fakes::FakeToncenter::json(
                                         200, R"({"ok":false,"error":"LITE_SERVER_UNKNOWN"})")});
    }
    const Reply refused = invoke("telegram_wallet_save", Json{{"mnemonic", pasted}}.dump());
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_EQ(refused.json(),
              (Json{{"kind", "rejected"}, {"message", "сеть TON: LITE_SERVER_UNKNOWN"}}));
    EXPECT_EQ(asked("address"), (std::vector<std::string>{ton_w5, ton_v4, multi_w5, multi_v4}));
    EXPECT_EQ(settings_text(), before);
    EXPECT_TRUE(server.bodies("POST", secrets_path).empty());
    EXPECT_EQ(journal().find("Подключён TON-кошелёк"), std::string::npos);
    EXPECT_TRUE(events_->named("settings-updated").empty());
}

// The page saves a copy of the settings taken before the wallet connected: the wallet's
// version and scheme stay as the wallet command set them, the seller's change goes through,
// and the balance is still read from the connected wallet.
TEST_F(WalletEndToEnd, AnOlderSettingsCopyKeepsTheWalletsChoice) {
    sign_in_through_proxy();
    invoke_ok("tgproxy_from_zuvelo");
    Json older = invoke_ok("settings_get");
    ASSERT_EQ(older["telegram"]["scheme"], "ton");

    ton.account(multi_v4, {"4000000000", "active"});
    const Json saved = invoke_ok("telegram_wallet_save", {{"mnemonic", pasted}});
    ASSERT_EQ(saved["address"], multi_v4) << saved.dump();
    ASSERT_EQ(saved["scheme"], "multichain");

    older["telegram"]["orderLimit"] = 45.0;
    const Json stored = invoke_ok("settings_save", {{"settings", older}});
    EXPECT_EQ(stored["telegram"]["scheme"], "multichain");
    EXPECT_EQ(stored["telegram"]["version"], "v4r2");
    EXPECT_EQ(stored["telegram"]["orderLimit"], 45.0);
    EXPECT_EQ(settings_file()["telegram"]["scheme"], "multichain");
    EXPECT_EQ(settings_file()["telegram"]["version"], "v4r2");

    const std::size_t before = ton.requests().size();
    const Json shown = invoke_ok("telegram_balance");
    EXPECT_EQ(shown["address"], multi_v4);
    EXPECT_EQ(shown["scheme"], "multichain");
    EXPECT_EQ(shown["balance"], 4.0);
    // The connected wallet itself answered: no scan of the other wallets of the phrase.
    const auto requests = ton.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
        if (requests[i].route == "address") {
            EXPECT_EQ(requests[i].address, multi_v4) << i;
        }
    }
}

}  // namespace
}  // namespace zl::app
