#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/session/browser.hpp"
#include "desktop/session/tests/cdp_run.hpp"
#include "egress/forwarder.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/kit/peers.hpp"
#include "tools/fakes/kit/socks5_server.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* chromium = "/usr/bin/chromium";
constexpr const char* session_key = "0123456789abcdefghijklmnopqrstuv";

// The real browser, headless, against a loopback login page that sets the session cookie
// a moment after the page loads (as a sign-in would). The browser goes out as the program
// starts it: through the local forwarding proxy and the account's proxy behind it.
TEST(LoginBrowserChromiumTest, SignInReadsTheSessionCookieAndClosesTheBrowser) {
    ZL_REQUIRE_PEER(::access(chromium, X_OK) == 0, chromium, "chromium");
    ::setenv("ZUVELO_BROWSER", chromium, 1);
    ::setenv("ZUVELO_BROWSER_FLAGS",
             "--headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage "
             "--ignore-certificate-errors --disable-background-networking "
             "--disable-component-update --disable-sync --disable-extensions "
             "--disable-default-apps --no-service-autorun --password-store=basic "
             "--use-mock-keychain",
             1);

    fakes::HttpServer site(fakes::ServerOptions{true, {}});
    site.route("GET", "/account/login",
               fakes::Response::text(200,
                                     "<!doctype html><title>login</title><script>setTimeout("
                                     "()=>fetch('/account/signed-in'),300)</script>",
                                     "text/html; charset=utf-8"));
    site.route(
        "GET", "/account/signed-in",
        fakes::Response::text(200, "ok").with_header(
            "Set-Cookie", std::string("golden_key=") + session_key + "; Path=/; Secure; HttpOnly"));
    site.fallback([](const fakes::Request&) { return fakes::Response::text(404, ""); });

    testing::TempDir dir;
    const fs::path profile = dir.path() / "LoginProfile";
    fs::create_directories(profile);
    std::ofstream(profile / "left-over") << "from an earlier run";

    // A browser that never signs in must fail the test, not hang it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> finished;
    std::thread watchdog([stop, done = finished.get_future()]() mutable {
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) *stop = true;
    });
    testing::RealRun run;
    fakes::Socks5Server account_proxy;
    ASSERT_TRUE(egress::start_local_forwarder(run.runtime));
    egress::set_account_proxy(egress::ProxyAddress{egress::ProxyScheme::Socks5h, "127.0.0.1",
                                                   account_proxy.port(), std::nullopt});
    auto signed_in = run.run(
        run_browser_sign_in(run.runtime, profile, site.url("/account/login"), "127.0.0.1", stop));
    finished.set_value();
    watchdog.join();
    ::unsetenv("ZUVELO_BROWSER");
    ::unsetenv("ZUVELO_BROWSER_FLAGS");
    egress::set_account_proxy(std::nullopt);
    ASSERT_TRUE(signed_in.ok()) << signed_in.error().message;
    EXPECT_EQ(signed_in->golden_key, session_key);
    EXPECT_NE(signed_in->user_agent.find("Chrome/"), std::string::npos) << signed_in->user_agent;
    // The profile is emptied again: the session key does not stay on disk.
    EXPECT_TRUE(fs::is_directory(profile));
    EXPECT_TRUE(fs::is_empty(profile));
    size_t pages = 0;
    for (const auto& request : site.log()) pages += request.path == "/account/login";
    EXPECT_GE(pages, 1u);
    // The site was reached through the account's proxy, not straight.
    bool tunnelled = false;
    for (const auto& attempt : account_proxy.log()) {
        tunnelled |= attempt.port == site.port() && attempt.reply == 0;
    }
    EXPECT_TRUE(tunnelled);
}

}  // namespace
}  // namespace zl::app
