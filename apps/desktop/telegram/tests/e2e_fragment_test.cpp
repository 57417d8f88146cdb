// The Fragment sign-in end to end: the program in browser mode starts Debian's chromium
// (headless) on its profile; chromium reaches "fragment.com" only through the local
// forwarding proxy and the Telegram proxy behind it, a SOCKS5 fake that maps the name to
// the fake Fragment site on loopback. The site connects the session step by step.
#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "desktop/telegram/secrets.hpp"
#include "egress/tg_check.hpp"
#include "libs/ton/tests/hex.hpp"
#include "tools/fakes/fragment/fake_fragment.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

constexpr const char* chromium = "/usr/bin/chromium";
constexpr const char* upload_path = "/api/v1/cloud/telegram";
const Json status = {{"fragment", true}, {"wallet", "ok"}};

// Processes whose command line names `needle` (the profile folder of a browser).
std::size_t processes_naming(const std::string& needle) {
    std::size_t n = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in("/proc/" + name + "/cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        n += cmdline.find(needle) != std::string::npos;
    }
    ::closedir(proc);
    return n;
}

class FragmentEndToEnd : public KeyringEndToEnd {
  protected:
    void SetUp() override {
        KeyringEndToEnd::SetUp();
        if (!ready()) return;
        ZL_REQUIRE_PEER(::access(chromium, X_OK) == 0, chromium, "chromium");
        forget_entries();
        fragment.script(3, std::chrono::milliseconds(1500));
        telegram.forward("fragment.com", 443, fragment.port());
        telegram.forward(std::string(egress::telegram_dc_address), egress::telegram_dc_port,
                         telegram_dc.port());
        start_with_fakes({
            {"ZUVELO_SECRET_STORE", ""},
            {"ZUVELO_BROWSER", chromium},
            // Headless, trusting the test CA's site; the proxy flags stay the program's own.
            {"ZUVELO_BROWSER_FLAGS",
             "--headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage "
             "--ignore-certificate-errors --disable-background-networking "
             "--disable-component-update --disable-sync --disable-extensions "
             "--disable-default-apps --no-service-autorun --password-store=basic "
             "--use-mock-keychain"},
        });
        server.script_command("telegram.status", {.result = status});
    }
    void TearDown() override {
        KeyringEndToEnd::TearDown();
        if (store_) forget_entries();
    }
    void forget_entries() {
        for (const char* entry : {"telegram-secrets", "tg-proxy"}) {
            auto removed = store_->remove(entry);
            ASSERT_TRUE(removed.ok()) << removed.error().text;
        }
    }
    std::optional<Secrets> stored() {
        auto text = store_->read(telegram_secrets_entry);
        if (!text.ok() || !*text) return std::nullopt;
        return parse_telegram_secrets(**text);
    }
    std::string profile() const { return (dir_.path() / "local" / "FragmentLogin").string(); }
    std::size_t fragment_tunnels() const {
        std::size_t n = 0;
        for (const auto& attempt : telegram.log()) {
            n += attempt.host == "fragment.com" && attempt.port == 443 && attempt.reply == 0;
        }
        return n;
    }

    fakes::FakeFragment fragment;
    fakes::HttpServer telegram_dc;
    fakes::Socks5Server telegram;
};

TEST_F(FragmentEndToEnd, SignInThroughTheTelegramProxyThenForget) {
    if (!ready()) return;
    sign_in_through_proxy();
    const std::string proxy = "socks5://127.0.0.1:" + std::to_string(telegram.port());
    ASSERT_EQ(invoke("tgproxy_save", Json{{"proxy", proxy}}.dump()).status, 200u);

    // No wallet yet: refused before any browser starts.
    const std::size_t checked_loads = fragment.page_loads();  // the proxy check's
    const Reply refused = invoke("telegram_fragment_login");
    EXPECT_NE(refused.status, 200u);
    EXPECT_EQ(refused.json()["kind"], "invalid") << refused.body;
    EXPECT_EQ(refused.json()["message"], "Сначала подключите TON-кошелёк в лаунчере");
    EXPECT_EQ(fragment.page_loads(), checked_loads);
    EXPECT_EQ(processes_naming(profile()), 0u);
    EXPECT_FALSE(std::filesystem::exists(profile()));

    // The wallet as the wallet commands leave it.
    const Secrets wallet{.mnemonic = std::string(ton::testing::tenant_phrase)};
    ASSERT_TRUE(store_->write(telegram_secrets_entry, serialize_telegram_secrets(wallet)).ok());

    websocket::stream<tcp::socket> events(io_);
    ASSERT_EQ(open_events(events, "/events?token=" + token_, origin_), 101u);
    const std::size_t tunnels_before = fragment_tunnels();
    const Json answered = invoke_ok("telegram_fragment_login");
    EXPECT_EQ(answered, status);
    std::vector<Json> pairs;
    for (int i = 0; i < 3; ++i)
        pairs.push_back(next_event_named(events, "fragment-login")["payload"]);
    EXPECT_EQ(pairs, (std::vector<Json>{Json::parse(R"({"telegram":false,"wallet":false})"),
                                        Json::parse(R"({"telegram":true,"wallet":false})"),
                                        Json::parse(R"({"telegram":true,"wallet":true})")}));
    EXPECT_EQ(fragment.steps_taken(), (std::vector<std::string>{"start", "telegram", "wallet"}));

    // What the server got: the whole cookie line and chromium's own user agent.
    const auto uploads = server.bodies("POST", upload_path);
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_TRUE(uploads[0]["value"].is_string()) << uploads[0].dump();
    const auto sent = parse_telegram_secrets(uploads[0]["value"].get<std::string>());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->mnemonic, wallet.mnemonic);
    EXPECT_EQ(sent->cookies, fakes::FakeFragment::full_cookie_line());
    ASSERT_TRUE(sent->agent);
    EXPECT_NE(sent->agent->find("Chrome/"), std::string::npos) << *sent->agent;
    EXPECT_NE(*sent->agent, market::browser_user_agent()) << "the default agent, not chromium's";
    EXPECT_EQ(stored(), sent);
    // The site was reached through the Telegram proxy, by name.
    EXPECT_GT(fragment_tunnels(), tunnels_before);
    EXPECT_GT(fragment.page_loads(), checked_loads);
    // The browser is gone.
    EXPECT_TRUE(eventually([&] { return processes_naming(profile()) == 0; }));

    // Forget: the cookies go up as none, the agent stays, the profile goes.
    EXPECT_TRUE(std::filesystem::exists(profile()));
    EXPECT_EQ(invoke_ok("telegram_fragment_forget"), status);
    const auto after = server.bodies("POST", upload_path);
    ASSERT_EQ(after.size(), 2u);
    const auto forgotten = parse_telegram_secrets(after.back()["value"].get<std::string>());
    ASSERT_TRUE(forgotten);
    EXPECT_EQ(forgotten->cookies, std::nullopt);
    EXPECT_EQ(forgotten->agent, sent->agent);
    EXPECT_EQ(forgotten->mnemonic, wallet.mnemonic);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(profile()); }));
}

}  // namespace
}  // namespace zl::app
