/*
 * Turns the command line into launch options and brings the program up from them, in a window or
 * behind a browser bridge. run builds the context and the runtime, adds the managed states, fills
 * the command table and has the permission tables built on a thread with a larger stack. Window
 * mode then takes over together with the set-up hooks; browser mode binds its bridge, runs
 * setup_app, prints the ready line and serves. A start that fails in run itself is told on
 * standard error and gives exit code 101.
 */
#include "desktop/startup.hpp"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "core/clock.hpp"
#include "core/folders.hpp"
#include "core/runtime.hpp"
#include "desktop/app_config.hpp"
#include "desktop/browser_mode.hpp"
#include "desktop/cloud.hpp"
#include "desktop/command_table.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/permissions.hpp"
#include "desktop/setup.hpp"
#include "desktop/shell.hpp"
#include "desktop/team.hpp"

namespace zl::app {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// from_chars skips no spaces and takes no sign here, and it reports where it stopped. Comparing
// that place with the end refuses trailing text: "80x" yields 80 but stops one character short.
// "70000" parses whole and fails the range check, and empty text fails with an error code.
std::optional<std::uint16_t> read_port(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool env_is(const char* name, std::string_view expected) {
    const char* value = std::getenv(name);
    return value != nullptr && expected == value;
}

}  // namespace

void manage_startup_states(AppContext& app) {
    ManagedStates& states = app.states();
    states.manage(std::make_shared<AuthState>());
    states.manage(std::make_shared<DeepLinkState>());
    states.manage(std::make_shared<FinanceState>());
    states.manage(std::make_shared<Lifecycle>());
    states.manage(std::make_shared<Automation>());
    states.manage(std::make_shared<DashboardState>());
    states.manage(std::make_shared<CurrencyState>());
    states.manage(std::make_shared<TranslateState>());
    states.manage(std::make_shared<UpdateState>());
    states.manage(std::make_shared<CheckerState>());
    states.manage(std::make_shared<RepliesState>());
}

void register_shell_commands(CommandTable& table) {
    register_journal_commands(table);
    register_notices_commands(table);
    register_settings_commands(table);
}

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
                // Takes the next argument as the value and steps over it: with `--port 8080
                // --browser` after the program name, i goes from 1 to 2 here and the loop goes on
                // at 3.
                value = argv[++i];
            } else {
                // Seven is the length of "--port=". With nothing after it the view is empty, which
                // read_port refuses.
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

// The thread gets a bare pointer to `work`, which stays valid because the join comes before the
// return. False means the work never ran. The work must catch its own exceptions, since one that
// leaves a thread's start function ends the process.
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
    pthread_attr_destroy(&attributes);
    if (created != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

int run(const LaunchOptions& options) {
    core::RealClock clock;
    AppContext app(clock, core::Folders::from_process());
    app.set_launch_args(options.args);

    // The TLS provider and the local forwarding proxy come with the HTTP and proxy layers.
    core::Runtime runtime(clock);
    app.set_runtime(&runtime);
    manage_startup_states(app);

    CommandTable commands;
    register_shell_commands(commands);
    register_cloud_commands(commands, app);

    PermissionTables permissions;
    std::string context_failure;
    const bool ran = run_with_big_stack([&] {
        try {
            permissions = build_permission_tables();
        } catch (const std::exception& error) {
            context_failure = error.what();
            // An empty string is what the check below reads as success, so an exception without a
            // message still needs some text.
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
    seams.watch_cloud_changes = [](AppContext& a) {
        start_watch_cloud_changes(a, build_app_config().version);
    };
    seams.run_cloud_sync_loop = [](AppContext& a) { start_cloud_sync_loop(a); };
    // The hooks are moved only on this path, which returns; browser mode still finds them filled
    // for setup_app.
    if (!options.browser) return run_window_mode(app, commands, permissions, std::move(seams));

    BrowserModeOptions bridge_options;
    // 0 means no port was asked for. It cannot be confused with a request, as read_port refuses 0.
    bridge_options.port = options.port.value_or(0);
    bridge_options.test_routes = env_is("ZUVELO_BROWSER_TEST_ROUTES", "1");
    bridge_options.stop_on_signals = true;
    auto bridge = BrowserBridge::bind(app, std::move(bridge_options));
    if (!bridge.ok()) {
        std::cerr << "failed to run Zuvelo Launcher: " << bridge.error().message << "\n";
        return 101;
    }

    // The bridge is bound first, so a port that cannot be had ends the start before set-up touches
    // files or starts tasks.
    if (auto setup = setup_app(app, seams); !setup.ok()) {
        std::cerr << "Failed to setup app: error encountered during setup hook: "
                  << setup.error().message << "\n";
        return 101;
    }

    DispatchOptions dispatch_options;
    dispatch_options.own_origins.push_back((*bridge)->origin());
    Dispatcher dispatcher(commands, permissions, app.states(), app.events(), runtime.executor(),
                          std::move(dispatch_options));

    std::cout << (*bridge)->ready_line() << std::endl;
    (*bridge)->serve(dispatcher);
    runtime.shutdown();
    return 0;
}

}  // namespace zl::app
