#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async_rwlock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/session/auth_state.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/page_main.hpp"

namespace zl::core {
class SecretStore;
}
namespace zl::egress {
struct SessionView;
}

namespace zl::app {

class CommandTable;

// Credential entries of the sign-in.
inline constexpr std::string_view session_entry = "zuvelo-session";
inline constexpr std::string_view banned_keys_entry = "zuvelo-banned-keys";

// The refusals of the session guards.
inline constexpr std::string_view no_session_text = "Сессия не найдена";
inline constexpr std::string_view banned_account_text =
    "Zuvelo заблокировал аккаунт. Лаунчер остановил все запросы к Zuvelo";
inline constexpr std::string_view owner_only_text = "Это настраивает владелец аккаунта";
inline constexpr std::string_view empty_invite_text = "Вставьте код или ссылку приглашения";

// How the session was obtained: the seller's own key typed in, the controlled browser, or a
// team invitation (then `golden_key` holds the token the server gave at join).
enum class SessionOrigin { Manual, Browser, Member };
std::string_view session_origin_word(SessionOrigin origin);
std::optional<SessionOrigin> session_origin_from_word(std::string_view word);

struct StoredSession {
    std::string golden_key;
    std::string user_agent;
    SessionOrigin source = SessionOrigin::Manual;
    bool banned = false;
    bool operator==(const StoredSession&) const = default;
};

// {"golden_key","user_agent","source","banned"} as kept in "zuvelo-session".
std::string serialize_stored_session(const StoredSession& session);
// None for any text that is not such an object with a non-empty key and a known source.
std::optional<StoredSession> parse_stored_session(std::string_view text);

// The entry's session; none when absent, and none after deleting an entry whose text is
// not a session. Store failures are "storage" errors. Blocking.
core::Result<std::optional<StoredSession>> load_stored_session(core::SecretStore& store);
core::Result<void> save_stored_session(core::SecretStore& store, const StoredSession& session);

// The keys known to belong to banned accounts ("zuvelo-banned-keys", a JSON array of texts;
// an unreadable list counts as empty). Blocking.
core::Result<std::vector<std::string>> load_banned_keys(core::SecretStore& store);
core::Result<void> remember_banned_key(core::SecretStore& store, const std::string& key);
core::Result<void> forget_banned_key(core::SecretStore& store, const std::string& key);

// The refusal of a typed-in key before anything is sent: "invalid" with the text the key
// dialog shows; none for a usable key.
std::optional<core::AppError> check_session_key(std::string_view text);

// The signed-in session as held: the client (none while it is being built), the account,
// the last main-page read and what is stored.
struct HeldSession {
    std::optional<market::MarketClient> client;
    std::uint64_t user_id = 0;
    std::optional<market::MainPage> page;
    StoredSession stored;
};

// What the controlled browser hands back after a sign-in there.
struct BrowserKey {
    std::string golden_key;
    std::string user_agent;
};

struct AuthState::Slots {
    // Guards `session`.
    core::AsyncRwLock lock;
    std::optional<HeldSession> session;

    // Set by a ban report; cleared by a sign-out and a recheck that finds no ban.
    std::atomic<bool> banned{false};

    // A copy of the session's identity for readers that cannot wait for `lock` (the
    // server link's session source, the proxies). Written together with `session`.
    struct View {
        StoredSession stored;
        std::uint64_t user_id = 0;
    };
    std::optional<View> view() const;
    void set_view(std::optional<View> view);

    // Filled once by install_auth (or a test).
    std::shared_ptr<core::SecretStore> store() const;
    void set_store(std::shared_ptr<core::SecretStore> store);

    // Where clients go: the process's marketplace and outbound proxy unless a test says
    // otherwise.
    std::shared_ptr<const market::MarketSite> site;
    std::optional<market::ProxySetting> proxy;

    // Hooks of the concerns around the sign-in; each is skipped while empty.
    // The account change after a sign-in: true when the files of another account were
    // moved in (the program then restarts).
    std::function<Task<core::Result<bool>>(AppContext&, core::SecretStore&, std::uint64_t)>
        switch_account;
    std::function<void(const market::ProfileCard&)> remember_account;
    std::function<void(AppContext&)> restart_program;
    std::function<Task<core::Result<BrowserKey>>(AppContext&)> browser_sign_in;
    std::function<void(AppContext&)> cancel_browser_sign_in;

