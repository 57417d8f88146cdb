/*
 * Connects the proxy service to the application: it builds the service from hooks supplied at
 * set-up, exposes it as commands, and offers small functions for sign-in, sign-out and tasks that
 * need a usable proxy. install_egress comes first and puts the shared EgressState among the
 * managed states, where everything else looks it up on each call. Until then most commands answer
 * with an error, while the helper functions treat the absence as nothing to do. Changes reach the
 * interface as "egress-changed" events.
 */
#include "desktop/egress/egress.hpp"

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <stdexcept>

#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/egress/commands.hpp"
#include "desktop/links/links.hpp"
#include "egress/service.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::app {

namespace {

constexpr std::string_view not_ready = "Прокси ещё не загружены";

// Null before install_egress has run; each handler decides what to answer then.
std::shared_ptr<EgressState> egress_state(const CommandContext& ctx) {
    return ctx.try_state<EgressState>();
}

core::AppError missing_state() {
    return core::make_app_error(core::ErrorKind::Internal, std::string(not_ready));
}

}  // namespace

std::shared_ptr<EgressState> install_egress(AppContext& app, EgressWiring wiring) {
    core::Runtime* runtime = app.runtime();
    // Checked before anything is moved out of `wiring`. It throws instead of returning an error
    // because only wrong set-up code can lead here.
    if (runtime == nullptr || !wiring.store) {
        throw std::logic_error("install_egress needs the runtime and the credential store");
    }
    egress::EgressConfig config;
    // The site settings are taken as a set: without a market_url in the wiring, its ca_file is not
    // used either, and connect_to comes from the site alone.
    if (wiring.market_url.empty()) {
        const auto site = market::market_site();
        config.market_url = site->base.text;
        config.ca_file = site->ca_file;
        config.connect_to = site->connect_to;
    } else {
        config.market_url = std::move(wiring.market_url);
        config.ca_file = std::move(wiring.ca_file);
    }
    config.user_agent = market::browser_user_agent();

    egress::EgressHooks hooks;
    hooks.session = std::move(wiring.session);
    hooks.known_accounts = std::move(wiring.known_accounts);
    hooks.forget_account = std::move(wiring.forget_account);
    hooks.server_url = std::move(wiring.server_url);
    // The hook holds a reference to the sink, not a share in it, so the sink must outlive the
    // service.
    EventSink& events = app.events();
    hooks.announce = [&events](const nlohmann::ordered_json& payload) {
        events.emit("egress-changed", payload);
    };
    auto service = std::make_shared<egress::EgressService>(*runtime, std::move(wiring.store),
                                                           std::move(config), std::move(hooks));
    // Loading comes before the state is managed. Commands may already be running, and in the other
    // order one could find the service without its stored proxy.
    service->load();
    auto state = std::make_shared<EgressState>(std::move(service), std::move(wiring.open_external));
    // A second call of install_egress ends here with std::logic_error, since a type can be managed
    // once.
    app.states().manage(state);
    return state;
}

void register_egress_commands(CommandTable& table) {
    using View = core::Result<egress::EgressView>;
    // In the coroutine handlers `state` is a local of the coroutine, so it keeps the service alive
    // through the whole wait. A missing state is reported before anything is awaited.
    table.add(decl::egress_check,
              [](CommandContext& ctx) -> Task<core::Result<egress::ProxyCheckReport>> {
                  std::string proxy = ctx.text("proxy");
                  auto state = egress_state(ctx);
                  if (!state) co_return missing_state();
                  co_return co_await state->service().check(std::move(proxy));
              });
    table.add(decl::egress_save, [](CommandContext& ctx) -> Task<View> {
        std::string proxy = ctx.text("proxy");
        auto state = egress_state(ctx);
        if (!state) co_return missing_state();
        co_return co_await state->service().save(std::move(proxy));
    });
    table.add(decl::egress_recheck, [](CommandContext& ctx) -> Task<View> {
        auto state = egress_state(ctx);
        if (!state) co_return missing_state();
        co_return co_await state->service().recheck();
    });
    // This and the other light handlers finish within the call, so they must not wait on the
    // network.
    table.add(decl::egress_status, [](CommandContext& ctx) -> View {
        auto state = egress_state(ctx);
        if (!state) return missing_state();
        return state->service().view();
    });
    table.add(decl::egress_use_account, [](CommandContext& ctx) -> View {
        const std::uint64_t id = ctx.u64("id");
        auto state = egress_state(ctx);
        if (!state) return missing_state();
        return state->service().use_account(id);
    });
    table.add(decl::egress_release, [](CommandContext& ctx) -> View {
        auto state = egress_state(ctx);
        if (!state) return missing_state();
        return state->service().release();
    });
    table.add(decl::egress_forget, [](CommandContext& ctx) -> View {
        const std::uint64_t id = ctx.u64("id");
        auto state = egress_state(ctx);
        if (!state) return missing_state();
        return state->service().forget(id);
    });
    // Works without the managed state, unlike the other commands: with no state or no opener set,
    // the shell's own open_external is used. The page can therefore be opened before the proxies
    // are loaded.
    table.add(decl::proxy_buy, [](CommandContext& ctx) -> core::Result<void> {
        const auto state = egress_state(ctx);
        return state && state->open_external() ? state->open_external()(proxy_shop_url)
                                               : open_external(proxy_shop_url);
    });
}

void emit_egress_changed(AppContext& app) {
    if (auto state = app.states().get<EgressState>()) {
        state->service().announce();
        return;
    }
    // The interface gets the same event with a complete record even before set-up: no proxy in
    // use, and one required.
    egress::EgressStatus nothing;
    nothing.mode = "none";
    nothing.required = true;
    app.events().emit("egress-changed", core::record_to_ordered(nothing));
}

void watch_proxy_block(AppContext& app) {
    auto state = app.states().get<EgressState>();
    core::Runtime* runtime = app.runtime();
    if (!state || runtime == nullptr) return;
    // The closure itself is handed to spawn, not the coroutine it would return. A lambda's
    // captures live in the closure, so it has to last as long as the coroutine that reads `state`;
    // the captured pointer in turn keeps the service alive for the watch.
    auto watch = [state]() -> Task<void> { co_await state->service().watch_block(); };
    core::spawn(*runtime, std::move(watch));
}

core::Result<void> bind_account_proxy(AppContext& app, std::uint64_t account_id) {
    auto state = app.states().get<EgressState>();
    // Success, not an error: sign-in must not fail because no proxies are installed. Signing out
    // follows the same rule.
    if (!state) return {};
    return state->service().bind_account(account_id);
}

core::Result<void> release_account_proxy(AppContext& app, std::optional<std::uint64_t> account_id) {
    auto state = app.states().get<EgressState>();
    if (!state) return {};
    return state->service().sign_out(account_id);
}

std::optional<core::AppError> account_proxy_refusal(AppContext& app) {
    auto state = app.states().get<EgressState>();
    // Without the proxies there is no forwarder to refuse: nothing to tell apart here.
    if (!state) return std::nullopt;
    // Fetched once, so that both checks judge the same proxy.
    const auto proxy = state->service().current();
    // A proxy without an address counts as none at all. This is tested before the block, so the
    // user is asked to enter a proxy first; a state other than "blocked" passes.
    if (!proxy || !proxy->address()) {
        return core::make_app_error(core::ErrorKind::Proxy, std::string(no_account_proxy_text));
    }
    if (proxy->state == "blocked") {
        return core::make_app_error(core::ErrorKind::Proxy,
                                    std::string(account_proxy_blocked_text));
    }
    return std::nullopt;
}

}  // namespace zl::app
