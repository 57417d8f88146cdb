#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/cloud/server_road.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/egress/egress.hpp"
#include "desktop/session/browser.hpp"
#include "desktop/session/open_pages.hpp"
#include "desktop/startup/commands.hpp"
#include "egress/forwarder.hpp"
#include "egress/service.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::app {
namespace {

TEST(OpenPagesAddressTest, PathsResolveOnTheMarketplaceRoot) {
    auto root = market::parse_url("https://zuvelo.com/");
    ASSERT_TRUE(root);
    struct Case {
        std::optional<std::string> path;
        const char* address;
    };
    const Case cases[] = {
        {std::nullopt, "https://zuvelo.com/"},
        {"", "https://zuvelo.com/"},
        {"///", "https://zuvelo.com/"},
        {"orders/ABC123/", "https://zuvelo.com/orders/ABC123/"},
        {"/orders/ABC123/", "https://zuvelo.com/orders/ABC123/"},
        {"lots/offer?id=42", "https://zuvelo.com/lots/offer?id=42"},
        {"chat/?node=game-7", "https://zuvelo.com/chat/?node=game-7"},
        // The slashes go first, so no other host is reached this way.
        {"//evil.example/x", "https://zuvelo.com/evil.example/x"},
        // An absolute address stays itself (and is refused when opening).
        {"https://evil.example/x", "https://evil.example/x"},
    };
    for (const auto& c : cases) {
        auto address = zuvelo_page_address(*root, c.path);
        ASSERT_TRUE(address.ok()) << c.path.value_or("(none)");
        EXPECT_EQ(*address, c.address) << c.path.value_or("(none)");
    }
}

TEST(OpenPagesAddressTest, MarketplaceUrlsAreHttpsOnTheTwoHostsOnly) {
    struct Case {
        const char* url;
        bool marketplace;
    };
    const Case cases[] = {
        {"https://zuvelo.com/orders/", true},
        {"https://support.zuvelo.com/", true},
        {"http://zuvelo.com/", false},
        {"https://www.zuvelo.com/", false},
        {"https://zuvelo.com.evil.example/", false},
        {"https://evil.example/", false},
    };
    for (const auto& c : cases) {
        auto url = market::parse_url(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(is_marketplace_url(*url), c.marketplace) << c.url;
    }
}

// The command over the fake program server, with the proxy state the test sets up.
class OpenZuveloTest : public ::testing::Test {
  protected:
    OpenZuveloTest() { register_open_pages_commands(table_, h_.app()); }
    ~OpenZuveloTest() override { egress::set_account_proxy(std::nullopt); }

    // The account's stored proxy, with the state its last check left.
    void store_proxy(std::string state) {
        egress::StoredProxy proxy;
        proxy.url = "http://user:pass@127.0.0.1:9";
        proxy.label = "127.0.0.1:9";
        proxy.owner = 42;
        proxy.state = std::move(state);
        ASSERT_TRUE(
            h_.secrets->write(egress::current_proxy_entry, egress::write_stored_proxy(proxy)).ok());
        auto service = std::make_shared<egress::EgressService>(
            h_.runtime, h_.secrets, egress::EgressConfig{}, egress::EgressHooks{});
        service->load();
        h_.app().states().manage(std::make_shared<EgressState>(service, nullptr));
    }

    CommandResult open(JsonValue args) { return h_.call(table_, "open_zuvelo", std::move(args)); }

    testing::CloudHarness h_;
    CommandTable table_{command_specs()};
};

TEST_F(OpenZuveloTest, BadPathsAreInvalidBeforeAnyBrowser) {
    store_proxy("ok");
    // Past the checks the command looks for a browser and finds none.
    ::setenv("ZUVELO_BROWSER", (h_.base.dir.path() / "no-browser").c_str(), 1);
    const core::AppError no_browser{
        core::ErrorKind::Internal,
        "Не получилось открыть браузер. Нужен Chrome, Edge или Яндекс Браузер"};
    const core::AppError cannot_open{core::ErrorKind::Invalid, "Эту ссылку открыть нельзя"};
    const core::AppError too_long{core::ErrorKind::Invalid,
                                  "Ссылка слишком длинная, открыть её нельзя"};
    const std::string prefix = "lots/offer?id=";
    const struct {
        const char* name;
        std::string path;
        core::AppError error;
    } cases[] = {
        {"another site", "https://evil.example/", cannot_open},
        {"the marketplace over http", "http://zuvelo.com/", cannot_open},
        {"4096 bytes", prefix + std::string(4096 - prefix.size(), '7'), no_browser},
        {"4097 bytes", prefix + std::string(4097 - prefix.size(), '7'), too_long},
        {"20 MB", prefix + std::string(20u << 20, '7'), too_long},
        {"a line break", "orders/\nABC/", cannot_open},
        {"a tab", "orders/\tABC/", cannot_open},
        {"a NUL", std::string("orders/\0ABC/", 12), cannot_open},
        {"an escape", "orders/\x1b[2J", cannot_open},
        {"DEL", "orders/\x7f", cannot_open},
        {"a plain path", "orders/ABC/", no_browser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = open({{"path", c.path}});
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), c.error);
    }
    ::unsetenv("ZUVELO_BROWSER");
}

TEST_F(OpenZuveloTest, OwnerNeedsAUsableProxy) {
    auto none = open({{"path", nullptr}});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(),
              (core::AppError{core::ErrorKind::Proxy,
                              "Сначала укажите прокси: Zuvelo открывается только через него"}));
    store_proxy("blocked");
    auto blocked = open({{"path", "account/balance"}});
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(),
              (core::AppError{core::ErrorKind::Proxy,
                              "Прокси аккаунта заблокирован проверкой. Подключите другой, потом "
                              "откройте Zuvelo"}));
}

