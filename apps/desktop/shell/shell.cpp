/*
 * Runs the program's windows, tray icon and page bridge on top of the platform desktop.
 * `run_window_mode` builds the desktop, the shell and the dispatcher, connects them and enters the
 * loop; the loop's ready callback then runs the setup steps, which create the main window and the
 * tray. Page requests go through the dispatcher to the registered commands, and events come back
 * as scripts posted to the loop thread. `Lifecycle` holds the flags that decide whether the main
 * window may appear and whether closing it hides or destroys it. Windows are looked up by label at
 * each use, because one may not exist.
 */
#include "desktop/shell/shell.hpp"

#include <future>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

#include "core/data_files.hpp"
#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/embedded_ui.hpp"
#include "desktop/bridge/permissions.hpp"
#include "desktop/context/app_config.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/app_info.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/desktop_autostart.hpp"
#include "desktop/shell/tray.hpp"
#include "desktop/shell/window_state.hpp"
#include "platform/notifications.hpp"
#include "platform/open_uri.hpp"
#include "platform/page_bridge.hpp"

namespace zl::app {

namespace {

using namespace std::chrono_literals;

// `own_origin` below has to stay the origin part of this address: the dispatcher is told to treat
// it as the interface's own.
constexpr std::string_view interface_url = "app://localhost/index.html";
constexpr std::string_view own_origin = "app://localhost";
constexpr std::string_view url_scheme = "zuvelo-launcher";
constexpr std::string_view update_marker_name = "open-after-update";
constexpr auto show_fallback_delay = 4s;
constexpr platform::Rgba window_background{19, 19, 19, 255};

// Hands events of one window to its page on the loop thread.
class WindowEvents final : public EventListener {
  public:
    WindowEvents(platform::Desktop& desktop, std::string label)
        : desktop_(desktop), label_(std::move(label)) {}

    void deliver(std::string_view name, const std::string& payload_json) override {
        std::string script = platform::event_delivery_script(name, payload_json);
        // The task captures the desktop, a copy of the label and the script, but not the listener,
        // so it can still run after the listener was detached. The window is looked up only when
        // the task runs; if it is gone by then, the event is dropped.
        desktop_.post([&desktop = desktop_, label = label_, script = std::move(script)]() mutable {
            if (auto* window = desktop.find_window(label)) window->run_script(std::move(script));
        });
    }

  private:
    platform::Desktop& desktop_;
    std::string label_;
};

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

}  // namespace

// Reading the clipboard is the one permission a page is granted; every other kind is refused.
bool decide_permission(platform::PermissionKind kind) {
    return kind == platform::PermissionKind::ClipboardRead;
}

struct WindowShell::Impl {
    Impl(AppContext& app, platform::Desktop& desktop, ShellOptions options)
        : app(app), desktop(desktop), options(std::move(options)), config(build_app_config()) {
        // `this->` is needed here: the plain name means the constructor's parameter, which has
        // already been moved from.
        if (!this->options.opener) {
            this->options.opener = [](std::string_view url) { return platform::open_uri(url); };
        }
        // Options without an asset table fall back to the interface embedded in the program.
        assets = this->options.assets != nullptr ? this->options.assets : &embedded_asset_table();
        notifier = platform::make_dbus_notifier(config.product_name);
    }

    ~Impl() {
        // The hub belongs to the application context and not to the shell, so the listeners added
        // for the windows are taken out again here.
        for (auto id : listeners) app.event_hub().detach(id);
    }

    AppContext& app;
    platform::Desktop& desktop;
    ShellOptions options;
    AppConfig config;
    const AssetTable* assets = nullptr;
    // The page policy names the marketplace by its parsed address, and the parser is
    // libcurl's: it is made for the first page request, once the window is up, so that
    // the window does not wait for the library to open.
    const std::string& page_csp() {
        // The text is written once and not changed afterwards, so the returned reference stays
        // valid for as long as the shell lives.
        std::call_once(csp_made, [this] { csp = interface_csp(*assets); });
        return csp;
    }
    std::once_flag csp_made;
    std::string csp;
    std::unique_ptr<platform::Notifier> notifier;
    std::function<void(const std::vector<std::string>&)> deep_link;
    std::vector<EventHub::ListenerId> listeners;
    std::atomic<std::uint64_t> next_listen_id{1};

    // Guards the two tray positions below. The pending one is a click still waiting for the
    // popup's page to load; the last one is kept so that the popup can be placed again when its
    // size changes.
    std::mutex anchors_mutex;
    std::optional<platform::Point> pending_tray_anchor;
    std::optional<platform::Point> last_tray_anchor;
    std::mutex trace_mutex;

