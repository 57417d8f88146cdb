/*
 * Signs the owner in to Fragment through a separate browser window and forgets that sign-in again.
 * The login checks for a connected wallet, opens the browser on its own profile, polls its cookies
 * until they make a full session, then stores cookies and browser agent among the Telegram secrets
 * and settles them. Forgetting clears the cookies, restores the orders, removes the profile and
 * syncs the secrets. A shared flag lets one sign-in run at a time.
 */
#include "desktop/telegram/fragment.hpp"

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <utility>

#include "autopilot/telegram_settings.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/browser.hpp"
#include "desktop/session/cdp.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/telegram/commands.hpp"
#include "desktop/telegram/orders.hpp"
#include "desktop/telegram/secrets.hpp"
#include "desktop/telegram/tgproxy.hpp"
#include "ton/wallet.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::app {

using core::ErrorKind;

// Returns the session once the cookies are complete, or an error if the browser goes away first.
// There is no time limit of its own: the loop ends only in those two ways.
Task<core::Result<FragmentSession>> watch_fragment_sign_in(core::Runtime& runtime,
                                                           DebugSession& browser, std::string host,
                                                           FragmentAnnounce announce) {
    auto version = co_await cdp_browser_version(*browser.cdp);
    // A browser that does not tell its version still gets a session, with the market client's
    // agent string in its place.
    std::string agent = version ? std::move(*version) : market::browser_user_agent();

    fragment::FragmentPair announced;
    // Reports the starting state at once, so the listener does not wait for the first change.
    announce(announced);
    std::optional<std::string> line;
    for (;;) {
        co_await core::sleep_for(runtime.clock(), fragment_poll_interval);
        // A failed read: the seller closed the browser, or it stopped answering.
        auto cookies = co_await cdp_get_cookies(*browser.cdp);
        if (!cookies) break;
        const auto kept = fragment::fragment_cookies(*cookies, host);
        const auto pair = fragment::fragment_pair(kept);
        // Polling repeats the same reading many times; only a change is passed on.
        if (pair != announced) {
            announced = pair;
            announce(pair);
        }
        // Empty until the cookies suffice for a session, and that is what keeps the loop going.
        line = fragment::fragment_cookie_line(kept);
        if (line) {
            co_await core::sleep_for(runtime.clock(), fragment_settle_pause);
            break;
        }
    }
    // Runs on both ways out of the loop, so a failed sign-in closes the browser too.
    co_await close_debug_browser(runtime, browser);
    // The last announced pair goes into the error, so the message can depend on how far the
    // sign-in came.
    if (!line) co_return fragment::unfinished_sign_in_error(announced);
    co_return FragmentSession{std::move(*line), std::move(agent)};
}

namespace {

constexpr std::string_view connect_wallet_first_text = "Сначала подключите TON-кошелёк в лаунчере";
constexpr std::string_view sign_in_running_text = "Вход в Fragment уже идёт";
constexpr std::string_view signed_in_journal_text = "Подключён вход в Fragment";

// The running sign-in: a second one would share its profile folder.
struct FragmentLoginState {
    static constexpr std::string_view state_name = "FragmentLoginState";
    std::atomic<bool> running{false};
};

// The start page and the host whose cookies count; the site's address is a setting.
struct FragmentSite {
    std::string start_url;
    std::string host;
};

// Uses the set address only if it parses and has a host; otherwise both parts fall back together,
// so the page and the cookie host always belong to each other.
FragmentSite fragment_site(AppContext& app) {
    std::string start = tg_proxy_state(app)->fragment_url();
    if (auto url = market::parse_url(start); url && !url->host.empty()) {
        return {std::move(start), url->host};
    }
    return {std::string(fragment::fragment_start_url), std::string(fragment::fragment_host)};
}

core::Result<std::filesystem::path> fragment_profile_dir(AppContext& app) {
    auto local = app.folders().local_folder();
    if (!local) return local.error();
    return *local / fragment_profile_name;
}

// The stored phrase gives a wallet with the section's version and scheme.
Task<bool> wallet_connected(AppContext& app, const Secrets& secrets) {
    if (!secrets.mnemonic || !app.runtime()) co_return false;
    auto state = app.states().get<SettingsState>();
    // Without a settings state the section's defaults decide the wallet version and scheme.
    const autopilot::Telegram section =
        state ? snapshot_settings(*state).telegram : autopilot::Telegram{};
    // Holds its own copies because it runs away from this coroutine, as blocking work.
    auto derive = [phrase = *secrets.mnemonic, version = section.version,
                   multichain = section.scheme == autopilot::WalletScheme::Multichain] {
        return ton::wallet_from_mnemonic(phrase, version, multichain).ok();
    };
    co_return co_await core::run_blocking(*app.runtime(), std::move(derive));
}

Task<CommandResult> fragment_login(AppContext& app) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    auto secrets = co_await read_telegram_secrets(app);
    if (!secrets) co_return secrets.error();
    auto checking = wallet_connected(app, *secrets);
    // A phrase that is missing or gives no wallet stops the login here, before a browser is
    // opened.
    if (!co_await std::move(checking)) {
        co_return core::make_app_error_from_str(ErrorKind::Invalid, connect_wallet_first_text);
    }
    auto profile = fragment_profile_dir(app);
    if (!profile) co_return profile.error();
    if (!app.runtime()) co_return core::make_internal_error_from_str("no runtime");
    core::Runtime& runtime = *app.runtime();

