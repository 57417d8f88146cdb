/*
 * Starts the program, runs it in a window or behind a browser bridge, and replaces the process
 * when a restart was asked for. run first points marketplace traffic at the local forwarder, then
 * builds the states, commands and permission tables, and gathers the other folders' start-up work
 * as hooks that setup_app calls in its own order. Both modes end alike: started browsers stop,
 * then the runtime, and only then is a pending restart carried out. The hooks share one credential
 * store and refer to the context by reference, so the context must outlive them.
 */
#include "desktop/startup/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "core/clock.hpp"
#include "core/data_files.hpp"
#include "core/folders.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/accounts/accounts.hpp"
#include "desktop/accounts/accounts_history.hpp"
#include "desktop/bridge/browser_mode.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/permissions.hpp"
#include "desktop/chat/chat_commands.hpp"
#include "desktop/chat/translate.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/cloud/sync_loop.hpp"
#include "desktop/cloud/team.hpp"
#include "desktop/context/app_config.hpp"
#include "desktop/egress/egress.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/lots/lots.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/market/checker.hpp"
#include "desktop/market/market.hpp"
#include "desktop/market/market_state.hpp"
#include "desktop/money/currency_state.hpp"
#include "desktop/money/dashboard_load.hpp"
#include "desktop/money/dashboard_state.hpp"
#include "desktop/money/finance_state.hpp"
#include "desktop/money/money_commands.hpp"
#include "desktop/rent/rent.hpp"
#include "desktop/session/account_switch.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/browser.hpp"
#include "desktop/session/open_pages.hpp"
#include "desktop/session/roster.hpp"
#include "desktop/session/stored_secrets.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/shell/deeplink.hpp"
#include "desktop/shell/shell.hpp"
#include "desktop/shell/tray_waiting.hpp"
#include "desktop/smm/smm.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/steam/steam.hpp"
#include "desktop/suppliers/suppliers.hpp"
#include "desktop/telegram/telegram.hpp"
#include "desktop/telegram/tgproxy.hpp"
#include "desktop/updates/net_ping.hpp"
#include "desktop/updates/updates.hpp"
#include "egress/change_signal.hpp"
#include "egress/forwarder.hpp"
#include "egress/service.hpp"
#include "platform/file_manager.hpp"
#include "platform/known_folders.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/client.hpp"

namespace zl::app {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// Accepts plain decimal digits for 1 to 65535 and nothing around them: " 80", "+80" and "80/" are
// all refused, as are 0 and 65536.
std::optional<std::uint16_t> read_port(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// An unset variable matches nothing, not even an empty expected text.
bool env_is(const char* name, std::string_view expected) {
    const char* value = std::getenv(name);
    return value != nullptr && expected == value;
}

// The system's credential store; end-to-end tests that run several programs side by side
// ask for one in memory, so their entries never meet.
std::shared_ptr<core::SecretStore> make_secret_store() {
    // Only the exact value "memory" selects it; unset or any other value leads to the system's
    // store.
    if (env_is("ZUVELO_SECRET_STORE", "memory")) {
        return std::make_shared<core::MemorySecretStore>();
    }
    return std::shared_ptr<core::SecretStore>(core::make_libsecret_store());
}

// The concerns around a sign-in: the account change, the roster, the restart and the
// controlled browser.
void wire_sign_in(AuthState::Slots& slots) {
    slots.switch_account = [](AppContext& a, core::SecretStore& store, std::uint64_t id) {
        return switch_account_with_history(a, store, id, switch_account_with_lots);
    };
    slots.remember_account = [](const market::ProfileCard& card) { remember_account(card); };
    slots.restart_program = [](AppContext& a) {
        std::error_code ec;
        // On Linux this link names the executable of the running process, so the restart does not
        // depend on the working directory or on how the program was called. When the link cannot
        // be read or no restart hook is set, the request is dropped.
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec && a.seams().restart_program) a.seams().restart_program(self);
    };
    // The coroutine holds the context by reference across its wait, so the context must still
    // exist when the sign-in ends.
    slots.browser_sign_in = [](AppContext& a) -> Task<core::Result<BrowserKey>> {
        auto signed_in = co_await browser_sign_in(a);
        if (!signed_in) co_return signed_in.error();
        co_return BrowserKey{std::move(signed_in->golden_key), std::move(signed_in->user_agent)};
    };
    slots.cancel_browser_sign_in = [](AppContext& a) { cancel_browser_sign_in(a); };
}

// The runtime ends before the managed states: the tasks still parked on a state's signal
// are let go while the runtime's context is there to take them.
void stop_runtime(AppContext& app, core::Runtime& runtime) {
    runtime.shutdown();
    // Set-up can fail before the server-link state is managed, and window mode comes through here
    // whatever its exit code, so a missing state is skipped.
    if (auto cloud = app.states().get<CloudState>()) cloud->wake_signal().drop_waiters();
    if (auto settings = app.states().get<SettingsState>()) settings->drop_watchers();
}

// An installed update or another signed-in account: the program starts again, in place
// of this process, with the same arguments (browser mode: on the same port).
void restart_if_asked(AppContext& app, std::optional<std::uint16_t> port = std::nullopt) {
    auto life = app.states().get<Lifecycle>();
    if (!life) return;
    std::optional<std::filesystem::path> target;
    {
        // The target is copied under the lock, which is released before the slow part. An empty
        // target means nobody asked for a restart.
        std::lock_guard lock(life->restart_mutex);
        target = life->restart_into;
    }
    if (!target) return;
    std::vector<std::string> args = app.launch_args();
    // In browser mode this is the port really bound, so a start without `--port` also comes back
    // where the open page expects it.
    if (port) args = restart_args_on_port(std::move(args), *port);
    // The next line writes to args[0], which must exist even when the launch arguments were empty.
    if (args.empty()) args.emplace_back();
    args[0] = target->string();
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, so `args` must not change from here until
    // execv. execv also needs the null pointer that closes the list.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A successful execv runs no exit handlers or destructors, so output still in the stdio
    // buffers would be lost.
    std::fflush(nullptr);
    // Nothing of this process, its listening sockets above all, stays open in the next one.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(target->c_str(), argv.data());
    // Reached only when execv failed, as it does not return otherwise. The descriptors from 3 up
    // were marked to close on exec, not closed, and standard error lies below that range, so the
    // message still gets out and the caller goes on to a normal exit.
    std::cerr << "Zuvelo Launcher: restart failed\n";
}

}  // namespace