    std::shared_ptr<Lifecycle> lifecycle() const {
        auto held = app.states().get<Lifecycle>();
        if (!held) {
            // Start-up creates it first thing; a shell without one keeps its own.
            static auto fallback = std::make_shared<Lifecycle>();
            return fallback;
        }
        return held;
    }

    void trace(const std::string& line) {
        if (!options.trace) return;
        // Held for the whole line, so that lines traced from several threads do not mix.
        // `std::endl` flushes, which lets a reader of the output see each line at once.
        std::lock_guard lock(trace_mutex);
        std::cout << "zl-shell: " << line << std::endl;
    }

    platform::Window* window(std::string_view label) { return desktop.find_window(label); }

    platform::WindowOptions page_window(std::string label) const {
        platform::WindowOptions window;
        window.label = std::move(label);
        window.url = std::string(interface_url);
        window.title = std::string(product_name());
        window.decorations = false;
        window.shadow = true;
        window.dark_theme = true;
        window.background = window_background;
        // Asked at each window's creation, so a tray popup made much later gets the proxy address
        // that holds then.
        if (options.local_proxy_url) window.proxy_url = options.local_proxy_url();
        window.icon = program_icon(64);
        return window;
    }

    std::filesystem::path window_state_path() const {
        auto data = app.folders().data_folder();
        // An unknown data folder gives an empty path, which the loading and saving code below
        // takes as nothing to read or write.
        if (!data.ok()) return {};
        return data.value() / window_state_file_name;
    }

    WindowStates load_window_states() {
        const auto path = window_state_path();
        if (path.empty()) return {};
        auto loaded = core::load_stored_file<WindowStates>(path, parse_window_states);
        // A damaged file is reported to the user but does not stop the start: the window then
        // opens with its default size and position.
        if (loaded.bad) report_bad_file(app, core::bad_file_notice(*loaded.bad));
        return loaded.value.value_or(WindowStates{});
    }

    // Called only after a window was created, so a failed creation leaves no listener behind. The
    // id is kept for the destructor.
    void attach_events(const std::string& label) {
        listeners.push_back(
            app.event_hub().attach(label, std::make_shared<WindowEvents>(desktop, label)));
    }

    // The start-up fallback passes false, so that a window appearing late does not take the
    // keyboard from another program.
    void show_main(bool give_focus) {
        auto* main = window(main_window_label);
        if (main == nullptr) return;
        main->show();
        if (give_focus) main->focus();
        trace("window main shown");
    }

    void place_tray_popup(platform::Window& popup, platform::Point click) {
        // The position depends on the popup's own outer size, its scale factor and the monitors,
        // which is why it has to be worked out again whenever the popup is resized.
        const auto [left, top] = tray_popup_position(click, popup.scale_factor(),
                                                     popup.outer_size(), desktop.monitors());
        popup.move_to(left, top);
        trace("tray placed " + std::to_string(left) + " " + std::to_string(top));
    }

    // Creates the popup without showing it. Its page loads first, and `app_ready` shows it at the
    // pending anchor. Returns false when the window could not be made, so that the caller can drop
    // that anchor.
    bool create_tray_window() {
        platform::WindowOptions popup = page_window(std::string(tray_window_label));
        popup.inner_size = platform::Size{tray_popup_width, tray_popup_height};
        popup.resizable = false;
        popup.minimizable = false;
        popup.maximizable = false;
        popup.always_on_top = true;
        popup.focused = false;
        popup.skip_taskbar = true;
        popup.filter_navigation = false;
        auto created = desktop.create_window(popup);
        if (!created.ok()) return false;
        attach_events(popup.label);
        trace("window tray created " + std::to_string(created.value()->native_id()));
        return true;
    }

    // The page of one window has rendered.
    core::Result<void> app_ready(CommandContext& ctx) {
        auto* caller = window(ctx.window());
        if (caller == nullptr) {
            return core::wrap_display_error("the calling window has no web view");
        }
        // On a hidden start the page's report leaves the window alone; `focus_main_window` clears
        // the flag and shows it later.
        if (ctx.window() == main_window_label && !lifecycle()->start_hidden.load()) {
            show_main(true);
        }
        if (ctx.window() == tray_window_label) {
            std::optional<platform::Point> anchor;
            {
                std::lock_guard lock(anchors_mutex);
                // Takes the anchor out, so that a page reporting ready a second time, after a
                // reload for example, does not open the popup again. The lock ends with this block
                // because `show_tray_window` locks the same mutex, which is not recursive.
                anchor = std::exchange(pending_tray_anchor, std::nullopt);
            }
            if (anchor) show_tray_window(*anchor);
        }
        return {};
    }

