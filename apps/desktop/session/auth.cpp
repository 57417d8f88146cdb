/*
 * Signs the program in to a marketplace account and keeps the resulting session for the other
 * features. sign_in_with builds a client, takes a loaded main page as proof that the key works,
 * and passes both to complete_sign_in, which switches the account's files, saves the session and
 * only then holds it. The held session sits behind slots.lock, taken with co_await; a smaller
 * copy, the view, sits behind a plain mutex for callers that are not coroutines, so the two must
 * change together. A ban learned from the client, the stored mark or the server link is merged by
 * is_account_banned and written back by sync_ban_state. install_auth has to supply the store
 * first, or sessions live in memory only.
 */
#include "desktop/session/auth.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "core/text.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/cloud/sync_loop.hpp"
#include "desktop/egress/egress.hpp"
#include "desktop/settings/settings.hpp"
#include "egress/service.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::app {

namespace {

using core::AppError;
using core::ErrorKind;
using Slots = AuthState::Slots;

AppError no_session_error() {
    return core::make_app_error(ErrorKind::Unauthorized, std::string(no_session_text));
}

// Runs credential-store work on the blocking pool (inline without a runtime).
template <class F>
Task<std::invoke_result_t<F&>> off_loop(AppContext& app, F work) {
    if (!app.runtime()) co_return work();
    co_return co_await core::run_blocking(*app.runtime(), std::move(work));
}

// Gives null both for a missing key and for a value that is not an object, so nested lookups need
// only a null test per step. The pointer leads into `object` and lasts no longer than it does.
const JsonValue* member_of(const JsonValue& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The server link's overview names the state of the account's engine there; "banned" is
// the server's own finding.
bool server_reports_ban(AppContext& app) {
    auto cloud = app.states().get<CloudState>();
    auto overview = cloud ? cloud->overview() : std::nullopt;
    // The three lookups below follow status, cloud, state: {"status":{"cloud":{"state":"banned"}}}
    // gives true. A missing step, another type or no overview at all counts as no ban, since the
    // link may simply not have reported yet.
    if (!overview) return false;
    const JsonValue* status = member_of(*overview, "status");
    const JsonValue* engine = status ? member_of(*status, "cloud") : nullptr;
    const JsonValue* state = engine ? member_of(*engine, "state") : nullptr;
    return state && state->is_string() && state->get<std::string>() == "banned";
}

// Manual and Browser sessions both count as the owner's. The test is by exclusion, so an origin
// added later is treated as the owner's until it is named here.
bool is_owner_origin(SessionOrigin origin) {
    return origin != SessionOrigin::Member;
}

void update_tray(AppContext& app, bool banned) {
    if (app.seams().update_tray_title) app.seams().update_tray_title(banned);
}

}  // namespace

// ---- The state ----

AuthState::AuthState() : slots_(std::make_unique<Slots>()) {}
AuthState::~AuthState() = default;

// Returns a copy, so the mutex is held only for the copying and the caller may keep the result
// while another sign-in replaces the view.
std::optional<AuthState::Slots::View> AuthState::Slots::view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

void AuthState::Slots::set_view(std::optional<View> view) {
    std::lock_guard lock(mutex_);
    view_ = std::move(view);
}

// The returned shared_ptr keeps the store alive for work queued on the blocking pool, even if
// set_store puts another in its place meanwhile.
std::shared_ptr<core::SecretStore> AuthState::Slots::store() const {
    std::lock_guard lock(mutex_);
    return store_;
}

void AuthState::Slots::set_store(std::shared_ptr<core::SecretStore> store) {
    std::lock_guard lock(mutex_);
    store_ = std::move(store);
}

// ---- The stored session ----

std::string_view session_origin_word(SessionOrigin origin) {
    switch (origin) {
        case SessionOrigin::Manual:
            return "manual";
        case SessionOrigin::Browser:
            return "browser";
        case SessionOrigin::Member:
            return "member";
    }
    // Reached only by a value outside the enumerators.
    return "manual";
}

std::optional<SessionOrigin> session_origin_from_word(std::string_view word) {
    // Compares against session_origin_word, so the words are spelled in one place. A new origin
    // must be added to this list as well, or sessions saved with it will not parse. Matching is
    // exact: "Browser" finds nothing.
    for (const auto origin :
         {SessionOrigin::Manual, SessionOrigin::Browser, SessionOrigin::Member}) {
        if (session_origin_word(origin) == word) return origin;
    }
    return std::nullopt;
}

std::string serialize_stored_session(const StoredSession& session) {
    JsonValue value = JsonValue::object();
    value["golden_key"] = session.golden_key;
    value["user_agent"] = session.user_agent;
    value["source"] = std::string(session_origin_word(session.source));
    value["banned"] = session.banned;
    return value.dump();
}

std::optional<StoredSession> parse_stored_session(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so ends in the next test.
    const JsonValue value = JsonValue::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const JsonValue* key = member_of(value, "golden_key");
    const JsonValue* agent = member_of(value, "user_agent");
    const JsonValue* source = member_of(value, "source");
    const JsonValue* banned = member_of(value, "banned");
    // An empty key makes the whole record unusable, whereas an empty user agent is accepted, since
    // only its type is checked below.
    if (!key || !key->is_string() || key->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    if (!agent || !agent->is_string() || !source || !source->is_string()) return std::nullopt;
    // The mark may be absent, which reads as not banned, but a present one of another type rejects
    // the record. For example, {"golden_key":"k","user_agent":"u","source":"browser"} parses with
    // banned false, while adding "banned":1 gives nothing.
    if (banned && !banned->is_boolean()) return std::nullopt;
    auto origin = session_origin_from_word(source->get_ref<const std::string&>());
    if (!origin) return std::nullopt;
    StoredSession session;
    session.golden_key = key->get<std::string>();
    session.user_agent = agent->get<std::string>();
    session.source = *origin;
    session.banned = banned && banned->get<bool>();
    return session;
}

// Separates a store that fails (an error) from one that holds no session (an empty optional inside
// a successful result). Callers have to test both levels.
core::Result<std::optional<StoredSession>> load_stored_session(core::SecretStore& store) {
    auto text = core::read_secret_entry(store, session_entry);
    if (!text) return std::move(text).error();
    if (!*text) return std::optional<StoredSession>{};
    if (auto session = parse_stored_session(**text)) return std::optional<StoredSession>(*session);
    // An entry that does not parse is deleted, so the next load finds plain absence. If the
    // deletion fails, that error is returned instead of "no session".
    auto removed = core::write_secret_entry(store, session_entry, std::nullopt);
    if (!removed) return std::move(removed).error();
    return std::optional<StoredSession>{};
}

core::Result<void> save_stored_session(core::SecretStore& store, const StoredSession& session) {
    return core::write_secret_entry(store, session_entry, serialize_stored_session(session));
}

// Only a failing store is an error. A missing entry or text that is not a JSON array reads as an
// empty list, and items that are not strings are dropped, so the next save writes the list without
// them.
core::Result<std::vector<std::string>> load_banned_keys(core::SecretStore& store) {
    auto text = core::read_secret_entry(store, banned_keys_entry);
    if (!text) return std::move(text).error();
    std::vector<std::string> keys;
    if (!*text) return keys;
    const JsonValue value = JsonValue::parse(**text, nullptr, false);
    if (!value.is_array()) return keys;
    for (const auto& item : value) {
        if (item.is_string()) keys.push_back(item.get<std::string>());
    }
    return keys;
}

namespace {

core::Result<void> save_banned_keys(core::SecretStore& store,
                                    const std::vector<std::string>& keys) {
    // An empty list deletes the entry instead of storing "[]"; load_banned_keys reads both the
    // same way.
    if (keys.empty()) return core::write_secret_entry(store, banned_keys_entry, std::nullopt);
    JsonValue list = JsonValue::array();
    for (const auto& key : keys) list.push_back(key);
    return core::write_secret_entry(store, banned_keys_entry, list.dump());
}

}  // namespace

core::Result<void> remember_banned_key(core::SecretStore& store, const std::string& key) {
    auto keys = load_banned_keys(store);
    // Stopping here matters: going on with an empty list after a failed read would overwrite the
    // keys already remembered.
    if (!keys) return std::move(keys).error();
    // A key already listed costs no write, so the list holds no duplicates from repeated bans.
    if (std::find(keys->begin(), keys->end(), key) != keys->end()) return {};
    keys->push_back(key);
    return save_banned_keys(store, *keys);
}

core::Result<void> forget_banned_key(core::SecretStore& store, const std::string& key) {
    auto keys = load_banned_keys(store);
    if (!keys) return std::move(keys).error();
    const auto before = keys->size();
    std::erase(*keys, key);
    // An unchanged size means the key was not listed, and the store is left untouched.
    if (keys->size() == before) return {};
    return save_banned_keys(store, *keys);
}

// Returns the reason for refusal, or nothing when the key has the right form. The surrounding
// blanks are ignored for the check only; the trimmed text is not handed back.
std::optional<AppError> check_session_key(std::string_view text) {
    const std::string_view key = core::trim(text);
    if (key.empty()) return core::make_app_error(ErrorKind::Invalid, "Вставьте ключ");
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (!plain) {
        return core::make_app_error(ErrorKind::Invalid, "Только строчные латинские буквы и цифры");
    }
    // Tested after the alphabet, so only ASCII is left and the byte count shown equals the number
    // of characters. "abc" reports 3 of 32, while "ABC" has already been refused for its letters.
    if (key.size() != 32) {
        return core::make_app_error(ErrorKind::Invalid,
                                    "Нужно 32 символа, сейчас " + std::to_string(key.size()));
    }
    return std::nullopt;
}

// ---- Accessors ----

Task<core::Result<market::MarketClient>> guard_session(AppContext& app) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return no_session_error();
    Slots& slots = state->slots();
    std::optional<market::MarketClient> client;
    {
        // The client is copied out and the lock released at the end of this block, so callers make
        // their requests without holding up a sign-in or sign-out.
        auto guard = co_await slots.lock.read();
        if (slots.session && slots.session->client) client = *slots.session->client;
    }
    if (!client) co_return no_session_error();
    // A banned client gets its own error kind here, unlike in require_marketplace_account, which
    // reports it as no session.
    if (client->banned()) {
        co_return core::make_app_error(ErrorKind::Banned, std::string(banned_account_text));
    }
    co_return std::move(*client);
}

Task<std::optional<std::uint64_t>> is_signed_in(AppContext& app) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return std::nullopt;
    Slots& slots = state->slots();
    auto guard = co_await slots.lock.read();
    if (!slots.session) co_return std::nullopt;
    co_return slots.session->user_id;
}