// These states need nothing from the data folder. The ones that do, such as LotsState and
// NoticeState, are added by setup_app once the folder is resolved, so code that may run earlier
// must expect them to be absent.
void manage_startup_states(AppContext& app) {
    ManagedStates& states = app.states();
    states.manage(std::make_shared<AuthState>());
    states.manage(std::make_shared<DeepLinkState>());
    states.manage(std::make_shared<FinanceState>());
    states.manage(std::make_shared<Lifecycle>());
    states.manage(std::make_shared<Automation>(app.clock()));
    states.manage(std::make_shared<DashboardState>());
    states.manage(std::make_shared<CurrencyState>());
    states.manage(std::make_shared<TranslateState>());
    states.manage(std::make_shared<UpdateState>());
    states.manage(std::make_shared<CheckerState>());
    states.manage(std::make_shared<RepliesState>());
    states.manage(std::make_shared<MarketState>());
}

// One call for each declaration list joined in commands.cpp. A new folder of commands needs its
// entry in both places.
void register_app_commands(CommandTable& table, AppContext& app) {
    register_journal_commands(table);
    register_settings_commands(table);
    register_shell_commands(table, app);
    register_cloud_commands(table, app);
    register_updates_commands(table, app);
    register_egress_commands(table);
    register_session_commands(table, app);
    register_money_commands(table, app);
    register_lots_commands(table, app);
    register_chat_commands(table, app);
    register_rent_commands(table, app);
    register_market_commands(table, app);
    register_smm_commands(table, app);
    register_steam_commands(table, app);
    register_telegram_commands(table, app);
    register_accounts_commands(table, app);
    register_suppliers_commands(table, app);
}

// `args` keeps the whole command line, recognised flags included, because a restart passes the
// same list to the next process. When `--port` is repeated the last one wins, but a bad value
// anywhere fails the parse.
core::Result<LaunchOptions> parse_launch_args(std::span<const std::string> argv) {
    LaunchOptions options;
    options.args.assign(argv.begin(), argv.end());
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--browser") {
            options.browser = true;
        } else if (arg == "--autostart") {
            options.autostart = true;
        } else if (arg == "--port" || arg.starts_with("--port=")) {
            std::string_view value;
            if (arg == "--port") {
                if (i + 1 >= argv.size()) {
                    return core::make_internal_error_from_str("--port needs a port number");
                }
                // The value is consumed here, so it is not examined as a flag of its own: in
                // `--port --browser` the text "--browser" is taken as the port and refused.
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            options.port = read_port(value);
            if (!options.port) {
                return core::make_internal_error_from_str(
                    "--port needs a port number from 1 to 65535");
            }
        }
        // Anything else (an invitation link among them) stays in `args` for the deep-link
        // handler.
    }
    return options;
}