    void show_tray_window(platform::Point click) {
        auto* popup = window(tray_window_label);
        if (popup == nullptr) return;
        {
            std::lock_guard lock(anchors_mutex);
            // Remembered before the popup is placed and shown, so that a resize following the
            // showing already finds the new click and not the previous one.
            last_tray_anchor = click;
        }
        place_tray_popup(*popup, click);
        popup->show();
        popup->focus();
        trace("window tray shown");
        // Sent on every showing, because the popup's page stays loaded between clicks and would
        // otherwise not learn that it is on screen again.
        app.events().emit_to(tray_window_label, "tray-opened", JsonValue(nullptr));
    }

    void focus_main_window() {
        // Cleared even when there is no window yet: a main page that reports ready afterwards is
        // then shown although the start was a hidden one.
        lifecycle()->start_hidden.exchange(false);
        auto* main = window(main_window_label);
        if (main == nullptr) return;
        main->unminimize();
        main->show();
        main->focus();
        trace("window main shown");
    }

    void hide(platform::Window& target) {
        target.hide();
        trace("window " + target.label() + " hidden");
    }

    void quit(int code) {
        // Set before the loop is asked to end, so that a close request arriving meanwhile destroys
        // the main window instead of hiding it in the tray.
        lifecycle()->quitting.store(true);
        save_window_states();
        trace("quit " + std::to_string(code));
        desktop.quit(code);
    }

    bool tray_host_present() {
        // An icon alone is not enough: without a host to display it, the user could not click it
        // to bring a hidden window back.
        auto* tray = desktop.find_tray(tray_icon_id);
        return tray != nullptr && tray->host_present();
    }

    void save_window_states() {
        auto* main = window(main_window_label);
        const auto path = window_state_path();
        if (main == nullptr || path.empty()) return;
        const platform::WindowPlacement placement = main->placement();
        if (!placement.size) return;  // never laid out: nothing new to keep
        WindowStates states;
        // The stored file is read again so that entries of other windows survive; only the main
        // window's entry is replaced. If the file is missing or cannot be parsed, the new file
        // holds that one entry alone.
        if (auto stored = core::read_stored_file(path);
            stored.state == core::StoredBytes::State::Read) {
            if (auto parsed = parse_window_states(stored.text); parsed.ok()) {
                states = std::move(parsed.value());
            }
        }
        states[std::string(main_window_label)] = placement;
        (void)core::replace_file_atomically(path, format_window_states(states));
    }

    // The update marker names the running version: this start is shown whatever else
    // says. The marker is consumed by the first start that reads it.
    bool consume_update_marker() {
        // Text that is not valid UTF-8 returns early and leaves the marker in place. Any other
        // readable marker is removed before the comparison, so one naming a different version is
        // used up too and returns false.
        auto data = app.folders().data_folder();
        if (!data.ok()) return false;
        const auto marker = data.value() / update_marker_name;
        std::ifstream in(marker, std::ios::binary);
        if (!in) return false;
        std::ostringstream buffer;
        buffer << in.rdbuf();
        in.close();
        const std::string text = buffer.str();
        if (!core::is_valid_utf8(text)) return false;
        std::error_code ignored;
        std::filesystem::remove(marker, ignored);
        // Trimmed, so a line break after the version does not spoil the match.
        return core::trim(text) == config.version;
    }

    bool start_minimized_setting() {
        auto settings = app.states().get<SettingsState>();
        // Without a settings store the answer is no, and the window is shown.
        return settings && snapshot_settings(*settings).general.start_minimized;
    }

    bool decide_start_hidden() {
        // Asked first, so the marker is used up on every kind of start, whatever the arguments and
        // settings say.
        if (consume_update_marker()) return false;
        const auto& args = app.launch_args();
        const bool autostarted = std::find(args.begin(), args.end(),
                                           std::string(platform::autostart_argument)) != args.end();
        // Both are required: a start by hand shows the window even if the setting is on, and an
        // autostart shows it if the setting is off.
        return autostarted && start_minimized_setting();
    }