Task<bool> is_member_session(AppContext& app) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return false;
    Slots& slots = state->slots();
    auto guard = co_await slots.lock.read();
    co_return slots.session&& slots.session->stored.source == SessionOrigin::Member;
}

Task<std::optional<market::ProfileCard>> snapshot_session(AppContext& app) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return std::nullopt;
    Slots& slots = state->slots();
    auto guard = co_await slots.lock.read();
    // A session can be held without a page, so an empty result does not mean signed out;
    // is_signed_in answers that.
    if (!slots.session || !slots.session->page) co_return std::nullopt;
    co_return slots.session->page->profile;
}

Task<std::optional<std::string>> session_csrf_token(AppContext& app) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return std::nullopt;
    Slots& slots = state->slots();
    auto guard = co_await slots.lock.read();
    // An empty token is reported as none, so callers have a single case to handle.
    if (!slots.session || !slots.session->page || slots.session->page->csrf_token.empty()) {
        co_return std::nullopt;
    }
    co_return slots.session->page->csrf_token;
}

Task<void> replace_session(AppContext& app, market::MainPage page) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return;
    Slots& slots = state->slots();
    auto guard = co_await slots.lock.write();
    // Only the page changes; the client, the user id and the view stay. With no session held the
    // page is dropped. Clients are not compared as in reread_session_page, so the caller must know
    // that the page belongs to the held session.
    if (slots.session) slots.session->page = std::move(page);
}

