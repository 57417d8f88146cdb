#include "desktop/session/host_session.hpp"

#include "desktop/session/auth.hpp"

namespace zl::app {

Task<std::optional<HostSession>> open_host_session(AppContext& app) {
    auto client = co_await guard_session(app);
    if (!client) co_return std::nullopt;
    auto state = app.states().get<AuthState>();
    if (!state) co_return std::nullopt;
    AuthState::Slots& slots = state->slots();
    auto guard = co_await slots.lock.read();
    // The account and its token from the same session the guard passed, not from one that
    // replaced it meanwhile.
    const auto& held = slots.session;
    if (!held || !held->client || !held->client->same_client(*client)) co_return std::nullopt;
    HostSession session{std::move(*client), held->user_id, std::nullopt};
    if (held->page && !held->page->csrf_token.empty()) session.csrf_token = held->page->csrf_token;
    co_return session;
}

}  // namespace zl::app