    void watch_main_window() {
        core::Runtime* runtime = app.runtime();
        if (runtime == nullptr) return;
        auto watch = [this]() -> Task<void> {
            // The wait runs on the task runtime, but windows are handled on the loop thread, hence
            // the post afterwards. The task refers to this object, so the runtime has to be shut
            // down before the shell goes away, as `run_window_mode` does.
            co_await core::sleep_for(app.clock(), show_fallback_delay);
            desktop.post([this] {
                auto* main = window(main_window_label);
                // Checked after the wait and not before it, since the page may have reported ready
                // in the meantime. A window already visible is left alone and gets no second
                // showing.
                if (main == nullptr || lifecycle()->start_hidden.load() || main->is_visible()) {
                    return;
                }
                show_main(false);
            });
        };
        core::spawn(*runtime, std::move(watch));
    }
};

WindowShell::WindowShell(AppContext& app, platform::Desktop& desktop, ShellOptions options)
    : impl_(std::make_unique<Impl>(app, desktop, std::move(options))) {}

// Defined here because destroying the unique pointer needs the complete `Impl`, which only this
// file knows.
WindowShell::~WindowShell() = default;

void WindowShell::set_deep_link_handler(
    std::function<void(const std::vector<std::string>&)> handler) {
    // May stay unset; a second launch then only brings the window to the front.
    impl_->deep_link = std::move(handler);
}

void WindowShell::register_commands(CommandTable& table) {
    // The handlers refer to the `Impl`, not to the `WindowShell` around it. They stay usable only
    // as long as the shell exists.
    Impl& shell = *impl_;
    table.add(decl::app_ready, [&shell](CommandContext& ctx) { return shell.app_ready(ctx); });
    table.add(decl::tray_hide, [&shell](CommandContext&) -> core::Result<void> {
        if (auto* popup = shell.window(tray_window_label)) shell.hide(*popup);
        return {};
    });
    table.add(decl::tray_open, [&shell](CommandContext& ctx) -> core::Result<void> {
        const auto page = ctx.opt_text("page");
        // The popup goes first, then the main window comes forward, and only then is the page told
        // where to go. Without a page argument the main window keeps showing what it had.
        if (auto* popup = shell.window(tray_window_label)) shell.hide(*popup);
        shell.focus_main_window();
        if (page) ctx.events().emit_to(main_window_label, "navigate", JsonValue(*page));
        return {};
    });
    table.add(decl::tray_quit, [&shell](CommandContext&) -> core::Result<void> {
        shell.quit(0);
        return {};
    });
    table.add(decl::tray_snapshot, [&shell](CommandContext&) -> Task<core::Result<TraySnapshot>> {
        // Each source is read on its own, one after the other, as its owner allows.
        const TraySnapshotSources& sources = shell.options.snapshot;
        TraySnapshot snapshot;
        if (sources.profile) snapshot.profile = co_await sources.profile(shell.app);
        if (sources.waiting) snapshot.waiting = co_await sources.waiting(shell.app);
        if (sources.banned) snapshot.banned = co_await sources.banned(shell.app);
        co_return snapshot;
    });

    // The desktop framework's functions, each acting on the calling window only.
    auto on_window = [&shell](void (*act)(platform::Window&)) {
        return [&shell, act](CommandContext& ctx) -> CommandResult {
            auto* target = shell.window(ctx.window());
            if (target == nullptr) return core::wrap_display_error("window not found");
            act(*target);
            return JsonValue(nullptr);
        };
    };
    table.add_framework("plugin:app|version", [&shell](CommandContext&) -> CommandResult {
        return JsonValue(shell.config.version);
    });
    table.add_framework("plugin:event|listen", [&shell](CommandContext& ctx) -> CommandResult {
        const std::string event = ctx.text("event");
        // The name is checked, but no subscription is recorded: `WindowEvents` delivers to the
        // page whatever was registered here. The number only gives each registration its own
        // identity, and `unlisten` therefore has nothing to undo.
        if (!is_valid_event_name(event)) {
            return core::make_internal_error_from_str("invalid event name");
        }
        return JsonValue(shell.next_listen_id.fetch_add(1));
    });
    table.add_framework("plugin:event|unlisten",
                        [](CommandContext&) -> CommandResult { return JsonValue(nullptr); });
    table.add_framework("plugin:window|start_dragging",
                        on_window([](platform::Window& w) { w.start_dragging(); }));
    table.add_framework("plugin:window|internal_toggle_maximize",
                        on_window([](platform::Window& w) { w.toggle_maximize(); }));
    table.add_framework("plugin:window|toggle_maximize",
                        on_window([](platform::Window& w) { w.toggle_maximize(); }));
    table.add_framework("plugin:window|minimize",
                        on_window([](platform::Window& w) { w.minimize(); }));
    // Goes through a close request, so `handle_window_event` decides whether the window is hidden
    // or the program ends.
    table.add_framework("plugin:window|close",
                        on_window([](platform::Window& w) { w.request_close(); }));
    table.add_framework("plugin:window|is_maximized",
                        [&shell](CommandContext& ctx) -> CommandResult {
                            auto* target = shell.window(ctx.window());
                            if (target == nullptr) {
                                return core::wrap_display_error("window not found");
                            }
                            return JsonValue(target->is_maximized());
                        });
    table.add_framework("plugin:window|set_size", [&shell](CommandContext& ctx) -> CommandResult {
        auto* target = shell.window(ctx.window());
        if (target == nullptr) return core::wrap_display_error("window not found");
        // {"value": {"Logical": {"width", "height"}}}, or "Physical" for device pixels.
        const JsonValue* value = ctx.opt_json("value");
        const JsonValue* size = nullptr;
        double scale = 1;
        if (value != nullptr && value->is_object()) {
            if (auto it = value->find("Logical"); it != value->end()) size = &*it;
            // Looked up second, so "Physical" wins if both are given. Its pixels are divided by
            // the scale: 1960 by 1280 at scale 2 sets 980 by 640. An unknown scale counts as 1.
            if (auto it = value->find("Physical"); it != value->end()) {
                size = &*it;
                scale = target->scale_factor().value_or(1.0);
            }
        }
        // Everything is checked before the numbers are read, so a malformed size is refused as an
        // invalid argument and the window keeps its size.
        if (size == nullptr || !size->is_object() || !size->contains("width") ||
            !size->contains("height") || !(*size)["width"].is_number() ||
            !(*size)["height"].is_number()) {
            throw BridgeRefusal(
                invalid_args_text("value", ctx.command(), "expected a logical or physical size"));
        }
        target->set_inner_size((*size)["width"].get<double>() / scale,
                               (*size)["height"].get<double>() / scale);
        return JsonValue(nullptr);
    });
}

// The handlers keep references to the dispatcher and the shell, so both have to exist for as long
// as the desktop's loop runs. `ready` is stored here and not called.
void WindowShell::connect(const Dispatcher& dispatcher, std::function<void()> ready) {
    Impl& shell = *impl_;
    platform::DesktopHandlers handlers;
    handlers.serve_asset =
        [&shell](std::string_view path) -> std::optional<platform::AssetResponse> {
        // The policy text is an argument of this call, so the first request builds it, whichever
        // file it asks for. A path that is not served gives no response.
        auto served = serve_interface_file(
            path,
            [&shell](std::string_view file) { return read_embedded_file(*shell.assets, file); },
            shell.page_csp());
        if (!served) return std::nullopt;
        platform::AssetResponse response;
        response.content_type = std::move(served->content_type);
        response.body = std::move(served->body);
        // The header is added only for files that come with a policy; the caching header below
        // goes on every response.
        if (!served->csp.empty()) {
            response.headers.emplace_back("Content-Security-Policy", std::move(served->csp));
        }
        response.headers.emplace_back("Cache-Control", "no-cache");
        return response;
    };
    handlers.ipc = [&shell, &dispatcher](platform::IpcRequest request,
                                         platform::IpcResponder respond) {
        // Traced before the fields are moved into the call below. A request without a window name
        // appears as "-".
        shell.trace("ipc " + (request.window.empty() ? std::string("-") : request.window) + " " +
                    request.command);
        IpcCall call;
        call.command = std::move(request.command);
        call.body = std::move(request.body);
        for (auto& [name, value] : request.headers) {
            call.headers.push_back(IpcHeader{std::move(name), std::move(value)});
        }
        call.window = std::move(request.window);
        call.origin = std::move(request.origin);
        // The responder moves into the callback, so the answer can come after this handler has
        // returned. The value goes back to the page as compact JSON text.
        dispatcher.dispatch(std::move(call),
                            [respond = std::move(respond)](bool resolved, JsonValue value) {
                                respond(resolved, core::dump_json_compact(value));
                            });
    };
    handlers.navigation = [this](platform::Window&, std::string_view url) {
        return allow_navigation(url);
    };
    handlers.permission = decide_permission;
    handlers.window_event = [this](platform::Window& window, platform::WindowEvent event) {
        handle_window_event(window, event);
    };
    handlers.second_instance = [this](std::vector<std::string> args, std::string cwd) {
        on_second_instance(std::move(args), std::move(cwd));
    };
    handlers.ready = std::move(ready);
    handlers.title_changed = [&shell](platform::Window& window, std::string_view title) {
        shell.trace("title " + window.label() + " " + std::string(title));
    };
    // Without tracing the handler stays empty, since its only use is the trace line.
    if (shell.options.trace) {
        handlers.first_frame = [&shell](platform::Window& window) {
            shell.trace("window " + window.label() + " painted");
        };
    }
    shell.desktop.set_handlers(std::move(handlers));
}

// Only a missing local folder or a main window that cannot be created makes setup fail. A missing
// tray is merely traced, because the program can be used without it.
core::Result<void> WindowShell::shell_setup() {
    Impl& shell = *impl_;
    shell.trace("ready");
    // 1. The sign-in browser profile is emptied in the background.
    auto local = shell.app.folders().local_folder();
    if (!local.ok()) return local.error();
    if (shell.options.clear_login_profile && shell.app.runtime() != nullptr) {
        // The work gets its own copies of the function and the folder path, so it does not touch
        // the shell, and the start does not wait for files to be deleted.
        boost::asio::post(shell.app.runtime()->blocking_pool(),
                          [clear = shell.options.clear_login_profile,
                           folder = local.value() / "LoginProfile"] { clear(folder); });
    }

    // 2. An autostart entry that names another executable is pointed at this one; the
    // settings switch the entry on and off through the same folder.
    platform::repair_autostart(shell.options.xdg, shell.options.executable);
    // An autostart switch that is already in place is kept.
    if (auto settings = shell.app.states().get<SettingsState>();
        settings && !settings->autostart()) {
        settings->set_autostart(
            make_desktop_autostart(shell.options.xdg, shell.options.executable));
    }

    // 3. The main window, hidden until its page is ready.
    platform::WindowOptions main = shell.page_window(std::string(main_window_label));
    main.inner_size = platform::Size{1280, 820};
    main.min_inner_size = platform::Size{980, 640};
    main.centered = true;
    main.filter_navigation = true;
    // The defaults above stay set either way; a stored entry for this window is passed along with
    // them as its placement.
    const WindowStates states = shell.load_window_states();
    if (auto it = states.find(main_window_label); it != states.end()) main.placement = it->second;
    auto created = shell.desktop.create_window(main);
    if (!created.ok()) return core::wrap_display_error(created.error());
    shell.attach_events(main.label);
    shell.trace("window main created " + std::to_string(created.value()->native_id()));

    // 4. The tray icon. Without a session bus there is none, and closing the main window
    // then ends the program.
    platform::TrayOptions tray;
    tray.id = std::string(tray_icon_id);
    tray.title = std::string(product_name());
    tray.tooltip = tray_tooltip(false);
    tray.icon = program_icon(64);
    // Tray clicks come back to this object, so the shell has to outlive the icon.
    tray.on_event = [this](const platform::TrayEvent& event) { handle_tray_event(event); };
    if (auto made = shell.desktop.create_tray(std::move(tray)); made.ok()) {
        shell.trace("tray created");
    } else {
        shell.trace("tray unavailable: " + made.error());
    }

    // 5-7. Whether this start stays in the tray.
    const bool hidden = shell.decide_start_hidden();
    // Stored where `app_ready` and the delayed fallback both read it, so the two agree on whether
    // the window may appear.
    shell.lifecycle()->start_hidden.exchange(hidden);
    shell.trace(std::string("start ") + (hidden ? "hidden" : "shown"));

    // 8. The main window shows after 4 s even if its page never reports ready.
    shell.watch_main_window();
    return {};
}

void WindowShell::register_url_scheme() {
    (void)platform::register_url_scheme(impl_->options.xdg, url_scheme, product_name(),
                                        impl_->options.executable);
}

void WindowShell::focus_main_window() {
    // On the loop thread the work is done before this returns. From another thread it is queued,
    // and the window may come forward only after the caller has gone on.
    if (impl_->desktop.on_loop_thread()) {
        impl_->focus_main_window();
        return;
    }
    impl_->desktop.post([this] { impl_->focus_main_window(); });
}

void WindowShell::update_tray_title(bool banned) {
    auto apply = [this, banned] {
        // The icon is looked up when the change is applied; on a desktop without a tray the call
        // does nothing.
        if (auto* tray = impl_->desktop.find_tray(tray_icon_id)) {
            tray->set_tooltip(tray_tooltip(banned));
        }
    };
    if (impl_->desktop.on_loop_thread()) {
        apply();
    } else {
        impl_->desktop.post(std::move(apply));
    }
}

void WindowShell::notify(std::string_view title, std::string_view body) {
    impl_->notifier->notify(title, body);
}

void WindowShell::on_second_instance(std::vector<std::string> args, std::string cwd) {
    (void)cwd;  // the invitation link is all a second launch brings
    impl_->trace("second-instance " + join(args));
    // The window comes forward even if the arguments hold no link. The arguments then go to the
    // handler, which looks for an invitation among them.
    impl_->focus_main_window();
    if (impl_->deep_link) impl_->deep_link(args);
}

void WindowShell::handle_tray_event(const platform::TrayEvent& event) {
    Impl& shell = *impl_;
    switch (event.click) {
        case platform::TrayClick::Activate:
            shell.focus_main_window();
            return;
        case platform::TrayClick::ContextMenu:
            // The popup is created on the first request and reused afterwards, so later clicks
            // show it without loading its page again.
            if (shell.window(tray_window_label) != nullptr) {
                shell.show_tray_window(event.position);
                return;
            }
            {
                std::lock_guard lock(shell.anchors_mutex);
                // Stored before the window is created, so that the anchor is already there when
                // the new page reports ready.
                shell.pending_tray_anchor = event.position;
            }
            // Shown at that point once its page reports ready.
            if (!shell.create_tray_window()) {
                std::lock_guard lock(shell.anchors_mutex);
                // No page will come to collect the anchor, so it must not linger until some later
                // popup.
                shell.pending_tray_anchor.reset();
            }
            return;
        case platform::TrayClick::SecondaryActivate:
            return;
    }
}

void WindowShell::handle_window_event(platform::Window& window, platform::WindowEvent event) {
    Impl& shell = *impl_;
    using platform::WindowEvent;
    if (window.label() == tray_window_label) {
        // Content of a new size would leave the popup off its place, so it is placed again from
        // the last click. A hidden popup is skipped, since showing it sets the position anyway.
        if (event == WindowEvent::Resized && window.is_visible()) {
            std::optional<platform::Point> anchor;
            {
                std::lock_guard lock(shell.anchors_mutex);
                anchor = shell.last_tray_anchor;
            }
            if (anchor) shell.place_tray_popup(window, *anchor);
        } else if (event == WindowEvent::CloseRequested || event == WindowEvent::FocusLost) {
            // Closing and losing focus both only hide the popup, which keeps its page ready for
            // the next click. The check keeps an already hidden popup from being hidden twice.
            if (window.is_visible()) shell.hide(window);
        }
        return;
    }
    if (window.label() == main_window_label && event == WindowEvent::CloseRequested) {
        // The program is already ending, so the window really goes away, and its placement is
        // saved while it can still be asked for.
        if (shell.lifecycle()->quitting.load()) {
            shell.save_window_states();
            window.destroy();
            return;
        }
        if (!shell.tray_host_present()) {
            // Nothing could bring a hidden window back: closing it ends the program.
            shell.quit(0);
            return;
        }
        // Saved before hiding, while the window still has the placement the user gave it. The
        // program goes on running in the tray.
        shell.save_window_states();
        shell.hide(window);
    }
}

bool WindowShell::allow_navigation(std::string_view url) {
    Impl& shell = *impl_;
    // True only when the page itself may go to the address. In the other cases the address is
    // passed on or dropped, and the page stays where it is.
    switch (filter_navigation(url)) {
        case NavigationAction::Allow:
            return true;
        case NavigationAction::OpenInAccount:
            // Without this hook the link is dropped, and the navigation is refused all the same.
            if (shell.options.open_marketplace_link) {
                shell.options.open_marketplace_link(shell.app, std::string(url));
            }
            return false;
        case NavigationAction::OpenExternal: {
            // Launching a handler may take a moment: not on the loop thread.
            auto open = [opener = shell.options.opener, link = std::string(url)] {
                (void)opener(link);
            };
            if (shell.app.runtime() != nullptr) {
                boost::asio::post(shell.app.runtime()->blocking_pool(), std::move(open));
            } else {
                // With no runtime there is no pool to hand the work to, so the link is opened on
                // the calling thread.
                open();
            }
            return false;
        }
        case NavigationAction::Ignore:
            return false;
    }
    return false;
}

void WindowShell::show_tray_window(platform::Point click) {
    impl_->show_tray_window(click);
}

bool WindowShell::tray_host_present() const {
    return impl_->tray_host_present();
}

void WindowShell::save_window_states() {
    impl_->save_window_states();
}

// Returns the program's exit code: the running instance's answer for a second launch, 101 when
// there is no runtime or setup fails, otherwise the code the loop ended with.
int run_window_mode(AppContext& app, CommandTable& commands, const PermissionTables& permissions,
                    WindowModeSteps steps, ShellOptions options) {
    platform::DesktopConfig config;
    config.app_id = build_app_config().identifier;
    // If the local folder is unknown, both paths stay unset and the start continues.
    if (auto local = app.folders().local_folder(); local.ok()) {
        config.data_folder = (local.value() / "WebView" / "data").string();
        config.cache_folder = (local.value() / "WebView" / "cache").string();
    }
    const char* trace = std::getenv("ZUVELO_SHELL_TRACE");
    if (trace != nullptr && std::string_view(trace) == "1") {
        options.trace = true;
        config.page_console_to_stdout = true;
    }
    auto desktop = platform::make_gtk_desktop(std::move(config));
    // A second launch ends here, with the running instance's answer.
    if (auto forwarded = desktop->forward_to_primary(app.launch_args())) return *forwarded;

    if (app.runtime() == nullptr) {
        std::cerr << "failed to run Zuvelo Launcher: no task runtime" << std::endl;
        return 101;
    }
    WindowShell shell(app, *desktop, std::move(options));
    shell.register_commands(commands);
    // Remembered so that, at the end, only a notification hook installed here is cleared.
    const bool own_notifications = !app.seams().show_notification;
    if (own_notifications) {
        app.seams().show_notification = [&shell](std::string_view title, std::string_view body) {
            shell.notify(title, body);
        };
    }
    ShellSeams& hooks = app.seams();
    // A hook that is already set is kept, here and below. The ones installed here refer to the
    // local shell or desktop and must not be called after this function returns.
    if (!hooks.update_tray_title) {
        hooks.update_tray_title = [&shell](bool banned) { shell.update_tray_title(banned); };
    }
    if (!hooks.clipboard_text) {
        hooks.clipboard_text = [&desktop] { return desktop->clipboard_text(); };
    }
    if (!hooks.focus_main_window) {
        hooks.focus_main_window = [&shell] { shell.focus_main_window(); };
    }
    if (!hooks.main_window_visible) {
        hooks.main_window_visible = [&desktop] {
            auto ask = [&desktop] {
                auto* main = desktop->find_window(main_window_label);
                return main != nullptr && main->is_visible();
            };
            // On the loop thread the question is answered directly. Posting it and waiting would
            // block the very thread that has to answer, and the result would be false after a full
            // second.
            if (desktop->on_loop_thread()) return ask();
            // Shared with the posted task, so that an answer arriving after the timeout still has
            // a promise to write to.
            auto answer = std::make_shared<std::promise<bool>>();
            auto future = answer->get_future();
            desktop->post([answer, ask] { answer->set_value(ask()); });
            // A window that does not answer in time counts as hidden.
            if (future.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return false;
            return future.get();
        };
    }
    if (!hooks.restart_program) {
        hooks.restart_program = [&app, &desktop](const std::filesystem::path& executable) {
            if (auto life = app.states().get<Lifecycle>()) {
                std::lock_guard lock(life->restart_mutex);
                // Stored under the lock before the loop is told to end, so the path is in place by
                // the time the program leaves. Nothing is started here.
                life->restart_into = executable;
            }
            desktop->post([&desktop] { desktop->quit(0); });
        };
    }
    ShellSetupParts parts;
    parts.shell_setup = [&shell] { return shell.shell_setup(); };
    parts.register_url_scheme = [&shell] { shell.register_url_scheme(); };
    if (steps.handle_deep_link) {
        shell.set_deep_link_handler(
            [&app, handle = steps.handle_deep_link](const std::vector<std::string>& args) {
                handle(app, args);
            });
    }

    DispatchOptions dispatch_options;
    dispatch_options.own_origins.emplace_back(own_origin);
    // Commands run on the runtime's executor, which is why the missing runtime was ruled out
    // above.
    Dispatcher dispatcher(commands, permissions, app.states(), app.events(),
                          app.runtime()->executor(), std::move(dispatch_options));

    int setup_failure = 0;
    // Runs from the desktop's ready callback, so the windows and the tray are created with the
    // loop in place. The captured locals stay valid because `run` returns before they go.
    shell.connect(dispatcher, [&] {
        if (!steps.setup) return;
        if (auto setup = steps.setup(app, parts); !setup.ok()) {
            std::cerr << "Failed to setup app: error encountered during setup hook: "
                      << setup.error().message << std::endl;
            // Kept apart from the loop's own exit code, so that a failed setup is reported as 101
            // whatever `run` returns.
            setup_failure = 101;
            desktop->quit(101);
        }
    });
    const int code = desktop->run();
    // Covers endings that did not pass through the shell's own `quit`, such as a restart, and
    // needs the main window to still exist.
    shell.save_window_states();
    // The tasks end before the windows they answer go away.
    app.runtime()->shutdown();
    // The hooks refer to locals of this function, so they are emptied before those are destroyed.
    if (own_notifications) app.seams().show_notification = nullptr;
    hooks.update_tray_title = nullptr;
    hooks.clipboard_text = nullptr;
    hooks.focus_main_window = nullptr;
    hooks.main_window_visible = nullptr;
    hooks.restart_program = nullptr;
    return setup_failure != 0 ? setup_failure : code;
}

}  // namespace zl::app