    auto state = app.states().get_or_manage<FragmentLoginState>(
        [] { return std::make_shared<FragmentLoginState>(); });
    // The exchange sets the flag and returns its old value in one step, so of two calls at once
    // just one sees false and goes on.
    if (state->running.exchange(true)) {
        co_return core::make_app_error_kept(ErrorKind::Conflict, std::string(sign_in_running_text));
    }
    // Created only after the flag is won: a refused second call must not clear the flag of the
    // first. Its destructor covers each return below.
    struct Release {
        FragmentLoginState& state;
        ~Release() { state.running = false; }
    } release{*state};

    FragmentSite site = fragment_site(app);
    auto opened = co_await open_debug_session(runtime, std::move(*profile), site.start_url);
    if (!opened) co_return opened.error();
    DebugSession browser = std::move(*opened);
    EventSink& events = app.events();
    // The watcher uses the browser by reference, which holds because this coroutine waits for it
    // to finish.
    auto watching =
        watch_fragment_sign_in(runtime, browser, site.host, [&events](fragment::FragmentPair pair) {
            emit_fragment_login(events, pair.telegram, pair.wallet);
        });
    auto session = co_await std::move(watching);
    // Comes before the result is checked, so the program's window returns to the front after a
    // failed sign-in as well.
    if (app.seams().focus_main_window) app.seams().focus_main_window();
    if (!session) co_return session.error();

    auto storing = change_telegram_secrets(app, [&session](Secrets& stored) {
        stored.cookies = session->cookies;
        stored.agent = session->agent;
    });
    auto stored = co_await std::move(storing);
    if (!stored) co_return stored.error();
    record_journal_text(app, JournalArea::Telegram, JournalLevel::Info, signed_in_journal_text);
    auto settling = settle_telegram_secrets(app);
    co_return co_await std::move(settling);
}

Task<CommandResult> fragment_forget(AppContext& app) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    // Only the cookies are cleared; the stored agent stays.
    auto clearing = change_telegram_secrets(app, [](Secrets& stored) { stored.cookies.reset(); });
    auto cleared = co_await std::move(clearing);
    if (!cleared) co_return cleared.error();
    auto restoring = restore_telegram_orders(app);
    auto restored = co_await std::move(restoring);
    if (!restored) co_return restored.error();
    // Clearing the folder is a side step: if its path cannot be found, the forget still goes on to
    // sync.
    if (auto profile = fragment_profile_dir(app); profile && app.runtime()) {
        remove_profile_folder(*app.runtime(), std::move(*profile));
    }
    auto resyncing = resync_telegram_secrets(app);
    co_return co_await std::move(resyncing);
}

}  // namespace

void register_fragment_commands(CommandTable& table, AppContext& app) {
    table.add(decl::telegram_fragment_login,
              [&app](CommandContext&) -> CommandTask { return fragment_login(app); });
    table.add(decl::telegram_fragment_forget,
              [&app](CommandContext&) -> CommandTask { return fragment_forget(app); });
}

}  // namespace zl::app
