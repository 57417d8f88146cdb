/*
 * Checks, stores, takes over, clears and reports the proxy used for Telegram. Pasted text is
 * normalised to an address and tried over the network, then save_tg_proxy judges the outcome and
 * stores the record; the take-over of the account's proxy ends in that same function. A record is
 * written in a fixed order: server, credential entry, then the route in this process. The lock in
 * TgProxyState covers these three steps but not the network check before them, so a slow check
 * holds up no other writer. At start-up the route is restored from the credential entry.
 */
#include "desktop/telegram/tgproxy.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdlib>
#include <utility>

#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/secret_upload.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/telegram/commands.hpp"
#include "egress/forwarder.hpp"
#include "egress/ip_report.hpp"
#include "zuvelo/client.hpp"

namespace zl::app {

using core::ErrorKind;

namespace {

// Null when the cloud state is absent or has no store, so callers must test it. The shared pointer
// keeps the store alive while it is in use.
std::shared_ptr<core::SecretStore> store_of(AppContext& app) {
    auto cloud = app.states().get<CloudState>();
    return cloud ? cloud->secret_store() : nullptr;
}

egress::TgCheckTargets check_targets(AppContext& app) {
    auto state = tg_proxy_state(app);
    egress::TgCheckTargets targets;
    targets.report_url = server_url(app, egress::ip_report_path);
    targets.fragment_url = state->fragment_url();
    targets.ca_file = state->ca_file();
    targets.user_agent = market::browser_user_agent();
    return targets;
}

Task<core::Result<egress::TgProxyCheck>> run_check(AppContext& app, egress::ProxyAddress route) {
    // The check needs the runtime for its network work, so its absence is an error of its own and
    // not a verdict on the proxy.
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");
    auto targets = check_targets(app);
    auto check = egress::check_tg_proxy(*app.runtime(), std::move(route), std::move(targets));
    co_return co_await std::move(check);
}

// An unknown country counts as not Russian: when the check has no inspect data, the proxy is not
// refused on this ground.
bool russian(const egress::TgProxyCheck& check) {
    return check.inspect && check.inspect->country == "RU";
}

using ProxyViewResult = core::Result<egress::TgProxyView>;

// Reports only and stores nothing. A proxy that fails its check is still a successful result here,
// with the failure described inside it; only unusable text or a check that could not run gives an
// error.
Task<core::Result<egress::TgProxyCheck>> tgproxy_check(AppContext& app, std::string pasted) {
    auto route = egress::normalize_tg_proxy_url(pasted);
    if (!route) co_return core::make_app_error(ErrorKind::Invalid, std::move(route).error());
    auto checking = run_check(app, std::move(*route));
    co_return co_await std::move(checking);
}

Task<ProxyViewResult> tgproxy_save(AppContext& app, std::string pasted) {
    auto route = egress::normalize_tg_proxy_url(pasted);
    if (!route) co_return core::make_app_error(ErrorKind::Invalid, std::move(route).error());
    // Named, not temporaries: g++ 12 destroys some temporaries of a co_await expression twice.
    auto checking = run_check(app, *route);
    auto check = co_await std::move(checking);
    // This covers a check that could not run. One that ran and found the proxy bad goes on to
    // save_tg_proxy, which refuses it.
    if (!check) co_return check.error();
    auto saving = save_tg_proxy(app, std::move(*route), std::move(*check));
    co_return co_await std::move(saving);
}

Task<ProxyViewResult> tgproxy_from_zuvelo(AppContext& app) {
    const auto url = egress::usable_proxy_url();
    if (!url)
        co_return core::make_app_error(ErrorKind::Invalid, std::string(zuvelo_proxy_missing_text));
    // The same host, port and login, spoken to as SOCKS5.
    std::string_view rest = *url;
    if (const auto separator = rest.find("://"); separator != std::string_view::npos) {
        rest.remove_prefix(separator + 3);
    }
    auto route = egress::normalize_tg_proxy_url("socks5://" + std::string(rest));
    if (!route) co_return core::make_app_error(ErrorKind::Invalid, std::move(route).error());
    auto checking = run_check(app, *route);
    auto check = co_await std::move(checking);
    if (!check) co_return check.error();
    // Judged here, ahead of the save, so the seller reads texts about the Zuvelo proxy. Country
    // comes before ok, so a Russian proxy that also fails as SOCKS5 is reported for its country.
    if (russian(*check)) {
        co_return core::make_app_error(ErrorKind::Rejected, std::string(zuvelo_proxy_russian_text));
    }
    if (!check->ok) {
        co_return core::make_app_error(ErrorKind::Rejected,
                                       std::string(zuvelo_proxy_not_socks_text));
    }
    auto saving = save_tg_proxy(app, std::move(*route), std::move(*check));
    co_return co_await std::move(saving);
}

Task<ProxyViewResult> tgproxy_clear(AppContext& app) {
    // Named, not temporaries: g++ 12 destroys some temporaries of a co_await expression twice.
    auto state = tg_proxy_state(app);
    // Taken before the upload and held until the function returns, so a save cannot slip in
    // between the server's copy and the route.
    auto guard = co_await state->writing().lock();
    std::optional<std::string> none;
    // The empty value is copied here because it is used again for the credential entry. If the
    // upload fails, the entry and the route stay untouched.
    auto uploading = upload_tg_proxy(app, none);
    auto uploaded = co_await std::move(uploading);
    if (!uploaded) co_return uploaded.error();
    std::string entry(egress::tg_proxy_entry);
    auto removed = co_await write_secret_text(app, std::move(entry), std::move(none));
    if (!removed) co_return removed.error();
    egress::set_telegram_proxy_route(std::nullopt);
    co_return egress::make_tg_proxy_view(std::nullopt);
}

// A missing store or a failed read looks the same as nothing stored. It reads the local entry
// without the lock and without asking the server.
egress::TgProxyView tgproxy_status(AppContext& app) {
    std::optional<egress::TgProxy> record;
    if (auto store = store_of(app)) {
        auto text = core::read_secret_entry(*store, egress::tg_proxy_entry);
        if (text.ok() && *text) record = egress::read_tg_proxy_text(**text);
    }
    return egress::make_tg_proxy_view(record);
}

}  // namespace

std::shared_ptr<TgProxyState> tg_proxy_state(AppContext& app) {
    return app.states().get_or_manage<TgProxyState>([] {
        // Read once, when the state is first created, so later changes to the variables have no
        // effect. An empty fragment variable falls back to the default page; an unset CA variable
        // becomes an empty path.
        const char* fragment = std::getenv("ZUVELO_FRAGMENT_URL");
        const char* ca = std::getenv("ZUVELO_CA_FILE");
        return std::make_shared<TgProxyState>(
            fragment && *fragment ? fragment : std::string(egress::fragment_home_url),
            ca ? ca : "");
    });
}

void load_telegram_proxy(core::SecretStore& store) {
    auto text = core::read_secret_entry(store, egress::tg_proxy_entry);
    // The route is set in either case, so a failed read clears a route that was there before.
    egress::set_telegram_proxy_route(text.ok() ? egress::tg_proxy_route_of(*text) : std::nullopt);
}

Task<core::Result<std::string>> require_tg_proxy_url(AppContext& app) {
    auto store = store_of(app);
    // Without a store or a runtime nothing can be read, so the caller gets the same error as for a
    // proxy that was not set up.
    if (!store || !app.runtime()) {
        co_return core::make_app_error(ErrorKind::Proxy,
                                       std::string(egress::tg_proxy_missing_text));
    }
    // Captures the shared pointer by value, so the store outlives the read while it runs as
    // blocking work.
    auto work = [store] { return egress::require_tg_proxy_url(*store); };
    co_return co_await core::run_blocking(*app.runtime(), std::move(work));
}

Task<core::Result<void>> upload_tg_proxy(AppContext& app, std::optional<std::string> text) {
    // Save and clear both upload before touching local data, so this check also keeps a team
    // member from changing the entry or the route.
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    std::string path(egress::tg_proxy_upload_path);
    JsonValue body = secret_upload_body(text);
    auto sent =
        co_await server_request(app, core::HttpMethod::Post, std::move(path), std::move(body));
    if (!sent) co_return sent.error();
    co_return core::Result<void>{};
}

Task<core::Result<egress::TgProxyView>> save_tg_proxy(AppContext& app, egress::ProxyAddress route,
                                                      egress::TgProxyCheck check) {
    // The order decides which reason is shown: a proxy that does not work, then a Russian one,
    // then one that cannot reach Telegram.
    if (!check.ok) {
        co_return core::make_app_error(ErrorKind::Rejected,
                                       check.error.value_or("Прокси не работает"));
    }
    if (russian(check)) {
        co_return core::make_app_error(ErrorKind::Rejected, std::string(tg_proxy_russian_text));
    }
    if (!check.telegram) {
        co_return core::make_app_error(
            ErrorKind::Rejected,
            check.telegram_error.value_or(std::string(egress::telegram_unreachable_text)));
    }
    egress::TgProxy record;
    record.url = route.url();
    record.label = route.label();
    // Without inspect data the address and country keep their defaults, and the record is stored
    // all the same.
    if (check.inspect) {
        record.ip = check.inspect->ip;
        record.country = check.inspect->country;
    }
    record.checked_at = app.clock().unix_seconds();
    // Serialised once, so the server and the credential entry receive identical text.
    std::string text = egress::write_tg_proxy_text(record);

    auto state = tg_proxy_state(app);
    // Locked only after the judging, so a refused proxy never waits. The guard lives in the
    // coroutine frame and stays held across the awaits below.
    auto guard = co_await state->writing().lock();
    std::optional<std::string> uploaded_text = text;
    auto uploading = upload_tg_proxy(app, std::move(uploaded_text));
    auto uploaded = co_await std::move(uploading);
    // Nothing is kept locally when the server has not taken it.
    if (!uploaded) co_return uploaded.error();
    std::string entry(egress::tg_proxy_entry);
    std::optional<std::string> stored_text = text;
    auto stored = co_await write_secret_text(app, std::move(entry), std::move(stored_text));
    if (!stored) co_return stored.error();
    // Last, so traffic moves to the new proxy only after both copies of the record are written.
    egress::set_telegram_proxy_route(std::move(route));
    co_return egress::make_tg_proxy_view(record);
}

// The handlers keep a reference to the app, which must outlive the table. The pasted text is
// passed by value, so each coroutine owns its copy.
void register_tgproxy_commands(CommandTable& table, AppContext& app) {
    table.add(decl::tgproxy_check,
              [&app](CommandContext& ctx) -> Task<core::Result<egress::TgProxyCheck>> {
                  return tgproxy_check(app, ctx.text("proxy"));
              });
    table.add(decl::tgproxy_save, [&app](CommandContext& ctx) -> Task<ProxyViewResult> {
        return tgproxy_save(app, ctx.text("proxy"));
    });
    table.add(decl::tgproxy_from_zuvelo, [&app](CommandContext&) -> Task<ProxyViewResult> {
        return tgproxy_from_zuvelo(app);
    });
    table.add(decl::tgproxy_clear,
              [&app](CommandContext&) -> Task<ProxyViewResult> { return tgproxy_clear(app); });
    table.add(decl::tgproxy_status,
              [&app](CommandContext&) -> ProxyViewResult { return tgproxy_status(app); });
}

}  // namespace zl::app
