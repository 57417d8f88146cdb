/*
 * Carries out the account commands: signing in by typed key, browser or invitation, restoring and
 * refreshing the session, signing out, and tracking bans. The sign-in paths reduce their input to
 * a StoredSession and pass it to sign_in_with, and a restore does the same with the stored entry.
 * The commands share the AuthState slots: the session under its async lock, the process-wide ban
 * flag and the credential store. A refresh sorts failures by kind, so a ban is recorded with the
 * session kept, while a dead key is forgotten. Handlers hold the AppContext by reference, so it
 * must outlive the command table.
 */
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/http_async.hpp"
#include "core/http_client.hpp"
#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/cloud/sync_loop.hpp"
#include "desktop/egress/egress.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/commands.hpp"
#include "desktop/session/open_pages.hpp"
#include "egress/service.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::app {

namespace {

using core::AppError;
using core::ErrorKind;
using core::HttpMethod;
using Slots = AuthState::Slots;

// Also the answer when there is no cloud state or no runtime, so the caller sees one network error
// whether or not a request went out.
constexpr std::string_view server_silent_text = "Сервер доступа не отвечает";
// Used by the join when the server accepted the request but its answer has no usable token.
constexpr std::string_view server_odd_text = "Сервер ответил непонятно";

// Callers check the result for null. Holding the shared_ptr in a local keeps the slots alive
// across their co_awaits.
std::shared_ptr<AuthState> auth_of(AppContext& app) {
    return app.states().get<AuthState>();
}

using CardResult = core::Result<market::ProfileCard>;
using Done = core::Result<void>;

// Runs blocking credential store work off the event loop. The callable is moved into the job, so
// it must own what it uses: the lambdas here capture the store's shared_ptr by value.
template <class F>
Task<std::invoke_result_t<F&>> commands_off_loop(AppContext& app, F work) {
    // Without a runtime there is nothing to hand the work to, so it runs inline and blocks the
    // caller.
    if (!app.runtime()) co_return work();
    co_return co_await core::run_blocking(*app.runtime(), std::move(work));
}

// A request to the program's server that needs no sign-in (an invitation is its own
// credential), so it also works while signed out or signed in to another account.
Task<CommandResult> open_server_request(AppContext& app, HttpMethod method, std::string path,
                                        std::optional<JsonValue> body) {
    auto cloud = app.states().get<CloudState>();
    if (!cloud || !app.runtime()) {
        co_return core::make_app_error(ErrorKind::Network, std::string(server_silent_text));
    }
    // One local copy serves the client, the URL and the version header, so all three describe the
    // same endpoint.
    const ServerEndpoint endpoint = cloud->endpoint();
    auto client = server_client(endpoint);
    if (!client) co_return std::move(client).error();
    core::HttpRequest request;
    request.method = method;
    request.url = server_url(endpoint, path);
    request.timeout = server_request_limit;
    request.header("x-launcher-version", endpoint.version);
    if (body) request.json(body->dump());
    auto answer = co_await core::send_async(*app.runtime(), std::move(*client), std::move(request));
    if (!answer)
        co_return core::make_app_error(ErrorKind::Network, std::string(server_silent_text));
    JsonValue value;
    // An HTTP answer can still be a refusal, which is returned as the error. Otherwise the value
    // goes back as it came, and callers must check its JSON type themselves.
    if (auto error = map_server_answer(answer->status, answer->body, &value)) co_return *error;
    co_return value;
}

// Trims first, so a code of blanks alone counts as missing and is refused before any request.
std::optional<std::string> invite_code(const CommandContext& ctx) {
    std::string code(core::trim(ctx.text("code")));
    if (code.empty()) return std::nullopt;
    return code;
}

AppError empty_invite() {
    return core::make_app_error(ErrorKind::Invalid, std::string(empty_invite_text));
}

// The check supplies the refusal text and the parse extracts the key. If the parse still finds
// none, the second check_session_key call must yield a refusal, because its result is dereferenced
// untested.
Task<CardResult> login_with_key(AppContext& app, std::string text) {
    if (auto refused = check_session_key(text)) co_return *refused;
    auto key = market::parse_golden_key(text);
    if (!key) co_return *check_session_key("");
    StoredSession session{std::move(*key), market::browser_user_agent(), SessionOrigin::Manual,
                          false};
    co_return co_await sign_in_with(app, std::move(session));
}

Task<CardResult> login_with_browser(AppContext& app) {
    auto state = auth_of(app);
    if (!state || !state->slots().browser_sign_in) {
        co_return core::make_app_error(ErrorKind::Internal, "Вход через браузер сейчас недоступен");
    }
    // The sign-in window reaches the marketplace through the account's proxy too.
    if (auto refused = account_proxy_refusal(app)) co_return *refused;
    auto got = co_await state->slots().browser_sign_in(app);
    if (!got) co_return std::move(got).error();
    StoredSession session;
    session.golden_key = std::move(got->golden_key);
    // The agent the browser signed in with is stored with the key. Only when it reports none does
    // the default used for typed keys take its place.
    session.user_agent =
        got->user_agent.empty() ? market::browser_user_agent() : std::move(got->user_agent);
    session.source = SessionOrigin::Browser;
    co_return co_await sign_in_with(app, std::move(session));
}

// A key that no longer opens the account is dropped, so the next start asks for a new one.
bool drops_session(const AppError& error) {
    // Other kinds, Banned and Network among them, give false, so a ban or a lost connection does
    // not cost the user the stored key.
    return error.kind == ErrorKind::Unauthorized || error.kind == ErrorKind::Revoked ||
           error.kind == ErrorKind::InvalidKey;
}

// No store or no stored entry is a success with an empty card, meaning nobody to restore; an error
// means there was something to restore or read and it failed.
Task<core::Result<std::optional<market::ProfileCard>>> restore(AppContext& app) {
    using Restored = std::optional<market::ProfileCard>;
    auto state = auth_of(app);
    auto store = state ? state->slots().store() : nullptr;
    if (!store) co_return Restored();
    auto work = [store] { return load_stored_session(*store); };
    auto loaded = co_await commands_off_loop(app, std::move(work));
    if (!loaded) co_return std::move(loaded).error();
    if (!*loaded) co_return Restored();
    // A session stored as banned stops here, before a client is built or a page is read. It stays
    // in the store but is not held, which is why recheck_ban can fall back to the stored entry.
    if ((*loaded)->banned) {
        state->slots().banned.store(true);
        co_await sync_ban_state(app);
        co_return core::make_app_error(ErrorKind::Banned, std::string(banned_account_text));
    }
    auto card = co_await sign_in_with(app, std::move(**loaded));
    if (!card) {
        // A network failure keeps the stored session for the next try.
        if (drops_session(card.error())) (void)co_await forget_session(app);
        co_return std::move(card).error();
    }
    co_return Restored(std::move(*card));
}

// Marks the account banned: the process flag, the stored session and the key list.
Task<void> note_ban(AppContext& app) {
    if (auto state = auth_of(app)) state->slots().banned.store(true);
    co_await sync_ban_state(app);
}

Task<CardResult> refresh(AppContext& app) {
    auto client = co_await guard_session(app);
    if (!client) co_return std::move(client).error();
    bool kept = false;
    auto page = co_await reread_session_page(app, std::move(*client), kept);
    if (!page) {
        const AppError error = market::convert_client_error(page.error());
        // The ban is tested first because it keeps the session, which a later recheck needs; only
        // the kinds in drops_session delete it.
        if (error.kind == ErrorKind::Banned) {
            co_await note_ban(app);
        } else if (drops_session(error)) {
            (void)co_await forget_session(app);
        }
        co_return error;
    }
    // The answer belongs to this client's account; a session changed meanwhile keeps its own.
    if (!kept)
        co_return core::make_app_error(ErrorKind::Unauthorized, std::string(no_session_text));
    co_return page->profile;
}

Task<Done> logout(AppContext& app) {
    // Taken before forget_session, since the account id is needed below to release the proxy and
    // the session is gone by then.
    const egress::SessionView leaving = auth_session_view(app);
    // A failure is held back until the end, so the proxy, ban flag, tray and link are still dealt
    // with.
    auto forgotten = co_await forget_session(app);
    // The account keeps its proxy; whoever signs in next brings their own.
    std::optional<core::AppError> kept_proxy;
    // A member's session releases no proxy here; only an owner's does.
    if (leaving.signed_in && !leaving.member) {
        if (auto released = release_account_proxy(app, leaving.account_id); !released) {
            kept_proxy = std::move(released).error();
        }
    }
    if (auto state = auth_of(app)) state->slots().banned.store(false);
    if (app.seams().update_tray_title) app.seams().update_tray_title(false);
    emit_egress_changed(app);
    wake_cloud_link(app);
    // When both steps failed, the failure to forget the session is the one reported.
    if (!forgotten) co_return std::move(forgotten).error();
    if (kept_proxy) co_return std::move(*kept_proxy);
    co_return Done{};
}

// Reads the main page again with the held client (or one built from the stored session);
// the marketplace's answer decides the ban.
Task<core::Result<BanCheck>> recheck_ban(AppContext& app) {
    auto state = auth_of(app);
    if (!state) co_return BanCheck{false};
    Slots& slots = state->slots();
    std::optional<market::MarketClient> client;
    std::optional<StoredSession> stored;
    {
        // The lock covers only the copying and is released before the store and network waits
        // below.
        auto guard = co_await slots.lock.read();
        if (slots.session) {
            client = slots.session->client;
            stored = slots.session->stored;
        }
    }
    auto store = slots.store();
    // The stored entry is read only when no session is held, as after a restore that stopped at a
    // stored ban.
    if (!stored && store) {
        auto work = [store] { return load_stored_session(*store); };
        auto loaded = co_await commands_off_loop(app, std::move(work));
        if (!loaded) co_return std::move(loaded).error();
        stored = *loaded;
    }
    // With no session anywhere there is no key to test, so the flag is cleared and the answer is
    // whatever is_account_banned then computes.
    if (!stored) {
        slots.banned.store(false);
        co_await sync_ban_state(app);
        co_return BanCheck{co_await is_account_banned(app)};
    }
    // Reached for a session read from the store, or for a held one whose client is still being
    // built.
    if (!client) {
        auto built = build_session_client(app, *stored);
        if (!built) co_return market::convert_client_error(std::move(built).error());
        client = std::move(*built);
    }
    // The flag refuses every request; this one must go out to learn the truth.
    client->set_banned(false);
    auto page = co_await market::load_app_data(*client);
    if (!page) {
        if (page.error().kind == market::MarketError::Kind::Banned) {
            client->set_banned(true);
            co_await note_ban(app);
            co_return BanCheck{true};
        }
        co_return market::convert_client_error(page.error());
    }
    slots.banned.store(false);
    stored->banned = false;
    {
        // The session may have changed while the page loaded, so it is updated only if it still
        // holds this same client. The view is rewritten under the same lock to stay in step with
        // it.
        auto guard = co_await slots.lock.write();
        if (slots.session && slots.session->client && slots.session->client->same_client(*client)) {
            slots.session->stored.banned = false;
            slots.session->page = *page;
            slots.set_view(Slots::View{slots.session->stored, slots.session->user_id});
        }
    }
    if (store) {
        // The entry is saved first; if that fails, the key stays on the banned list and the error
        // is returned.
        auto work = [store, cleared = *stored] {
            auto saved = save_stored_session(*store, cleared);
            if (!saved) return saved;
            return forget_banned_key(*store, cleared.golden_key);
        };
        auto saved = co_await commands_off_loop(app, std::move(work));
        if (!saved) co_return std::move(saved).error();
    }
    co_await sync_ban_state(app);
    emit_egress_changed(app);
    co_return BanCheck{false};
}

Task<Done> report_ban(AppContext& app, std::optional<std::string> note) {
    // Local marking comes first, so the ban holds here even if telling the server fails.
    co_await note_ban(app);
    // The server is told only for a signed-in account; it stops its own requests then.
    if (!(co_await read_server_session(app))) co_return Done{};
    JsonValue body = JsonValue::object();
    body["note"] = core::json_or_null(note);
    auto sent = co_await server_request(app, HttpMethod::Post, "/api/v1/ban", std::move(body));
    if (!sent) co_return std::move(sent).error();
    co_return Done{};
}

Task<core::Result<InvitePeek>> peek_invite(AppContext& app, std::string code) {
    // The code is encoded because it goes into a query string: a raw "a&b" would otherwise end the
    // value at "a".
    auto answer = co_await open_server_request(
        app, HttpMethod::Get, "/api/v1/join?code=" + encode_query_value(code), std::nullopt);
    if (!answer) co_return std::move(answer).error();
    // A missing field, or an answer that is not an object, becomes null instead of an error.
    const auto member = [&](const char* key) {
        if (!answer->is_object()) return JsonValue(nullptr);
        const auto found = answer->find(key);
        return found != answer->end() ? *found : JsonValue(nullptr);
    };
    co_return InvitePeek{member("owner"), member("name"), member("expiresAt")};
}

Task<CardResult> join(AppContext& app, std::string code) {
    JsonValue body = JsonValue::object();
    body["code"] = std::move(code);
    auto answer = co_await open_server_request(app, HttpMethod::Post, "/api/v1/session/join",
                                               std::move(body));
    if (!answer) co_return std::move(answer).error();
    const auto token = answer->is_object() ? answer->find("token") : answer->end();
    if (!answer->is_object() || token == answer->end() || !token->is_string() ||
        token->get_ref<const std::string&>().empty()) {
        co_return core::make_app_error(ErrorKind::Rejected, std::string(server_odd_text));
    }
    // The server's token takes the place of the key, and the Member origin is what makes the
    // session a relay one instead of an own-key one.
    StoredSession session{token->get<std::string>(), market::browser_user_agent(),
                          SessionOrigin::Member, false};
    co_return co_await sign_in_with(app, std::move(session));
}

}  // namespace

