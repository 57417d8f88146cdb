/*
 * Calls the sign-in commands by name through `AuthHarness`, against a fake marketplace, a fake
 * server and an in-memory credential store. After a command the tests compare the answer with the
 * session held in memory and the one stored, which have to agree. An empty marketplace log proves
 * that a command decided without sending a request there. Functions set in `slots()` take the
 * place of the account switch, the restart and the browser.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/session/auth.hpp"
#include "desktop/session/tests/auth_fixture.hpp"
#include "zuvelo/page_main.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;

// Reads the store, not the session in memory. No value means either no entry or one that does not
// parse, so tests that need a true absence peek at the entry itself.
std::optional<StoredSession> stored(AuthHarness& h) {
    auto text = h.secrets->peek(session_entry);
    return text ? parse_stored_session(*text) : std::nullopt;
}

// Returns void because the ASSERT macros need it; a failed answer ends the helper before the card
// is read.
void expect_the_fake_card(AuthHarness& h, const CommandResult& answer) {
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const auto account = h.market.account();
    EXPECT_EQ((*answer)["id"], account.user_id);
    EXPECT_EQ((*answer)["username"], account.username);
    EXPECT_EQ((*answer)["balance"], account.balance);
    // The card's own JSON form, keys in order.
    std::vector<std::string> keys;
    // Compared as an ordered list, so a missing, added or moved key fails.
    for (const auto& item : answer->items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "username", "avatarUrl", "balance", "currency",
                                              "activeSales", "activePurchases", "unreadChats"}));
}

TEST(AuthLogin, KeySignsInStoresAndAnswersTheCard) {
    AuthHarness h;
    // Optional, so that a switch that was not called differs from one called with some id.
    std::optional<std::uint64_t> switched;
    std::vector<std::uint64_t> remembered;
    h.slots().switch_account = [&](AppContext&, core::SecretStore&,
                                   std::uint64_t id) -> Task<core::Result<bool>> {
        switched = id;
        // False means that the folder did not change hands, so sign-in goes on without a restart.
        co_return false;
    };
    h.slots().remember_account = [&](const market::ProfileCard& card) {
        remembered.push_back(card.id);
    };

    // The spaces around the key must be trimmed: the stored key is compared with the bare one
    // below.
    auto answer = h.call("auth_login_with_key", {{"key", "  " + h.key() + " "}});
    expect_the_fake_card(h, answer);
    const auto id = h.market.account().user_id;
    EXPECT_EQ(switched, id);
    // A list instead of a flag, so remembering the account twice would fail.
    EXPECT_EQ(remembered, std::vector<std::uint64_t>{id});

    auto kept = stored(h);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->golden_key, h.key());
    EXPECT_EQ(kept->source, SessionOrigin::Manual);
    EXPECT_FALSE(kept->banned);
    EXPECT_EQ(h.run(is_signed_in(h.app())), id);
    EXPECT_EQ(h.run(session_csrf_token(h.app())), h.market.account().csrf_token);

    // The server link signs in with the session key as the owner.
    auto link = server_session_of(h.app());
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->token, h.key());
    EXPECT_EQ(link->account_id, id);
    EXPECT_FALSE(link->member);
    EXPECT_EQ(link->session["goldenKey"], h.key());

    EXPECT_EQ(h.count_events("egress-changed"), 1u);
    // The title is set once, with the ban flag off.
    EXPECT_EQ(h.titles(), std::vector<bool>{false});
    // The key never reaches the interface.
    for (const auto& event : h.base.main_window->received()) {
        EXPECT_EQ(event.payload.find(h.key()), std::string::npos) << event.name;
    }
}

TEST(AuthLogin, RefusalsLeaveNothingStored) {
    struct Case {
        const char* name;
        std::string key;
        ErrorKind kind;
        bool asks_marketplace;
    };
    // The first two keys fail on their form alone, before any request; only the third gets as far
    // as the marketplace.
    const Case cases[] = {
        {"short", "abc", ErrorKind::Invalid, false},
        {"capital", "0123456789Abcdefghijklmnopqrstuv", ErrorKind::Invalid, false},
        // A well-formed key the marketplace does not know shows the visitor's page.
        {"visitor", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", ErrorKind::Unauthorized, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so the request log and the store start empty.
        AuthHarness h;
        auto answer = h.call("auth_login_with_key", {{"key", c.key}});
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().kind, c.kind);
        // An error may be shown or logged, so its message must not repeat the key.
        EXPECT_EQ(answer.error().message.find(c.key), std::string::npos);
        EXPECT_EQ(h.market.log().empty(), !c.asks_marketplace);
        EXPECT_EQ(h.secrets->peek(session_entry), std::nullopt);
        EXPECT_EQ(h.run(is_signed_in(h.app())), std::nullopt);
    }
}

// A switch that answers true asks for a restart.
TEST(AuthLogin, ChangedAccountRestartsAfterStoring) {
    AuthHarness h;
    bool restarted = false;
    bool stored_before_restart = false;
    h.slots().switch_account = [](AppContext&, core::SecretStore&,
                                  std::uint64_t) -> Task<core::Result<bool>> { co_return true; };
    h.slots().restart_program = [&](AppContext&) {
        restarted = true;
        // Sampled inside the restart itself: a real restart ends the process, so a session not
        // stored by then would be lost.
        stored_before_restart = h.secrets->peek(session_entry).has_value();
    };
    expect_the_fake_card(h, h.call("auth_login_with_key", {{"key", h.key()}}));
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(stored_before_restart);
}

TEST(AuthRestore, StoredSessionSignsInAgain) {
    AuthHarness h;
    // Nothing stored is an ordinary start: the answer is null, not an error.
    EXPECT_EQ(*h.call("auth_restore"), JsonValue(nullptr));

    ASSERT_TRUE(
        save_stored_session(*h.secrets, {h.key(), "Agent/9", SessionOrigin::Browser, false}).ok());
    expect_the_fake_card(h, h.call("auth_restore"));
    EXPECT_EQ(stored(h)->source, SessionOrigin::Browser);
    EXPECT_EQ(stored(h)->user_agent, "Agent/9");
    const auto log = h.market.log();
    ASSERT_FALSE(log.empty());
    // The agent stored with the key is the one sent with the request.
    EXPECT_EQ(log.back().header("user-agent"), "Agent/9");
}

// The two faults call for opposite treatment of the stored session.
TEST(AuthRestore, NetworkKeepsTheSessionExpiredKeyDropsIt) {
    AuthHarness h;
    ASSERT_TRUE(
        save_stored_session(*h.secrets, {h.key(), "ua", SessionOrigin::Manual, false}).ok());
    // A rate limit is reported as `Network` and says nothing about the key. The stored session
    // stays for the next attempt, though nobody is signed in meanwhile.
    h.market.fail_next(fakes::MarketFault::RateLimit);
    auto offline = h.call("auth_restore");
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error().kind, ErrorKind::Network);
    EXPECT_TRUE(stored(h).has_value());
    EXPECT_EQ(h.run(is_signed_in(h.app())), std::nullopt);

    // A redirect to the login page means that the key is no longer accepted, so the entry is
    // deleted and later starts do not try it again.
    h.market.fail_next(fakes::MarketFault::LoginRedirect);
    auto expired = h.call("auth_restore");
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error().kind, ErrorKind::Unauthorized);
    EXPECT_EQ(h.secrets->peek(session_entry), std::nullopt);
}

TEST(AuthRestore, StoredBanIsReportedWithoutAsking) {
    AuthHarness h;
    // The last value is the stored ban flag. It alone decides the answer, so the request log stays
    // empty.
    ASSERT_TRUE(save_stored_session(*h.secrets, {h.key(), "ua", SessionOrigin::Manual, true}).ok());
    auto answer = h.call("auth_restore");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, ErrorKind::Banned);
    EXPECT_TRUE(h.market.log().empty());
    EXPECT_TRUE(h.run(is_account_banned(h.app())));
    EXPECT_EQ(h.titles(), std::vector<bool>{true});
}

TEST(AuthLogout, ForgetsTheSessionAndTheBan) {
    AuthHarness h;
    ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
    // Set by hand, so that signing out has a ban to clear.
    h.slots().banned = true;
    EXPECT_EQ(*h.call("auth_logout"), JsonValue(nullptr));
    EXPECT_EQ(h.secrets->peek(session_entry), std::nullopt);
    // The refusal is now for a missing session, not for a ban.
    EXPECT_EQ(h.run(guard_session(h.app())).error().message, "Сессия не найдена");
    EXPECT_FALSE(h.run(is_account_banned(h.app())));
    EXPECT_EQ(h.titles().back(), false);
    EXPECT_FALSE(server_session_of(h.app()).has_value());
    // Signed out, refresh has nothing to refresh.
    EXPECT_EQ(h.call("auth_refresh").error().kind, ErrorKind::Unauthorized);
}

TEST(AuthRefresh, ReadsTheHeaderAgain) {
    AuthHarness h;
    ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
    h.market.set_balance("5,00 $");
    auto answer = h.call("auth_refresh");
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ((*answer)["balance"], "5,00 $");
    // A refresh has to update the session held in memory as well as the answer.
    EXPECT_EQ(h.run(snapshot_session(h.app()))->currency, "$");
}

// Follows a ban through the flag in memory, the stored session, the list of banned keys and the
// title. `auth_refresh` turns all four on and `ban_recheck` turns them off. If one were left
// behind, a lifted account would stay blocked somewhere.
TEST(AuthBan, FoundKeptRecheckedAndLifted) {
    AuthHarness h;
    ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
    h.market.set_banned(true);
    auto refreshed = h.call("auth_refresh");
    ASSERT_FALSE(refreshed.ok());
    EXPECT_EQ(refreshed.error().kind, ErrorKind::Banned);
    EXPECT_TRUE(h.run(is_account_banned(h.app())));
    EXPECT_TRUE(stored(h)->banned);
    EXPECT_EQ(*load_banned_keys(*h.secrets), std::vector<std::string>{h.key()});
    EXPECT_EQ(h.titles().back(), true);
    // Every guarded command is refused now.
    EXPECT_EQ(h.run(guard_session(h.app())).error().kind, ErrorKind::Banned);

    // Finding the ban still in force is a successful answer here, not a `Banned` error.
    EXPECT_EQ(*h.call("ban_recheck"), (JsonValue{{"banned", true}}));

    h.market.set_banned(false);
    EXPECT_EQ(*h.call("ban_recheck"), (JsonValue{{"banned", false}}));
    EXPECT_FALSE(h.run(is_account_banned(h.app())));
    EXPECT_FALSE(stored(h)->banned);
    EXPECT_TRUE(load_banned_keys(*h.secrets)->empty());
    EXPECT_TRUE(h.run(guard_session(h.app())).ok());
    EXPECT_EQ(h.titles().back(), false);
}

TEST(AuthBan, KnownBannedKeyIsRefusedAtOnce) {
    AuthHarness h;
    // No session is stored, only the key in the banned list. Sign-in consults that list before it
    // sends a request, hence the empty log.
    ASSERT_TRUE(remember_banned_key(*h.secrets, h.key()).ok());
    auto answer = h.call("auth_login_with_key", {{"key", h.key()}});
    EXPECT_EQ(answer.error(),
              (AppError{ErrorKind::Banned,
                        "Zuvelo заблокировал аккаунт. Лаунчер остановил все запросы к Zuvelo"}));
    EXPECT_TRUE(h.market.log().empty());
}

TEST(AuthBan, ReportMarksTheAccountAndTellsTheServer) {
    AuthHarness h;
    h.server.http().route("POST", "/api/v1/ban", fakes::json_response(200, {{"ok", true}}));
    ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
    // The fake marketplace was not told of a ban, so the mark comes from this report alone. The
    // note must reach the server unchanged.
    EXPECT_EQ(*h.call("ban_report", {{"note", "Zuvelo заблокировал аккаунт"}}), JsonValue(nullptr));
    EXPECT_TRUE(h.run(is_account_banned(h.app())));
    EXPECT_TRUE(stored(h)->banned);
    ASSERT_EQ(h.server.count("POST", "/api/v1/ban"), 1u);
    EXPECT_EQ(h.server.bodies("POST", "/api/v1/ban").at(0)["note"], "Zuvelo заблокировал аккаунт");
}

TEST(AuthJoin, PeekAndJoinAsAMember) {
    AuthHarness h;
    // Answers only the trimmed code, and only when no authorization header is sent. The additional
    // member "x" must not appear in the command's answer.
    h.server.http().route("GET", "/api/v1/join", [](const fakes::Request& r) {
        if (r.query != "code=ABCD-EFGH-IJKL-MNOP" || r.header("authorization")) {
            return fakes::json_response(404, {{"error", "приглашение не найдено"}});
        }
        return fakes::json_response(
            200, {{"owner", "boss"}, {"name", "helper"}, {"expiresAt", 1700000000}, {"x", 1}});
    });
    EXPECT_EQ(h.call("join_peek", {{"code", "  "}}).error(),
              (AppError{ErrorKind::Invalid, "Вставьте код или ссылку приглашения"}));
    EXPECT_EQ(h.call("auth_join", {{"code", ""}}).error().kind, ErrorKind::Invalid);

    auto invite = h.call("join_peek", {{"code", " ABCD-EFGH-IJKL-MNOP\n"}});
    ASSERT_TRUE(invite.ok()) << invite.error().message;
    EXPECT_EQ(*invite,
              (JsonValue{{"owner", "boss"}, {"name", "helper"}, {"expiresAt", 1700000000}}));

    // A refused code must leave nothing stored.
    EXPECT_FALSE(h.call("auth_join", {{"code", "WRONG"}}).ok());
    EXPECT_EQ(h.secrets->peek(session_entry), std::nullopt);

    auto joined = h.call("auth_join", {{"code", "ABCD-EFGH-IJKL-MNOP"}});
    expect_the_fake_card(h, joined);
    // The marketplace page came through the server's relay, not from the marketplace.
    EXPECT_TRUE(h.market.log().empty());
    EXPECT_TRUE(h.run(is_member_session(h.app())));
    EXPECT_EQ(stored(h)->source, SessionOrigin::Member);
    // For a member this field holds the server's token instead of a marketplace key; `source`
    // tells the two apart.
    EXPECT_EQ(stored(h)->golden_key, h.server.token());
    EXPECT_EQ(h.run(require_account_owner(h.app())).error().kind, ErrorKind::Forbidden);
    auto link = server_session_of(h.app());
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->member);
    EXPECT_EQ(link->token, h.server.token());

    // After a restart (nothing held) the member is restored through the relay again.
    h.slots().session.reset();
    h.slots().set_view(std::nullopt);
    expect_the_fake_card(h, h.call("auth_restore"));
    EXPECT_TRUE(h.run(is_member_session(h.app())));
    EXPECT_TRUE(h.market.log().empty());
}

TEST(AuthBrowser, UsesTheBrowsersKeyAndAgent) {
    AuthHarness h;
    // With no browser function set, the command fails with `Internal`.
    EXPECT_EQ(h.call("auth_login_with_browser").error().kind, ErrorKind::Internal);
    bool cancelled = false;
    h.slots().browser_sign_in = [&h](AppContext&) -> Task<core::Result<BrowserKey>> {
        // Key and agent come from the browser together and are stored together, so later requests
        // present the same agent.
        co_return BrowserKey{h.key(), "Browser/2"};
    };
    h.slots().cancel_browser_sign_in = [&](AppContext&) { cancelled = true; };
    expect_the_fake_card(h, h.call("auth_login_with_browser"));
    EXPECT_EQ(stored(h)->source, SessionOrigin::Browser);
    EXPECT_EQ(stored(h)->user_agent, "Browser/2");
    EXPECT_EQ(*h.call("auth_cancel_browser"), JsonValue(nullptr));
    EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace zl::app::testing