Task<core::Result<void>> forget_session(AppContext& app) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return core::Result<void>{};
    Slots& slots = state->slots();
    {
        auto guard = co_await slots.lock.write();
        // Memory is cleared before the store. If deleting the entry then fails, the caller gets
        // the error, but the program is already signed out for this run.
        slots.session.reset();
        slots.set_view(std::nullopt);
    }
    auto store = slots.store();
    if (!store) co_return core::Result<void>{};
    auto work = [store] { return core::write_secret_entry(*store, session_entry, std::nullopt); };
    co_return co_await off_loop(app, std::move(work));
}

Task<core::Result<market::MainPage, market::MarketError>> reread_session_page(
    AppContext& app, market::MarketClient client, bool& kept) {
    kept = false;
    // The request runs without the lock, so the session may be replaced or dropped before the
    // answer arrives.
    auto page = co_await market::load_app_data(client);
    if (!page) co_return page;
    if (auto state = app.states().get<AuthState>()) {
        Slots& slots = state->slots();
        auto guard = co_await slots.lock.write();
        // The page is stored only if the session still uses the client that fetched it; otherwise
        // one account's page would land in another's session. `kept` tells the caller which
        // happened, and the page is returned either way.
        if (slots.session && slots.session->client && slots.session->client->same_client(client)) {
            slots.session->page = *page;
            kept = true;
        }
    }
    co_return page;
}

