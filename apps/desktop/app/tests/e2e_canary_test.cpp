// Secrets stay where they belong, end to end: the real program, driven through sign-in,
// proxy save, an account switch, the server sync, an update check and a team join, is
// given recognisable secrets (the session key, the proxy password, the member token) and
// none of them may show up in its output, its events, its journal and notices, its
// answers or its files; each may reach only the fake it is meant for.
#include <thread>

#include "desktop/bridge/tests/browser_fixture.hpp"
#include "tools/fakes/kit/socks5_server.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/server/fake_server.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

constexpr std::string_view session_key = "canarysessionkey7q2w9e4r6t8y1u30";
static_assert(session_key.size() == 32);
constexpr std::string_view proxy_login = "canaryproxyuser";
constexpr std::string_view proxy_password = "canaryproxypass9x4k";
constexpr std::string_view member_token_prefix = "canarymembertoken";
constexpr std::string_view invite_code = "ABCD-EFGH-JKMN-PQRS";

fakes::FakeAccount canary_account() {
    fakes::FakeAccount account;
    account.golden_key = std::string(session_key);
    return account;
}

std::string request_text(const fakes::Request& request) {
    std::string text = request.method + " " + request.target + "\n";
    for (const auto& [name, value] : request.headers) text += name + ": " + value + "\n";
    return text + request.body;
}

class CanaryEndToEnd : public BrowserFixture {
  protected:
    void SetUp() override {
        socks.script(
            {.credentials = std::pair{std::string(proxy_login), std::string(proxy_password)}});
        server.set_member_token_prefix(std::string(member_token_prefix));
        server.set_team_owner(market.account().username, market.account().user_id);
        server.add_invite(std::string(invite_code), "Помощник");
        server.set_relay([this](const fakes::Request&) {
            return fakes::Response::text(200, market.main_page_html(true),
                                         "text/html; charset=utf-8");
        });
        server.http().route("GET", "/updates/latest.json",
                            fakes::json_response(200, {{"version", "0.0.1"}}));
    }

    // The program with its credentials in memory, pointed at the fakes, and its events
    // recorded.
    void start_program() {
        start({{"ZUVELO_MARKET_URL", market.base_url()},
               {"ZUVELO_SERVER_URL", server.base_url()},
               {"ZUVELO_CA_FILE", fakes::test_ca().ca_file()}});
        listen();
    }

    void listen() {
        websocket::stream<tcp::socket> ws(io_);
        ASSERT_EQ(open_events(ws, "/events?token=" + token_, origin_), 101u);
        recorders_.push_back(std::make_unique<EventRecorder>(std::move(ws)));
    }

    // A command whose answer, refusals included, is kept for the scan.
    Reply call(const std::string& command, const Json& args = Json::object()) {
        Reply reply = invoke(command, args.dump());
        answers_ += command + " -> " + reply.body + "\n";
        return reply;
    }

    std::string proxy_url() const {
        return "socks5://" + std::string(proxy_login) + ":" + std::string(proxy_password) +
               "@127.0.0.1:" + std::to_string(socks.port());
    }

    void save_proxy() { ASSERT_EQ(call("egress_save", {{"proxy", proxy_url()}}).status, 200u); }

    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // Where a secret was found that it must not be; empty when nowhere.
    std::vector<std::string> scan() {
        std::vector<std::pair<std::string, std::string>> places;
        places.emplace_back("journal", call("automation_journal").body);
        places.emplace_back("notices", call("notices_list").body);
        EXPECT_EQ(launcher_->terminate(), 0);
        places.emplace_back("answers", answers_);
        std::string events;
        for (const auto& recorder : recorders_) events += recorder->frames();
        recorders_.clear();
        places.emplace_back("events", events);
        places.emplace_back("output", launcher_output());
        namespace fs = std::filesystem;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
            if (entry.is_regular_file()) {
                places.emplace_back("file " + fs::relative(entry.path(), dir_.path()).string(),
                                    testing::read_file(entry.path()));
            }
        }
        const std::string member_token = std::string(member_token_prefix) + "1";
        const std::pair<std::string_view, std::string_view> secrets[] = {
            {"the session key", session_key},
            {"the proxy password", proxy_password},
            {"the member token", member_token},
        };
        std::vector<std::string> found;
        for (const auto& [where, text] : places) {
            for (const auto& [name, secret] : secrets) {
                if (text.find(secret) != std::string::npos) {
                    found.push_back(std::string(name) + " in " + where);
                }
            }
        }
        return found;
    }

    std::string launcher_output() { return launcher_->remaining_output(); }

    fakes::FakeMarket market{canary_account()};
    fakes::FakeProgramServer server{std::string(session_key)};
    fakes::Socks5Server socks;
    std::vector<std::unique_ptr<EventRecorder>> recorders_;
    std::string answers_;
};