  private:
    mutable std::mutex mutex_;
    std::optional<View> view_;
    std::shared_ptr<core::SecretStore> store_;
};

// ---- Accessors of the held session (each takes the lock briefly) ----

// A new handle to the session's client; "unauthorized" "Сессия не найдена" without one,
// "banned" with the ban text when the client is marked banned.
Task<core::Result<market::MarketClient>> guard_session(AppContext& app);
Task<std::optional<std::uint64_t>> is_signed_in(AppContext& app);
Task<bool> is_member_session(AppContext& app);
Task<std::optional<market::ProfileCard>> snapshot_session(AppContext& app);
Task<std::optional<std::string>> session_csrf_token(AppContext& app);
// Replaces the held page data; dropped while nobody is signed in.
Task<void> replace_session(AppContext& app, market::MainPage page);
// Takes the session out, then deletes the stored entry (whose failure is reported).
Task<core::Result<void>> forget_session(AppContext& app);
// Reads the main page again with `client` and keeps it in the session of that same client
// only: an account signed in meanwhile never gets another account's token and card.
// `kept` tells whether that session was still held.
Task<core::Result<market::MainPage, market::MarketError>> reread_session_page(
    AppContext& app, market::MarketClient client, bool& kept);
// The session check of long reads: the page read again (and kept as above), or its error;
// a session that is no longer valid ("unauthorized", "banned") is forgotten.
Task<core::Result<market::MainPage>> refresh_session_data(AppContext& app,
                                                          market::MarketClient client);
Task<bool> is_account_banned(AppContext& app);
// Recomputes the ban state, keeps it with the stored session and puts it in the tray.
Task<void> sync_ban_state(AppContext& app);
// "forbidden" for a team member's session; passes for the owner and while signed out.
Task<core::Result<void>> require_account_owner(AppContext& app);

// The client and the account, taken under one hold of the lock; any refusal becomes
// "unauthorized" "Сессия не найдена". With `guarded` a banned client is refused too.
struct MarketSession {
    market::MarketClient client;
    std::uint64_t user_id = 0;
};
Task<core::Result<MarketSession>> require_marketplace_account(AppContext& app, bool guarded = true);
Task<core::Result<market::MarketClient>> require_marketplace_session(AppContext& app,
                                                                     bool guarded = true);

// The server link's sign-in as the session gives it (bearer token: the session key, or a
// member's token); none while signed out. Never blocks.
std::optional<ServerSession> server_session_of(AppContext& app);
// The proxies' view of the session. Never blocks.
egress::SessionView auth_session_view(AppContext& app);

// Keeps the credential store and points the server link's session source at the session.
void install_auth(AppContext& app, std::shared_ptr<core::SecretStore> store);

// ---- Signing in ----

// The client of a stored session: an own-key client through the outbound proxy, or a
// member's relay client under the program's server ("/api/v1/relay/").
core::Result<market::MarketClient, market::MarketError> build_session_client(
    AppContext& app, const StoredSession& stored);

// Builds the client for a stored session (an own-key client through the outbound proxy,
// or a member's relay client under the server), reads the main page with it, then stores
// the session and completes the sign-in. The card of the page.
Task<core::Result<market::ProfileCard>> sign_in_with(AppContext& app, StoredSession session);

// What `ban_recheck` learned.
struct BanCheck {
    bool banned = false;
};

// What `join_peek` shows of an invitation: the server's values as they came, null when
// it sent none.
struct InvitePeek {
    nlohmann::ordered_json owner;
    nlohmann::ordered_json name;
    nlohmann::ordered_json expires_at;
};

// auth_*, ban_recheck, ban_report and join_peek.
void register_auth_commands(CommandTable& table, AppContext& app);
// The session folder's commands: sign-in and opening marketplace pages.
void register_session_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::BanCheck> {
    static constexpr std::string_view expecting = "struct BanCheck";
    static constexpr auto fields = std::tuple{field("banned", &zl::app::BanCheck::banned)};
    static zl::app::BanCheck defaults() { return {}; }
};
template <>
struct zl::core::JsonRecord<zl::app::InvitePeek> {
    using R = zl::app::InvitePeek;
    static constexpr std::string_view expecting = "struct InvitePeek";
    static constexpr auto fields = std::tuple{
        field("owner", &R::owner),
        field("name", &R::name),
        field("expiresAt", &R::expires_at),
    };
    static R defaults() { return {}; }
};