void register_auth_commands(CommandTable& table, AppContext& app) {
    // Handlers written as coroutines read app through the lambda's capture, so the table must keep
    // the lambda alive while its task runs.
    table.add(decl::auth_login_with_key, [&app](CommandContext& ctx) -> Task<CardResult> {
        std::string key = ctx.text("key");
        co_return co_await login_with_key(app, std::move(key));
    });
    table.add(decl::auth_login_with_browser, [&app](CommandContext&) -> Task<CardResult> {
        co_return co_await login_with_browser(app);
    });
    table.add(decl::auth_cancel_browser, [&app](CommandContext&) -> Task<Done> {
        auto state = auth_of(app);
        // Cancelling with no hook installed is a quiet success.
        if (state && state->slots().cancel_browser_sign_in)
            state->slots().cancel_browser_sign_in(app);
        co_return Done{};
    });
    // A plain lambda that returns the inner task, which needs nothing from the lambda once it is
    // created.
    table.add(decl::auth_restore, [&app](CommandContext&) { return restore(app); });
    table.add(decl::auth_refresh, [&app](CommandContext&) { return refresh(app); });
    table.add(decl::auth_logout, [&app](CommandContext&) { return logout(app); });
    table.add(decl::ban_recheck, [&app](CommandContext&) { return recheck_ban(app); });
    table.add(decl::ban_report, [&app](CommandContext& ctx) -> Task<Done> {
        auto note = ctx.opt_text("note");
        co_return co_await report_ban(app, std::move(note));
    });
    table.add(decl::join_peek, [&app](CommandContext& ctx) -> Task<core::Result<InvitePeek>> {
        auto code = invite_code(ctx);
        if (!code) co_return empty_invite();
        co_return co_await peek_invite(app, std::move(*code));
    });
    table.add(decl::auth_join, [&app](CommandContext& ctx) -> Task<CardResult> {
        auto code = invite_code(ctx);
        if (!code) co_return empty_invite();
        co_return co_await join(app, std::move(*code));
    });
}

void register_session_commands(CommandTable& table, AppContext& app) {
    register_auth_commands(table, app);
    register_open_pages_commands(table, app);
}

}  // namespace zl::app
