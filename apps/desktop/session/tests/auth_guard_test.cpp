/*
 * Checks how the session guards and session queries answer for each kind of held session, and how
 * bans and forgotten sessions show up. hold() writes a finished sign-in straight into the auth
 * slots, so no request is needed to get there. The parameterized table then runs every guard
 * against the same state and compares whole errors, kind and message. The later tests cover the
 * unguarded lookups, a ban found by the cloud server, page replacement and a failing secret store.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/session/auth.hpp"
#include "desktop/session/tests/auth_fixture.hpp"
#include "egress/service.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;

enum class Held { Nobody, Owner, Member, BannedOwner };

// Puts a session in the state as a finished sign-in leaves it, without the network.
void hold(AuthHarness& h, Held held) {
    // Nobody leaves the slots as the fresh harness made them, which is the signed-out state.
    if (held == Held::Nobody) return;
    // The stored banned flag stays false even for BannedOwner, so that row shows the guards
    // noticing a ban raised on the client alone.
    const StoredSession stored{
        h.key(), "ua", held == Held::Member ? SessionOrigin::Member : SessionOrigin::Manual, false};
    auto client = build_session_client(h.app(), stored);
    // ASSERT_TRUE returns from the enclosing function, which is why this helper has to return
    // void.
    ASSERT_TRUE(client.ok());
    if (held == Held::BannedOwner) client->set_banned(true);
    market::MainPage page;
    page.profile.id = 7;
    page.profile.username = "seller";
    page.csrf_token = "csrf-7";
    // The session and the view are separate slots. Both get the same stored data and user id 7, so
    // checks that go through either one must agree.
    h.slots().session = HeldSession{*client, 7, page, stored};
    h.slots().set_view(AuthState::Slots::View{stored, 7});
}

// One row of expected answers. An empty optional means the guard lets the session through.
struct GuardCase {
    const char* name;
    Held held;
    std::optional<AppError> guard;        // guard_session's refusal
    std::optional<AppError> marketplace;  // require_marketplace_session's refusal
    bool owner_passes;                    // require_account_owner
    bool member;
};

const AppError no_session{ErrorKind::Unauthorized, "Сессия не найдена"};
const AppError banned{ErrorKind::Banned,
                      "Zuvelo заблокировал аккаунт. Лаунчер остановил все запросы к Zuvelo"};

class SessionGuards : public ::testing::TestWithParam<GuardCase> {};

TEST_P(SessionGuards, AnswerForTheHeldSession) {
    const GuardCase& c = GetParam();
    AuthHarness h;
    hold(h, c.held);

    auto guarded = h.run(guard_session(h.app()));
    if (c.guard) {
        EXPECT_EQ(guarded.error(), *c.guard);
    } else {
        EXPECT_TRUE(guarded.ok());
    }
    auto session = h.run(require_marketplace_session(h.app()));
    if (c.marketplace) {
        EXPECT_EQ(session.error(), *c.marketplace);
    } else {
        EXPECT_TRUE(session.ok());
    }
    // Only the Member row is refused here: being signed out or banned does not stop the owner
    // check, because it asks about the role and not about a usable session.
    auto owner = h.run(require_account_owner(h.app()));
    if (c.owner_passes) {
        EXPECT_TRUE(owner.ok());
    } else {
        EXPECT_EQ(owner.error(),
                  (AppError{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}));
    }
    EXPECT_EQ(h.run(is_member_session(h.app())), c.member);

    // A banned owner still counts as signed in, so the account id, the token and the server
    // session stay available while marketplace access is refused.
    const bool signed_in = c.held != Held::Nobody;
    EXPECT_EQ(h.run(is_signed_in(h.app())),
              signed_in ? std::optional<std::uint64_t>(7) : std::nullopt);
    EXPECT_EQ(h.run(session_csrf_token(h.app())),
              signed_in ? std::optional<std::string>("csrf-7") : std::nullopt);
    auto view = auth_session_view(h.app());
    EXPECT_EQ(view.signed_in, signed_in);
    EXPECT_EQ(view.member, c.member);
    EXPECT_EQ(server_session_of(h.app()).has_value(), signed_in);
    // Nothing here asks the marketplace.
    EXPECT_TRUE(h.market.log().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionGuards,
    ::testing::Values(GuardCase{"Nobody", Held::Nobody, no_session, no_session, true, false},
                      GuardCase{"Owner", Held::Owner, std::nullopt, std::nullopt, true, false},
                      GuardCase{"Member", Held::Member, std::nullopt, std::nullopt, false, true},
                      // The marketplace guard names no ban: every refusal reads the same.
                      GuardCase{"BannedOwner", Held::BannedOwner, banned, no_session, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Passing false turns off the ban refusal. The same BannedOwner state that the table sees refused
// by default yields a client here, along with account id 7.
TEST(SessionGuardsUnguarded, GiveTheBannedClientAndItsAccount) {
    AuthHarness h;
    hold(h, Held::BannedOwner);
    auto found = h.run(require_marketplace_account(h.app(), false));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->user_id, 7u);
    // Handles share the client: the flag raised on one is seen on the other.
    auto again = h.run(require_marketplace_session(h.app(), false));
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->same_client(found->client));
    EXPECT_TRUE(h.run(is_account_banned(h.app())));
}

// Nobody is signed in here, so the ban can come only from the cloud overview. The state "banned"
// followed by "online", with a sync after each, gives the tray exactly true then false; asking
// is_account_banned adds no title of its own.
TEST(BanState, ServerFindingCountsAndReachesTheTray) {
    AuthHarness h;
    EXPECT_FALSE(h.run(is_account_banned(h.app())));
    h.cloud->set_overview({{"status", {{"cloud", {{"state", "banned"}}}}}});
    EXPECT_TRUE(h.run(is_account_banned(h.app())));
    h.run(sync_ban_state(h.app()));
    h.cloud->set_overview({{"status", {{"cloud", {{"state", "online"}}}}}});
    h.run(sync_ban_state(h.app()));
    EXPECT_EQ(h.titles(), (std::vector<bool>{true, false}));
}

// Uses one page twice: first with no session, where it must leave no trace, then over a held one,
// where its currency has to appear in the snapshot.
TEST(SessionData, ReplacedPageAndForgottenSession) {
    AuthHarness h;
    // Without a session the page is dropped.
    market::MainPage page;
    page.profile.id = 7;
    page.profile.currency = "$";
    page.csrf_token = "";
    h.run(replace_session(h.app(), page));
    EXPECT_EQ(h.run(snapshot_session(h.app())), std::nullopt);

    hold(h, Held::Owner);
    h.run(replace_session(h.app(), page));
    auto card = h.run(snapshot_session(h.app()));
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->currency, "$");
    // An empty token counts as none.
    EXPECT_EQ(h.run(session_csrf_token(h.app())), std::nullopt);

    // Puts an entry in the store and makes its removal fail, so forgetting meets a storage error
    // partway through.
    ASSERT_TRUE(h.secrets->write(session_entry, "x").ok());
    h.secrets->fail(core::MemorySecretStore::Operation::Remove, "locked");
    // The error is reported, yet the session must be gone from memory. Otherwise a locked store
    // would keep the user signed in after asking to leave.
    auto forgotten = h.run(forget_session(h.app()));
    EXPECT_EQ(forgotten.error().kind, ErrorKind::Storage);
    // Out of the state all the same.
    EXPECT_EQ(h.run(is_signed_in(h.app())), std::nullopt);
    EXPECT_FALSE(server_session_of(h.app()).has_value());
}

}  // namespace
}  // namespace zl::app::testing