TEST_F(OpenZuveloTest, NoBrowserInstalled) {
    store_proxy("ok");
    ::setenv("ZUVELO_BROWSER", (h_.base.dir.path() / "no-browser").c_str(), 1);
    auto outcome = open(JsonValue::object());
    ::unsetenv("ZUVELO_BROWSER");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(),
              (core::AppError{core::ErrorKind::Internal,
                              "Не получилось открыть браузер. Нужен Chrome, Edge или Яндекс "
                              "Браузер"}));
}

TEST_F(OpenZuveloTest, MemberBorrowsTheOwnersBrowserSettings) {
    h_.set_session(ServerSession{"test-token", 42, true, JsonValue::object()});
    h_.server.http().route(
        "GET", "/api/v1/team/browser",
        fakes::Response::text(200, R"({"goldenKey":"k","proxy":null})", "application/json"));
    // No proxy from the owner, none of the member's own: nothing may go out.
    auto outcome = open(JsonValue::object());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, core::ErrorKind::Proxy);
    size_t asked = 0;
    for (const auto& request : h_.server.http().log()) {
        asked += request.path == "/api/v1/team/browser" && request.method == "GET";
    }
    EXPECT_EQ(asked, 1u);

    // The owner's proxy becomes the forwarder's, then the browser is looked for.
    h_.server.http().route(
        "GET", "/api/v1/team/browser",
        fakes::Response::text(200, R"({"goldenKey":"k","proxy":"http://u:p@127.0.0.1:9"})",
                              "application/json"));
    ::setenv("ZUVELO_BROWSER", (h_.base.dir.path() / "no-browser").c_str(), 1);
    auto borrowed = open(JsonValue::object());
    ::unsetenv("ZUVELO_BROWSER");
    ASSERT_FALSE(borrowed.ok());
    EXPECT_EQ(borrowed.error().message,
              "Не получилось открыть браузер. Нужен Chrome, Edge или Яндекс Браузер");
    EXPECT_TRUE(egress::account_proxy().has_value());

    // A server refusal is passed on as the server client gives it.
    const std::string body = R"({"error":"unauthorized"})";
    h_.server.http().route("GET", "/api/v1/team/browser",
                           fakes::Response::text(401, body, "application/json"));
    auto refused = open(JsonValue::object());
    ASSERT_FALSE(refused.ok());
    auto expected = map_server_answer(401, body, nullptr);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(refused.error(), *expected);
}

}  // namespace
}  // namespace zl::app
