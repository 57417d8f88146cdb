// Signing in end to end: a key opens the account, the session outlives a restart in the
// system's credential store until the seller signs out; and a launch link's invitation
// waits for the interface to take it.
#include <cstdlib>

#include "core/secret_store.hpp"
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "desktop/session/auth.hpp"
#include "egress/service.hpp"
#include "tools/fakes/kit/peers.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// The real Secret Service, as the seller's program uses it: only the throwaway keyring of
// scripts/ctest-session may be touched.
class SignInEndToEnd : public KeyringEndToEnd {
  protected:
    void SetUp() override {
        KeyringEndToEnd::SetUp();
        if (ready()) start_with_store();
    }

    std::optional<std::string> stored_session() {
        auto read = store_->read(session_entry);
        EXPECT_TRUE(read.ok());
        return read.ok() ? *read : std::nullopt;
    }

    // The account's card as the fake marketplace's header shows it.
    std::string expected_card() const {
        const fakes::FakeAccount account = market.account();
        const std::string id = std::to_string(account.user_id);
        return R"({"id":)" + id + R"(,"username":")" + account.username + R"(","avatarUrl":")" +
               market.base_url() + "img/avatars/" + id + R"(.jpg","balance":")" + account.balance +
               R"(","currency":"₽","activeSales":)" + std::to_string(account.active_sales) +
               R"(,"activePurchases":)" + std::to_string(account.active_purchases) +
               R"(,"unreadChats":)" + std::to_string(account.unread_chats) + "}";
    }

    // Neither key reached the program's log (a restart starts a new one).
    void expect_log_without(const std::vector<std::string>& keys) {
        const std::string errors = testing::read_file(dir_.path() / "stderr.txt");
        for (const auto& key : keys) EXPECT_EQ(errors.find(key), std::string::npos) << errors;
    }
};

TEST_F(SignInEndToEnd, TheSessionOutlivesARestartUntilTheSellerSignsOut) {
    // The marketplace only through the account's proxy: the proxy first, then the key.
    const std::string proxy = "socks5://127.0.0.1:" + std::to_string(socks.port());
    ASSERT_EQ(invoke("egress_save", Json{{"proxy", proxy}}.dump()).status, 200u);

    // A well-formed key the marketplace does not know: refused, never echoed, never kept.
    const std::string wrong_key(32, 'z');
    const Reply refused = invoke("auth_login_with_key", Json{{"key", wrong_key}}.dump());
    EXPECT_NE(refused.status, 200u);
    EXPECT_EQ(refused.json()["kind"], "unauthorized") << refused.body;
    EXPECT_EQ(refused.body.find(wrong_key), std::string::npos) << refused.body;
    EXPECT_EQ(stored_session(), std::nullopt);

    const std::string key = market.account().golden_key;
    const Reply signed_in = invoke("auth_login_with_key", Json{{"key", key}}.dump());
    ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    EXPECT_EQ(signed_in.body, expected_card());
    const auto session = stored_session();
    ASSERT_TRUE(session.has_value());
    EXPECT_NE(session->find(key), std::string::npos) << "the store holds the session";

    // The same data folder and store: the next start restores the account by itself.
    ASSERT_EQ(launcher_->terminate(), 0);
    expect_log_without({key, wrong_key});
    market.clear_log();
    start_with_store();
    const Reply restored = invoke("auth_restore");
    ASSERT_EQ(restored.status, 200u) << restored.body;
    EXPECT_EQ(restored.body, expected_card());
    EXPECT_GT(market.count("/"), 0u) << "the card came from the marketplace again";

    const Reply signed_out = invoke("auth_logout");
    EXPECT_EQ(signed_out.status, 200u) << signed_out.body;
    EXPECT_EQ(signed_out.body, "null");
    EXPECT_EQ(stored_session(), std::nullopt);
    const Reply after = invoke("auth_restore");
    EXPECT_EQ(after.status, 200u) << after.body;
    EXPECT_EQ(after.body, "null");

    ASSERT_EQ(launcher_->terminate(), 0);
    expect_log_without({key});
}

class LaunchLinkEndToEnd : public EndToEnd {};

TEST_F(LaunchLinkEndToEnd, TheLinksInvitationIsTakenOnce) {
    start_with_fakes({}, {"zuvelo-launcher://join/ABCD-EFGH-JKMN-PQRS"});
    const Reply taken = invoke("invite_take");
    ASSERT_EQ(taken.status, 200u) << taken.body;
    EXPECT_EQ(taken.json(), "ABCD-EFGH-JKMN-PQRS");
    const Reply again = invoke("invite_take");
    EXPECT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(again.body, "null");
}

}  // namespace
}  // namespace zl::app