Task<core::Result<market::MainPage>> refresh_session_data(AppContext& app,
                                                          market::MarketClient client) {
    bool kept = false;
    auto page = co_await reread_session_page(app, std::move(client), kept);
    if (page) co_return std::move(page).value();
    AppError error = market::convert_client_error(std::move(page).error());
    // Only these two kinds end the session. Any other failure, such as a lost connection, leaves
    // it held for a later attempt.
    if (error.kind == ErrorKind::Unauthorized || error.kind == ErrorKind::Banned) {
        auto forgotten = co_await forget_session(app);
        if (!forgotten) co_return std::move(forgotten).error();
    }
    co_return error;
}

// Asks the sources in turn: the shared flag, the mark saved with the session, the live client,
// then the server link. One positive answer is enough, and the read lock is released before the
// link is asked.
Task<bool> is_account_banned(AppContext& app) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return false;
    Slots& slots = state->slots();
    if (slots.banned.load()) co_return true;
    {
        auto guard = co_await slots.lock.read();
        if (slots.session) {
            if (slots.session->stored.banned) co_return true;
            if (slots.session->client && slots.session->client->banned()) co_return true;
        }
    }
    co_return server_reports_ban(app);
}

Task<void> sync_ban_state(AppContext& app) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return;
    Slots& slots = state->slots();
    // Awaited before the write lock below is taken, because is_account_banned takes the same lock
    // for reading.
    const bool banned = co_await is_account_banned(app);
    // A ban found by any road is kept with the stored session, so the next start knows it.
    std::optional<StoredSession> newly_banned;
    if (banned) {
        auto guard = co_await slots.lock.write();
        // The session is looked up again, as it may have gone since the check. The mark also makes
        // the save and the event happen once per session: a second call finds it set and only
        // refreshes the tray.
        if (slots.session && !slots.session->stored.banned) {
            slots.session->stored.banned = true;
            newly_banned = slots.session->stored;
            slots.set_view(Slots::View{slots.session->stored, slots.session->user_id});
        }
    }
    if (newly_banned) {
        if (auto store = slots.store()) {
            auto work = [store, stored = *newly_banned] {
                // A failed write only loses the mark; the marketplace tells again.
                (void)save_stored_session(*store, stored);
                // A member's key is left out because sign_in_with consults the list for owner
                // origins only.
                if (is_owner_origin(stored.source))
                    (void)remember_banned_key(*store, stored.golden_key);
            };
            co_await off_loop(app, std::move(work));
        }
        emit_egress_changed(app);
    }
    // Runs for both outcomes, so a tray title left over from an earlier ban is also reset.
    update_tray(app, banned);
}

Task<core::Result<void>> require_account_owner(AppContext& app) {
    auto forbidden = [] {
        return core::make_app_error(ErrorKind::Forbidden, std::string(owner_only_text));
    };
    // Refuses only when a member session is held. Being signed out passes, so callers that need a
    // session must check for one separately.
    if (auto state = app.states().get<AuthState>()) {
        Slots& slots = state->slots();
        auto guard = co_await slots.lock.read();
        if (slots.session && slots.session->stored.source == SessionOrigin::Member) {
            co_return forbidden();
        }
    }
    co_return core::Result<void>{};
}

