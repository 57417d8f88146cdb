// The Steam trade account end to end: the program in browser mode, signed in, imports a
// maFile, hands the account to the fake server and has it checked, puts the earlier account
// back when the check fails, forgets it again, and forwards the trade operations.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/suppliers/tests/e2e_member.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

constexpr std::uint64_t alice_id = 76561198000265728ull;
constexpr const char* shared = "AQIDBAUGBwgJCgsMDQ4PEBESExQ=";
constexpr const char* identity = "ZWZnaGlqa2xtbm9wcXJzdHV2d3g=";

// A byte order mark, "Alice" and the SteamID under "Session", no device id.
std::string alice_mafile() {
    const Json file = {{"shared_secret", shared},
                       {"identity_secret", identity},
                       {"account_name", "Alice"},
                       {"Session", {{"SteamID", alice_id}}}};
    return "\xEF\xBB\xBF" + file.dump(2);
}

class TradeEndToEnd : public SupplierEndToEnd {
  protected:
    void SetUp() override {
        start_with_fakes();
        sign_in_through_proxy();
    }

    std::vector<Json> uploads() const { return server.bodies("POST", "/api/v1/cloud/trade"); }

    Reply connect(const std::string& mafile, const std::string& login,
                  const std::string& password = "pw") {
        const Json connection = {{"mafile", mafile}, {"login", login}, {"password", password}};
        return invoke("trade_connect", Json{{"connection", connection}}.dump());
    }

