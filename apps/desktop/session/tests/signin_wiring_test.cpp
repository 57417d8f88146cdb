// What a sign-in and a sign-out hand to the concerns around them: the account's proxy,
// and the currency that saved settings take from the account's card.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/egress/egress.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/tests/auth_fixture.hpp"
#include "desktop/settings/settings.hpp"
#include "egress/forwarder.hpp"
#include "egress/service.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;

// The sign-in with the program's proxies installed on the same credential store.
struct ProxiedHarness : AuthHarness {
    ProxiedHarness() {
        egress::EgressHooks hooks;
        hooks.session = [this] { return auth_session_view(app()); };
        service = std::make_shared<egress::EgressService>(runtime, secrets, egress::EgressConfig{},
                                                          std::move(hooks));
        service->load();
        app().states().manage(std::make_shared<EgressState>(service, nullptr));
        register_egress_commands(table);
    }
    ~ProxiedHarness() { egress::set_account_proxy(std::nullopt); }

    // A checked proxy stored as the current one, for `owner` when given.
    void hold_proxy(std::optional<std::uint64_t> owner, std::string state = "ok") {
        egress::StoredProxy proxy;
        proxy.url = "http://user:pass@127.0.0.1:9";
        proxy.label = "127.0.0.1:9";
        proxy.owner = owner;
        proxy.state = std::move(state);
        ASSERT_TRUE(
            secrets->write(egress::current_proxy_entry, egress::write_stored_proxy(proxy)).ok());
        service->load();
    }
    std::optional<egress::StoredProxy> entry(const std::string& name) {
        auto text = secrets->peek(name);
        return text ? egress::read_stored_proxy(*text) : std::nullopt;
    }

    std::shared_ptr<egress::EgressService> service;
};

TEST(SignInProxy, AnOwnersSignInNeedsAUsableProxyFirst) {
    ProxiedHarness h;
    int browsers = 0;
    h.slots().browser_sign_in = [&](AppContext&) -> Task<core::Result<BrowserKey>> {
        ++browsers;
        co_return BrowserKey{h.key(), ""};
    };
    const AppError none{ErrorKind::Proxy, std::string(no_account_proxy_text)};
    const AppError blocked{ErrorKind::Proxy, std::string(account_proxy_blocked_text)};
    EXPECT_EQ(h.call("auth_login_with_key", {{"key", h.key()}}).error(), none);
    EXPECT_EQ(h.call("auth_login_with_browser").error(), none);
    h.hold_proxy(std::nullopt, "blocked");
    EXPECT_EQ(h.call("auth_login_with_key", {{"key", h.key()}}).error(), blocked);
    EXPECT_EQ(h.market.log().size(), 0u) << "nothing went to the marketplace";
    EXPECT_EQ(browsers, 0) << "no sign-in window was opened";

    h.hold_proxy(std::nullopt);
    ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
    // The proxy saved before the sign-in is now the account's.
    const auto id = h.market.account().user_id;
    ASSERT_TRUE(h.entry(egress::account_proxy_entry(id)));
    EXPECT_EQ(h.entry(std::string(egress::current_proxy_entry))->owner, id);
}

TEST(SignInProxy, SigningOutLeavesTheProxyWithItsAccount) {
    ProxiedHarness h;
    const auto id = h.market.account().user_id;
    h.hold_proxy(std::nullopt);
    ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());

    auto out = h.call("auth_logout");
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_FALSE(h.entry(std::string(egress::current_proxy_entry)));
    const auto kept = h.entry(egress::account_proxy_entry(id));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->owner, id);
    const auto status = h.call("egress_status");
    EXPECT_EQ((*status)["required"], true);
    EXPECT_EQ((*status)["mode"], "none");

    // The next sign-in needs a proxy: the account's own, chosen again.
    EXPECT_EQ(h.call("auth_login_with_key", {{"key", h.key()}}).error().kind, ErrorKind::Proxy);
    ASSERT_TRUE(h.call("egress_use_account", {{"id", id}}).ok());
    EXPECT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
}

TEST(SignInProxy, AnotherAccountsProxyIsNeverTakenOver) {
    const std::uint64_t other = 555;
    for (const bool has_own : {false, true}) {
        SCOPED_TRACE(has_own ? "with a proxy of its own" : "without one");
        ProxiedHarness h;
        const auto id = h.market.account().user_id;
        if (has_own) {
            egress::StoredProxy own;
            own.url = "http://me:pw@127.0.0.2:9";
            own.label = "127.0.0.2:9";
            own.owner = id;
            own.state = "ok";
            ASSERT_TRUE(
                h.secrets->write(egress::account_proxy_entry(id), egress::write_stored_proxy(own))
                    .ok());
        }
        // The seller chose the other account's proxy, then signed in with this account's key.
        h.hold_proxy(other);
        ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
        const auto current = h.entry(std::string(egress::current_proxy_entry));
        if (has_own) {
            ASSERT_TRUE(current);
            EXPECT_EQ(current->label, "127.0.0.2:9");
            EXPECT_EQ(current->owner, id);
        } else {
            EXPECT_FALSE(current) << "not shared between accounts";
            EXPECT_FALSE(h.entry(egress::account_proxy_entry(id))) << "nor bound to it";
            EXPECT_EQ((*h.call("egress_status"))["required"], true);
        }
    }
}

TEST(SignInCurrency, SavedSettingsTakeTheCardsCurrencyWhereTheyLeftItEmpty) {
    AuthHarness h;
    register_settings_commands(h.table);
    auto tree = settings_json(autopilot::default_settings());
    tree["checker"]["rules"] = JsonValue::array();
    tree["checker"]["rules"].push_back(JsonValue{
        {"name", "Дешёвые"}, {"id", 1}, {"nodeId", 5}, {"minPrice", 10}, {"maxPrice", 100}});
    tree["checker"]["currency"] = "";
    tree["dump"]["currency"] = "usd";

    // Signed out: nothing to take.
    auto saved = h.call("settings_save", {{"settings", tree}});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ((*saved)["checker"]["currency"], "");

    ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
    saved = h.call("settings_save", {{"settings", tree}});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ((*saved)["checker"]["currency"], "₽");
    EXPECT_EQ((*saved)["dump"]["currency"], "usd");
    EXPECT_EQ((*saved)["steam"]["currency"], "₽");
    EXPECT_EQ((*h.call("settings_get"))["checker"]["currency"], "₽");

    // Without amounts to label the card is not consulted.
    tree["checker"]["rules"] = JsonValue::array();
    saved = h.call("settings_save", {{"settings", tree}});
    EXPECT_EQ((*saved)["checker"]["currency"], "");
}

}  // namespace
}  // namespace zl::app::testing
