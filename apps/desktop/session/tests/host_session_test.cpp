#include <gtest/gtest.h>

#include "desktop/session/host_session.hpp"
#include "desktop/session/tests/auth_fixture.hpp"

namespace zl::app::testing {
namespace {

TEST(HostSession, TheSignedInAccountWithItsTokenOrNone) {
    AuthHarness h;
    EXPECT_FALSE(h.run(open_host_session(h.app())));

    ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
    const auto session = h.run(open_host_session(h.app()));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->user_id, h.market.account().user_id);
    EXPECT_EQ(session->csrf_token, h.market.account().csrf_token);
    EXPECT_TRUE(session->client.same_client(*h.slots().session->client));

    // A banned account is refused as a missing one.
    session->client.set_banned(true);
    EXPECT_FALSE(h.run(open_host_session(h.app())));
}

}  // namespace
}  // namespace zl::app::testing