    std::filesystem::path record(const std::string& name) const {
        return data() / (name + ".json");
    }
    void put_record(const std::string& name, const std::string& text) const {
        std::ofstream(record(name), std::ios::binary) << text;
    }
    std::string read_record(const std::string& name) const {
        std::ifstream in(record(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(TradeEndToEnd, MafileImportedUploadedAndChecked) {
    const Json checked = {{"ok", true}, {"persona", "Alice"}};
    server.script_command("trade.check", {1, false, checked, std::nullopt, false});
    const Reply connected = connect(alice_mafile(), "alice ");
    ASSERT_EQ(connected.status, 200u) << connected.body;
    EXPECT_EQ(connected.json(), checked);

    ASSERT_EQ(uploads().size(), 1u);
    const Json stored = Json::parse(uploads()[0]["value"].get<std::string>());
    EXPECT_EQ(stored["guard"],
              (Json{{"accountName", "alice"},
                    {"steamId", alice_id},
                    {"sharedSecret", shared},
                    {"identitySecret", identity},
                    {"deviceId", "android:39ebaffa-9356-6de2-d532-8b06b97746d2"}}));
    EXPECT_EQ(stored["password"], "pw");
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0], (Json{{"name", "trade.check"}, {"args", {{"login", true}}}}));
}

TEST_F(TradeEndToEnd, FailedCheckPutsTheEarlierAccountBack) {
    ASSERT_EQ(connect(alice_mafile(), "alice").status, 200u);
    ASSERT_EQ(uploads().size(), 1u);
    const Json earlier = uploads()[0];

    const Json refusal = {{"kind", "invalid"}, {"message", "Steam не принял пароль"}};
    server.script_command("trade.check", {0, false, nullptr, refusal, false});
    const Reply failed = connect(alice_mafile(), "alice", "wrong");
    EXPECT_EQ(failed.status, 400u);
    EXPECT_EQ(failed.json(), refusal);
    // The new account went up, then the earlier one again.
    ASSERT_EQ(uploads().size(), 3u);
    EXPECT_EQ(Json::parse(uploads()[1]["value"].get<std::string>())["password"], "wrong");
    EXPECT_EQ(uploads()[2], earlier);
}

// A refused connect and a successful one at once: the refused one's check is held at the
// server while the other is sent. Running beside it, the other would store, upload and be
// checked meanwhile, and the refused one's rollback would then put back the account read
// before; in its turn it waits until the refused one has ended. The account that stays is
// the one whose connect answered with success.
TEST_F(TradeEndToEnd, ARefusedConnectNeverUndoesASuccessfulOne) {
    const Json refusal = {{"kind", "invalid"}, {"message", "Steam не принял пароль"}};
    fakes::CommandScript refused{0, false, nullptr, refusal, false};
    refused.then.push_back({"trade.check", {0, false, {{"ok", true}}, std::nullopt, false}});
    server.script_command("trade.check", refused);
    std::atomic<bool> released{false};
    server.hold_command("trade.check", [&released] { return released.load(); });

    Reply first;
    Reply second;
    std::atomic<bool> second_answered{false};
    std::thread refused_connect([&] { first = connect(alice_mafile(), "alice", "wrong"); });
    std::thread other_connect;
    struct Join {
        std::atomic<bool>& released;
        std::vector<std::thread*> threads;
        ~Join() {
            released = true;  // the server never keeps a call waiting past the test
            for (auto* thread : threads) {
                if (thread->joinable()) thread->join();
            }
        }
    } join{released, {&refused_connect, &other_connect}};
    ASSERT_TRUE(eventually([&] { return commands().size() == 1; }, std::chrono::seconds(20)))
        << "the first connect's check never reached the server";
    const Json bob = {{"mafile", nullptr},
                      {"login", "bob"},
                      {"password", "bob-pw"},
                      {"sharedSecret", shared},
                      {"identitySecret", identity}};
    other_connect = std::thread([&] {
        second = invoke("trade_connect", Json{{"connection", bob}}.dump());
        second_answered = true;
    });
    // Out of turn, the other connect uploads its account and answers while the first is
    // held; in turn it does nothing until then. It gets a few seconds to show which.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!second_answered && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    released = true;
    refused_connect.join();
    other_connect.join();

    EXPECT_EQ(first.status, 400u) << first.body;
    ASSERT_EQ(second.status, 200u) << second.body;
    const Json last = uploads().back();
    ASSERT_TRUE(last["value"].is_string()) << last.dump();
    EXPECT_EQ(Json::parse(last["value"].get<std::string>())["password"], "bob-pw");
}

// Steam's refusal, relayed by the server, may quote what it was sent: never the password.
TEST_F(TradeEndToEnd, TheRefusalQuotesNoSecret) {
    const std::string password = "Zk4q-Tr8vWx2YbN7mPq3LsD9fGh5JkC1";
    const Json refusal = {{"kind", "invalid"},
                          {"message", "Steam не принял " + password.substr(0, 24) + " и " +
                                          std::string(shared).substr(4, 20)}};
    server.script_command("trade.check", {0, false, nullptr, refusal, false});
    const Reply failed = connect(alice_mafile(), "alice", password);
    EXPECT_EQ(failed.status, 400u);
    EXPECT_EQ(failed.json(), (Json{{"kind", "invalid"}, {"message", "Steam не принял *** и ***"}}));
}

// An order id is short: a long one is refused before anything reaches the server.
TEST_F(TradeEndToEnd, ALongOrderIdNeverReachesTheServer) {
    const std::size_t sent = commands().size();
    const Reply refused = invoke("trade_cancel", Json{{"orderId", std::string(65, '7')}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json(),
              (Json{{"kind", "invalid"},
                    {"message", "Номер заказа слишком длинный: не больше 64 символов"}}));
    EXPECT_EQ(commands().size(), sent);
    EXPECT_EQ(invoke_ok("trade_cancel", {{"orderId", std::string(64, '7')}}), nullptr);
    EXPECT_EQ(commands().size(), sent + 1);
}

TEST_F(TradeEndToEnd, FailedFirstCheckLeavesNoAccount) {
    put_record("trade-session", "{\"cookies\":1}");
    server.script_command("trade.check",
                          {0, false, nullptr, Json{{"kind", "odd"}, {"message", "нет"}}, false});
    const Reply failed = connect(alice_mafile(), "alice");
    EXPECT_EQ(failed.status, 400u);
    EXPECT_EQ(failed.json(), (Json{{"kind", "rejected"}, {"message", "Нет"}}));
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(uploads()[1], (Json{{"value", nullptr}}));
    EXPECT_EQ(read_record("trade-session"), "");
}

TEST_F(TradeEndToEnd, ForgetEmptiesTheRecordsAndAnswersTheStatus) {
    ASSERT_EQ(connect(alice_mafile(), "alice").status, 200u);
    put_record("trade-session", "{\"cookies\":1}");
    put_record("trade-account", "{\"name\":\"alice\"}");
    const Json status = {{"connected", false}};
    server.script_command("trade.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("trade_forget"), status);
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(uploads()[1], (Json{{"value", nullptr}}));
    EXPECT_EQ(commands().back(), (Json{{"name", "trade.status"}, {"args", Json::object()}}));
    EXPECT_EQ(read_record("trade-session"), "");
    EXPECT_EQ(read_record("trade-account"), "");
    EXPECT_TRUE(std::filesystem::exists(record("trade-account")));
}

TEST_F(TradeEndToEnd, TeamMemberMayForwardButNotForget) {
    put_record("trade-session", "{\"cookies\":1}");
    join_as_team_member();
    if (HasFatalFailure()) return;
    const std::size_t sent = commands().size();
    const Reply forget = invoke("trade_forget");
    EXPECT_EQ(forget.status, 400u);
    EXPECT_EQ(forget.json(),
              (Json{{"kind", "forbidden"}, {"message", "Это настраивает владелец аккаунта"}}));
    const Reply connected = connect(alice_mafile(), "alice");
    EXPECT_EQ(connected.json()["kind"], "forbidden");
    EXPECT_EQ(commands().size(), sent);
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(read_record("trade-session"), "{\"cookies\":1}");

    EXPECT_EQ(invoke_ok("trade_check"), nullptr);
    EXPECT_EQ(commands().back(), (Json{{"name", "trade.check"}, {"args", {{"login", false}}}}));
}

TEST_F(TradeEndToEnd, ForwardedArgumentsAndRefusals) {
    const Json inventory = {{"items", Json::array()}};
    server.script_command("trade.inventory", {0, false, inventory, std::nullopt, false});
    EXPECT_EQ(invoke_ok("trade_inventory", {{"fresh", true}}), inventory);
    EXPECT_EQ(commands().back(), (Json{{"name", "trade.inventory"}, {"args", {{"fresh", true}}}}));

    const std::size_t sent = commands().size();
    const Reply yes = invoke("trade_inventory", Json{{"fresh", "yes"}}.dump());
    EXPECT_EQ(yes.status, 400u);
    EXPECT_TRUE(yes.json().get<std::string>().starts_with(
        "invalid args `fresh` for command `trade_inventory`"))
        << yes.body;
    EXPECT_EQ(commands().size(), sent);

    EXPECT_EQ(invoke_ok("trade_retry", {{"orderId", ""}}), nullptr);
    EXPECT_EQ(commands().back(), (Json{{"name", "trade.retry"}, {"args", {{"orderId", ""}}}}));
}

}  // namespace
}  // namespace zl::app