TEST_F(CanaryEndToEnd, NoSecretLeavesItsPlace) {
    // The data folder holds another account's files: the sign-in switches accounts and the
    // program starts again.
    testing::write_file(data() / "owner.json", R"({"id":555})");
    start_program();
    save_proxy();
    send_only("auth_login_with_key", Json{{"key", session_key}}.dump());
    read_ready_line();
    listen();

    // The credentials were kept in memory: the new run signs in again, then syncs.
    save_proxy();
    ASSERT_EQ(call("auth_login_with_key", {{"key", session_key}}).status, 200u) << answers_;
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/v1/cloud/overview") > 0; }));
    call("updates_check");
    ASSERT_EQ(call("auth_logout").status, 200u) << answers_;
    ASSERT_EQ(call("auth_join", {{"code", invite_code}}).status, 200u) << answers_;
    ASSERT_TRUE(eventually([&] {
        for (const auto& request : server.http().log()) {
            if (request.header("authorization") == "Bearer " + server.member_tokens().at(0)) {
                return true;
            }
        }
        return false;
    }));

    const std::vector<std::string> found = scan();
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);

    // Each secret reached its own fake, and only that one.
    const std::string member_token = server.member_tokens().at(0);
    bool market_saw_key = false;
    for (const auto& request : market.log()) {
        market_saw_key = market_saw_key || request.cookie("golden_key") == session_key;
        const std::string text = request_text(request);
        EXPECT_EQ(text.find(proxy_password), std::string::npos) << "the marketplace: " << text;
        EXPECT_EQ(text.find(member_token), std::string::npos) << "the marketplace: " << text;
    }
    EXPECT_TRUE(market_saw_key);
    bool server_saw_member = false;
    for (const auto& request : server.http().log()) {
        server_saw_member =
            server_saw_member || request.header("authorization") == "Bearer " + member_token;
        const std::string text = request_text(request);
        EXPECT_EQ(text.find(proxy_password), std::string::npos) << "the server: " << text;
    }
    EXPECT_TRUE(server_saw_member);
    bool proxy_saw_password = false;
    for (const auto& attempt : socks.log()) {
        proxy_saw_password = proxy_saw_password || attempt.password == proxy_password;
        EXPECT_NE(attempt.username, std::optional<std::string>(std::string(session_key)));
    }
    EXPECT_TRUE(proxy_saw_password);
}

// The scan itself: a server that echoes the session key into the journal is caught.
TEST_F(CanaryEndToEnd, AKeyEchoedIntoTheJournalIsFound) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    server.set_overview({{"enabled", true},
                         {"journal",
                          {{{"at", now},
                            {"area", "orders"},
                            {"level", "info"},
                            {"message", "вход с ключом " + std::string(session_key)}}}}});
    start_program();
    save_proxy();
    ASSERT_EQ(call("auth_login_with_key", {{"key", session_key}}).status, 200u) << answers_;
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/v1/cloud/overview") > 0; }));
    ASSERT_TRUE(eventually(
        [&] { return call("automation_journal").body.find(session_key) != std::string::npos; }));
    const std::vector<std::string> found = scan();
    EXPECT_NE(std::find(found.begin(), found.end(), "the session key in journal"), found.end())
        << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace zl::app