Task<core::Result<MarketSession>> require_marketplace_account(AppContext& app, bool guarded) {
    auto state = app.states().get<AuthState>();
    if (!state) co_return no_session_error();
    Slots& slots = state->slots();
    std::optional<MarketSession> found;
    {
        auto guard = co_await slots.lock.read();
        if (slots.session && slots.session->client) {
            // The client and the id are copied under one lock, so they always describe the same
            // session.
            found = MarketSession{*slots.session->client, slots.session->user_id};
        }
    }
    // With `guarded` false a banned client is still handed out, for callers that can work with it.
    if (!found || (guarded && found->client.banned())) co_return no_session_error();
    co_return std::move(*found);
}

Task<core::Result<market::MarketClient>> require_marketplace_session(AppContext& app,
                                                                     bool guarded) {
    auto found = co_await require_marketplace_account(app, guarded);
    if (!found) co_return std::move(found).error();
    co_return std::move(found->client);
}

std::optional<ServerSession> server_session_of(AppContext& app) {
    auto state = app.states().get<AuthState>();
    // Reads the view, not the session, since this function is not a coroutine and cannot await
    // slots.lock.
    auto view = state ? state->slots().view() : std::nullopt;
    if (!view) return std::nullopt;
    ServerSession session;
    session.token = view->stored.golden_key;
    session.account_id = view->user_id;
    session.member = view->stored.source == SessionOrigin::Member;
    session.session = JsonValue::object();
    session.session["goldenKey"] = view->stored.golden_key;
    session.session["userAgent"] = view->stored.user_agent;
    return session;
}

egress::SessionView auth_session_view(AppContext& app) {
    egress::SessionView view;
    auto state = app.states().get<AuthState>();
    auto held = state ? state->slots().view() : std::nullopt;
    if (!held) return view;
    view.signed_in = true;
    view.member = held->stored.source == SessionOrigin::Member;
    // An id of 0 leaves account_id unset while signed_in stays true, so signed in does not imply a
    // known account.
    if (held->user_id != 0) view.account_id = held->user_id;
    return view;
}

// The callbacks set below keep a reference to `app`, so it must outlive the states holding them.
// They read the session on each call, so this can run before anyone has signed in.
void install_auth(AppContext& app, std::shared_ptr<core::SecretStore> store) {
    auto state = app.states().get<AuthState>();
    if (!state) return;
    Slots& slots = state->slots();
    slots.set_store(std::move(store));
    if (auto cloud = app.states().get<CloudState>()) {
        cloud->set_session_source([&app] { return server_session_of(app); });
    }
    // Saved settings label their amounts with the currency of the held session's card.
    if (auto settings = app.states().get<SettingsState>()) {
        settings->set_account_currency([&app]() -> Task<std::optional<std::string>> {
            auto card = co_await snapshot_session(app);
            if (!card) co_return std::nullopt;
            co_return card->currency;
        });
    }
}

// ---- Signing in ----

core::Result<market::MarketClient, market::MarketError> build_session_client(
    AppContext& app, const StoredSession& stored) {
    auto state = app.states().get<AuthState>();
    if (!state || !app.runtime()) return market::MarketError::other("Вход ещё не готов");
    const Slots& slots = state->slots();
    // A site or proxy set in the slots takes precedence; otherwise the default ones are used.
    const market::ClientSetup setup{*app.runtime(), slots.site ? slots.site : market::market_site(),
                                    slots.proxy ? slots.proxy : market::outbound_proxy()};
    // A member's requests go through the server's relay, with the stored key passed to the relay
    // client. Owner sessions get a client built directly from the key.
    if (stored.source == SessionOrigin::Member) {
        return market::new_relay_client(setup, server_url(app, "/api/v1/relay/"), stored.golden_key,
                                        stored.user_agent);
    }
    return market::new_session_client(setup, stored.golden_key, stored.user_agent);
}