// Runs the work on a thread of its own and blocks until it ends, so the work may use the caller's
// locals by reference without locking. When false comes back, nothing was run.
bool run_with_big_stack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, context_stack_bytes);
    pthread_t thread;
    auto entry = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const int created =
        pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work));
    // Creation has already used the attributes, so they can go before the join, and one call
    // covers both success and failure.
    pthread_attr_destroy(&attributes);
    if (created != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

// The context is declared before the runtime and so is destroyed after it. Hooks and tasks below
// keep plain references to the context and rely on that order.
int run(const LaunchOptions& options) {
    core::RealClock clock;
    AppContext app(clock, core::Folders::from_process());
    app.set_launch_args(options.args);
    app.seams().known_folder = [](platform::KnownFolder folder) {
        return platform::known_folder_path(folder);
    };
    app.seams().show_in_file_manager = [](const std::filesystem::path& file) {
        return platform::show_in_file_manager(file);
    };

    // libcurl's TLS comes up with the first client. The local forwarding proxy is the
    // runtime's first task, and every marketplace client built later goes through it.
    core::Runtime runtime(clock);
    app.set_runtime(&runtime);
    egress::start_local_forwarder(runtime);
    market::set_outbound_proxy(market::ProxySetting::via(egress::local_proxy_address()));
    manage_startup_states(app);

    const std::string version = build_app_config().version;
    // Each hook that needs the store captures its own shared pointer, so all of them work on one
    // store, and it lives as long as the last hook or posted task holding it.
    const std::shared_ptr<core::SecretStore> store = make_secret_store();

    CommandTable commands{command_specs()};
    register_app_commands(commands, app);

    PermissionTables permissions;
    std::string context_failure;
    const bool ran = run_with_big_stack([&] {
        // The exception is turned into text on the thread that threw it, as it could not cross to
        // this one. The join makes both captured variables ready to read afterwards.
        try {
            permissions = build_permission_tables(command_specs());
        } catch (const std::exception& error) {
            context_failure = error.what();
            if (context_failure.empty()) context_failure = "unknown failure";
        }
    });
    if (!ran) {
        std::cerr << "unable to create thread with 8MiB stack\n";
        return 101;
    }
    if (!context_failure.empty()) {
        std::cerr << "Zuvelo Launcher: building the configuration failed: " << context_failure
                  << "\n";
        return 101;
    }

    // Later concerns hook their parts of the set-up here.
    SetupSeams seams;
    seams.purge_updater_leftovers_later = [](AppContext& a) { purge_updater_leftovers_later(a); };
    seams.update_manifest_url = [](AppContext& a) { return update_manifest_url(a); };
    seams.watch_updates = [](AppContext& a, const std::string& url) { watch_updates(a, url); };
    // The wiring gets functions and not values, so each call looks at the current session and
    // roster and sees an account change made after set-up.
    seams.install_egress = [store](AppContext& a) {
        EgressWiring wiring;
        wiring.store = store;
        wiring.session = [&a] { return auth_session_view(a); };
        wiring.known_accounts = [] { return load_roster(); };
        wiring.forget_account = [](std::uint64_t id) { forget_roster_account(id); };
        wiring.server_url = [&a](std::string_view path) { return server_url(a, path); };
        install_egress(a, std::move(wiring));
    };
    seams.check_stored_secrets = [store](AppContext& a) {
        // On the blocking pool: a slow credential store must not hold up the window.
        if (a.runtime() == nullptr) return;
        // The task owns a share of the store but only a reference to the context, so the pool must
        // finish it before the context goes.
        boost::asio::post(a.runtime()->blocking_pool(),
                          [&a, store] { set_aside_unreadable_secrets(a, *store); });
    };
    seams.load_telegram_proxy = [store](AppContext&) { load_telegram_proxy(*store); };
    seams.emit_egress_changed = [](AppContext& a) { emit_egress_changed(a); };
    seams.watch_proxy_block = [](AppContext& a) { watch_proxy_block(a); };
    seams.prepare_cloud = [store, version](AppContext&, CloudState& cloud) {
        cloud.set_endpoint(server_endpoint_from_env(version));
        cloud.set_secret_store(store);
    };
    seams.install_auth = [store](AppContext& a) {
        // The slots are filled before install_auth runs, so the account change, restart and
        // browser sign-in are in place by then.
        if (auto auth = a.states().get<AuthState>()) wire_sign_in(auth->slots());
        install_auth(a, store);
    };
    seams.set_roster_path = [](AppContext& a, const std::filesystem::path& roster) {
        // The path and the reporter must be set before the read that follows. setup_app calls this
        // hook ahead of its notices step, which passes on the reports gathered so far.
        set_roster_path(roster, [&a](const core::BadFile& bad) {
            report_bad_file(a, core::bad_file_notice(bad));
        });
        // Read once now, so a damaged file is set aside and told at start like the others.
        (void)load_roster();
    };
    seams.handle_deep_link = [](AppContext& a, const std::vector<std::string>& args) {
        handle_deep_link(a, args);
    };
    seams.set_catalog_folder = [](AppContext& a, const std::filesystem::path& folder) {
        market::catalog_cache().set_folder(folder, [&a](const core::BadFile& bad) {
            report_bad_file(a, core::bad_file_notice(bad));
        });
        (void)market::catalog_cache().read_stored();
    };
    seams.watch_cloud_changes = [version](AppContext& a) { start_watch_cloud_changes(a, version); };
    seams.run_cloud_sync_loop = [](AppContext& a) { start_cloud_sync_loop(a); };
    if (!options.browser) {
        ShellOptions shell_options;
        shell_options.snapshot.profile = [](AppContext& a) { return snapshot_session(a); };
        shell_options.snapshot.waiting = [](AppContext& a) { return tray_waiting_count(a); };
        shell_options.snapshot.banned = [](AppContext& a) { return is_account_banned(a); };
        shell_options.local_proxy_url = [] { return egress::local_proxy_url(); };
        shell_options.clear_login_profile = [](const std::filesystem::path& folder) {
            clear_login_profile(folder);
        };
        shell_options.open_marketplace_link = [](AppContext& a, std::string url) {
            if (a.runtime() == nullptr) return;
            // The context and the address are parameters, not captures: parameters live in the
            // coroutine's own frame, while captures would vanish with this lambda object when the
            // hook returns, before the spawned task is done.
            auto open = [](AppContext& app_ref, std::string address) -> Task<void> {
                (void)co_await open_in_browser(app_ref, std::move(address));
            };
            core::spawn(*a.runtime(), open(a, std::move(url)));
        };
        WindowModeSteps steps;
        // Copied before the whole set of hooks is moved into the lambda below; the other way round
        // it would be empty.
        steps.handle_deep_link = seams.handle_deep_link;
        // The shell's parts of the set-up step exist once its windows do.
        steps.setup = [seams = std::move(seams)](AppContext& a, const ShellSetupParts& parts) {
            // The captured hooks are const inside this lambda, so the window's parts go into a
            // copy. `run` is likewise captured by value and does not depend on `parts` afterwards.
            SetupSeams with_shell = seams;
            with_shell.shell_setup = [run = parts.shell_setup](AppContext&) { return run(); };
            with_shell.register_url_scheme = [run = parts.register_url_scheme](AppContext&) {
                run();
            };
            return setup_app(a, with_shell);
        };
        const int code =
            run_window_mode(app, commands, permissions, std::move(steps), std::move(shell_options));
        // Everything is stopped before the restart, because a successful one never returns here to
        // do it. Without a request the window's exit code is passed on.
        stop_started_browsers();
        stop_runtime(app, runtime);
        restart_if_asked(app);
        return code;
    }

    BrowserModeOptions bridge_options;
    bridge_options.port = options.port.value_or(0);
    if (env_is("ZUVELO_BROWSER_TEST_ROUTES", "1")) {
        bridge_options.test_notice = [&app](std::string_view body) {
            return push_notice_text(app, body);
        };
    }
    bridge_options.stop_on_signals = true;
    // Binding comes before set-up, so a port already in use ends the start before any stored file
    // is read or background task begun.
    auto bridge = BrowserBridge::bind(app, std::move(bridge_options));
    if (!bridge.ok()) {
        std::cerr << "failed to run Zuvelo Launcher: " << bridge.error().message << "\n";
        return 101;
    }

    // In browser mode shell_setup and register_url_scheme stay empty, and setup_app skips both
    // steps.
    if (auto setup = setup_app(app, seams); !setup.ok()) {
        std::cerr << "Failed to setup app: error encountered during setup hook: "
                  << setup.error().message << "\n";
        return 101;
    }

    DispatchOptions dispatch_options;
    dispatch_options.own_origins.push_back((*bridge)->origin());
    Dispatcher dispatcher(commands, permissions, app.states(), app.events(), runtime.executor(),
                          std::move(dispatch_options));

    // The hook is built on the bridge, so it can be set only after binding and is cleared below
    // before the bridge is released.
    app.seams().restart_program = browser_restart_hook(app, **bridge);
    std::cout << (*bridge)->ready_line() << std::endl;
    (*bridge)->serve(dispatcher);
    stop_started_browsers();
    stop_runtime(app, runtime);
    app.seams().restart_program = nullptr;
    // The port is read while the bridge still exists. The bridge is then let go before the
    // restart, so that the next process can bind the same port.
    const std::uint16_t port = (*bridge)->port();
    bridge->reset();
    restart_if_asked(app, port);
    return 0;
}

}  // namespace zl::app
