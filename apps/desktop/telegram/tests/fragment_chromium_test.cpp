// The Fragment sign-in's run with the real browser: Debian's chromium, headless, started as
// the program starts it, reaches "fragment.com" only through the local forwarding proxy and
// the Telegram proxy behind it, a SOCKS5 fake that maps the name to the fake site.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/session/browser.hpp"
#include "desktop/session/tests/cdp_run.hpp"
#include "desktop/telegram/fragment.hpp"
#include "egress/forwarder.hpp"
#include "tools/fakes/fragment/fake_fragment.hpp"
#include "tools/fakes/kit/peers.hpp"
#include "tools/fakes/kit/socks5_server.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;
using fragment::FragmentPair;

constexpr const char* chromium_path = "/usr/bin/chromium";

TEST(FragmentChromiumTest, SessionConnectedStepByStepThroughTheTelegramProxy) {
    ZL_REQUIRE_PEER(::access(chromium_path, X_OK) == 0, chromium_path, "chromium");
    ::setenv("ZUVELO_BROWSER", chromium_path, 1);
    ::setenv("ZUVELO_BROWSER_FLAGS",
             "--headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage "
             "--ignore-certificate-errors --disable-background-networking "
             "--disable-component-update --disable-sync --disable-extensions "
             "--disable-default-apps --no-service-autorun --password-store=basic "
             "--use-mock-keychain",
             1);

    fakes::FakeFragment site;
    site.script(3, std::chrono::milliseconds(1200));
    fakes::Socks5Server telegram;
    telegram.forward(fakes::FakeFragment::host, 443, site.port());
    testing::TempDir dir;
    const fs::path profile = dir.path() / "FragmentLogin";

    testing::RealRun run;
    ASSERT_TRUE(egress::start_local_forwarder(run.runtime));
    egress::set_telegram_proxy_route(
        egress::ProxyAddress{egress::ProxyScheme::Socks5h, "127.0.0.1", telegram.port(), {}});

    std::mutex mutex;
    std::vector<FragmentPair> pairs;
    std::shared_ptr<BrowserProcess> started;
    auto sign_in = [&]() -> Task<core::Result<FragmentSession>> {
        auto opened = co_await open_debug_session(run.runtime, profile,
                                                  std::string(fragment::fragment_start_url));
        if (!opened) co_return opened.error();
        DebugSession browser = std::move(*opened);
        {
            std::lock_guard lock(mutex);
            started = browser.process;
        }
        auto watched = co_await watch_fragment_sign_in(
            run.runtime, browser, std::string(fragment::fragment_host), [&](FragmentPair pair) {
                std::lock_guard lock(mutex);
                pairs.push_back(pair);
            });
        // The browser process has gone once the run answers.
        const bool gone = !browser.process || browser.process->exited();
        if (watched && !gone) co_return core::make_internal_error_from_str("browser still running");
        co_return watched;
    };
    // A browser that never finishes must fail the test, not hang it: it is ended, which
    // ends the run.
    auto result =
        std::async(std::launch::async, [&] { return *run.run(testing::boxed(sign_in())); });
    const bool finished = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished) {
        std::lock_guard lock(mutex);
        if (started) started->terminate();
    }
    auto session = result.get();
    ::unsetenv("ZUVELO_BROWSER");
    ::unsetenv("ZUVELO_BROWSER_FLAGS");
    EXPECT_TRUE(finished) << "the sign-in did not end";
    egress::set_telegram_proxy_route(std::nullopt);

    ASSERT_TRUE(session.ok()) << session.error().message;
    EXPECT_EQ(session->cookies, fakes::FakeFragment::full_cookie_line());
    // Chromium's own agent, not the program's default.
    EXPECT_NE(session->agent.find("Chrome/"), std::string::npos) << session->agent;
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(pairs, (std::vector<FragmentPair>{{false, false}, {true, false}, {true, true}}));
    }
    EXPECT_EQ(site.steps_taken(), (std::vector<std::string>{"start", "telegram", "wallet"}));
    // The site was reached by name through the Telegram proxy.
    std::size_t tunnels = 0;
    for (const auto& attempt : telegram.log()) {
        tunnels +=
            attempt.host == fakes::FakeFragment::host && attempt.port == 443 && attempt.reply == 0;
    }
    EXPECT_GE(tunnels, 1u);
    // The profile stays for the next sign-in.
    EXPECT_TRUE(fs::is_directory(profile));
}

}  // namespace
}  // namespace zl::app