namespace {

// Stores the proven session, moves the account's files when the account changed, holds
// the session and tells the other concerns.
Task<core::Result<market::ProfileCard>> complete_sign_in(AppContext& app, Slots& slots,
                                                         market::MarketClient client,
                                                         market::MainPage page,
                                                         StoredSession stored) {
    // Copied now because the page is moved into the held session below, and the card is still
    // needed after that.
    const market::ProfileCard card = page.profile;
    const std::uint64_t user_id = card.id;
    const bool owner = is_owner_origin(stored.source);
    auto store = slots.store();
    bool account_changed = false;
    // Comes before saving and holding the session: when the switch fails, the sign-in ends here
    // and the previously held session stays in place.
    if (store && slots.switch_account) {
        auto switched = co_await slots.switch_account(app, *store, user_id);
        if (!switched) co_return std::move(switched).error();
        account_changed = *switched;
    }
    stored.banned = false;
    if (store) {
        auto work = [store, stored] { return save_stored_session(*store, stored); };
        auto saved = co_await off_loop(app, std::move(work));
        // A session that cannot be saved is not held either, so memory never gets ahead of the
        // store.
        if (!saved) co_return std::move(saved).error();
    }
    {
        auto guard = co_await slots.lock.write();
        slots.session = HeldSession{std::move(client), user_id, std::move(page), stored};
        slots.set_view(Slots::View{stored, user_id});
    }
    // The page answered for this key: whatever ban was known before is over.
    slots.banned.store(false);
    if (owner) {
        if (slots.remember_account) slots.remember_account(card);
        // A proxy that cannot be bound stays the current one; the next sign-in binds it.
        (void)bind_account_proxy(app, user_id);
    }
    emit_egress_changed(app);
    // The server link should not wait out its pause to learn about the new session.
    wake_cloud_link(app);
    // Must follow the clearing of slots.banned above; run earlier, it would stamp the old
    // account's ban on the new session. It can still find a ban through the client or the server
    // link.
    co_await sync_ban_state(app);
    // Left until last, when the session is saved and the ban state settled, because the restart
    // ends this run.
    if (account_changed && slots.restart_program) slots.restart_program(app);
    co_return card;
}

}  // namespace

Task<core::Result<market::ProfileCard>> sign_in_with(AppContext& app, StoredSession session) {
    auto state = app.states().get<AuthState>();
    if (!state || !app.runtime()) {
        co_return core::make_app_error(ErrorKind::Internal, "Вход ещё не готов");
    }
    Slots& slots = state->slots();
    auto store = slots.store();
    const bool owner = is_owner_origin(session.source);
    // The owner's marketplace traffic goes only through the account's proxy: without one the
    // seller hears that, not a refusal of the forwarder.
    if (owner) {
        // Tested before any store or network work. Member sessions skip both this and the list of
        // banned keys.
        if (auto refused = account_proxy_refusal(app)) co_return *refused;
    }
    if (owner && store) {
        auto work = [store] { return load_banned_keys(*store); };
        auto banned = co_await off_loop(app, std::move(work));
        // A list that cannot be read does not stop the sign-in; the marketplace's own answer then
        // decides.
        if (banned &&
            std::find(banned->begin(), banned->end(), session.golden_key) != banned->end()) {
            co_return core::make_app_error(ErrorKind::Banned, std::string(banned_account_text));
        }
    }
    auto client = build_session_client(app, session);
    if (!client) co_return market::convert_client_error(std::move(client).error());
    auto page = co_await market::load_app_data(*client);
    if (!page) {
        const market::MarketError failure = std::move(page).error();
        if (failure.kind == market::MarketError::Kind::Banned && store) {
            // Remembered, so the key is refused at once from now on.
            auto work = [store, session] {
                auto marked = session;
                marked.banned = true;
                if (is_owner_origin(marked.source))
                    (void)remember_banned_key(*store, marked.golden_key);
                auto current = load_stored_session(*store);
                // The saved session is marked only if it holds the refused key. If key A is saved
                // and a sign-in with key B turns out banned, B joins the list and A's record stays
                // as it was.
                if (current && *current && (*current)->golden_key == marked.golden_key) {
                    (void)save_stored_session(*store, marked);
                }
            };
            co_await off_loop(app, std::move(work));
        }
        co_return market::convert_client_error(failure);
    }
    co_return co_await complete_sign_in(app, slots, std::move(*client), std::move(*page),
                                        std::move(session));
}

}  // namespace zl::app
