/*
 * Drives WindowShell end to end against an in-memory desktop. ShellWindows builds a temporary
 * folder, a context on a virtual clock and a real runtime; start then wires shell, command table
 * and dispatcher together. From there a test plays the outside world: it sends page calls through
 * the ipc handler, tray clicks, window events and clock steps, and reads the result from the
 * fakes' plain fields. Work posted to the loop runs only when it is drained; call and tray_click
 * do that for the test, direct handler calls do not.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/permissions.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/settings/autostart.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/shell/shell.hpp"
#include "desktop/shell/window_state.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Point;
using platform::WindowEvent;

class FakeDesktop;

// Records requests in plain fields and sends no event of its own besides CloseRequested, so a test
// that resizes or unfocuses a window must deliver that event itself. show leaves focused alone,
// which lets a test tell a quiet show from a focusing one.
struct FakeWindow final : platform::Window {
    FakeWindow(FakeDesktop& desktop, platform::WindowOptions options)
        : desktop(desktop), options(std::move(options)) {}

    const std::string& label() const override { return options.label; }
    void show() override { visible = true; }
    void hide() override {
        visible = false;
        focused = false;
    }
    void focus() override { focused = true; }
    void unminimize() override { minimized = false; }
    void minimize() override { minimized = true; }
    void toggle_maximize() override { maximized = !maximized; }
    bool is_visible() const override { return visible; }
    bool is_maximized() const override { return maximized; }
    void request_close() override;
    // Only marks the window: the object stays in FakeDesktop::windows, so references a test holds
    // remain valid, while lookups by label skip it.
    void destroy() override { destroyed = true; }
    std::optional<double> scale_factor() const override { return 1.0; }
    // No frame is modelled: the outer size is the inner one, and with the scale of 1 the popup's
    // margin is 10 plain pixels.
    std::optional<platform::Size> outer_size() const override { return size; }
    void move_to(double x, double y) override { position = Point{x, y}; }
    void set_inner_size(double width, double height) override {
        size = platform::Size{width, height};
    }
    void start_dragging() override {}
    platform::WindowPlacement placement() const override {
        platform::WindowPlacement placement;
        placement.size = size;
        placement.position = position;
        placement.maximized = maximized;
        return placement;
    }
    void set_title(std::string_view) override {}
    void run_script(std::string script) override { scripts.push_back(std::move(script)); }
    std::uint64_t native_id() const override { return 0; }

    // Looks for the whole call as a substring, so other code around it in the script does not
    // matter. The payload must be given as JSON text, quotes included: event navigate with payload
    // "lots" searches for __ZUVELO_EVENT__("navigate","lots").
    bool received(std::string_view event, std::string_view payload) const {
        const std::string call =
            "__ZUVELO_EVENT__(\"" + std::string(event) + "\"," + std::string(payload) + ")";
        for (const auto& script : scripts) {
            if (script.find(call) != std::string::npos) return true;
        }
        return false;
    }

    FakeDesktop& desktop;
    platform::WindowOptions options;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool destroyed = false;
    platform::Size size{0, 0};
    Point position{0, 0};
    std::vector<std::string> scripts;
};

struct FakeTray final : platform::Tray {
    explicit FakeTray(platform::TrayOptions options) : options(std::move(options)) {}
    const std::string& id() const override { return options.id; }
    // Overwrites the creation option, so the first text and later updates are read from the same
    // field.
    void set_tooltip(std::string_view text) override { options.tooltip = std::string(text); }
    bool host_present() const override { return host; }
    platform::TrayOptions options;
    bool host = true;
};

// The loop thread is the test's thread; posted work waits until the test drains it.
class FakeDesktop final : public platform::Desktop {
  public:
    std::optional<int> forward_to_primary(const std::vector<std::string>&) override {
        return std::nullopt;
    }
    void set_handlers(platform::DesktopHandlers set) override { handlers = std::move(set); }
    int run() override { return 0; }
    // Only records the code; the windows live on, so a test can still send them events after the
    // quit.
    void quit(int exit_code) override { quit_code = exit_code; }
    core::Result<platform::Window*, std::string> create_window(
        const platform::WindowOptions& options) override {
        if (fail_windows) return std::string("no display");
        auto window = std::make_unique<FakeWindow>(*this, options);
        // A saved placement is not applied to size or position here; tests read it from
        // options.placement.
        window->size = options.inner_size;
        windows.push_back(std::move(window));
        return static_cast<platform::Window*>(windows.back().get());
    }
    platform::Window* find_window(std::string_view label) override { return window(label); }
    // The first live window with the label wins, so windows left from an earlier start must be
    // cleared before the next one.
    FakeWindow* window(std::string_view label) {
        for (auto& w : windows) {
            if (w->label() == label && !w->destroyed) return w.get();
        }
        return nullptr;
    }
    std::vector<platform::MonitorInfo> monitors() const override { return screens; }
    core::Result<platform::Tray*, std::string> create_tray(platform::TrayOptions options) override {
        tray = std::make_unique<FakeTray>(std::move(options));
        return static_cast<platform::Tray*>(tray.get());
    }
    platform::Tray* find_tray(std::string_view id) override {
        return tray && tray->id() == id ? tray.get() : nullptr;
    }
    // Also called from task threads, hence the lock; the notify wakes drain_when_posted.
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        posted_.notify_all();
    }
    bool on_loop_thread() const override { return std::this_thread::get_id() == loop_; }
    std::optional<std::string> clipboard_text() override { return std::nullopt; }

    // Runs work in posting order until the queue is empty, including what the work itself posts.
    // Each item is taken out under the lock but run without it: post locks the same non-recursive
    // mutex, so running it under the lock would deadlock.
    void drain() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }
    // Waits (bounded) for work posted from a task thread, then runs it.
    bool drain_when_posted() {
        // The 10 s are real time, independent of the virtual clock. The lock is given up before
        // drain, which takes it again.
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, 10s, [&] { return !queue_.empty(); })) return false;
        lock.unlock();
        drain();
        return true;
    }

    platform::DesktopHandlers handlers;
    std::vector<std::unique_ptr<FakeWindow>> windows;
    std::unique_ptr<FakeTray> tray;
    std::vector<platform::MonitorInfo> screens{
        {platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 0, 1920, 1040}, 1}};
    std::optional<int> quit_code;
    bool fail_windows = false;

  private:
    // Whichever thread constructs the fake counts as the loop thread.
    std::thread::id loop_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

// Defined here because it needs the complete FakeDesktop. The window does nothing by itself:
// whether it hides, is destroyed or ends the program is left to the shell's handler.
void FakeWindow::request_close() {
    desktop.handlers.window_event(*this, WindowEvent::CloseRequested);
}

// What a page gets back. For a refused command resolved is false and json holds the error text as
// a JSON string.
struct Reply {
    bool resolved = false;
    std::string json;
};

// The context, runtime, shell and dispatcher are rebuilt by each SetUp and start, but desktop_ and
// the clock last as long as the fixture object. That matters to a test that runs several starts in
// one body.
class ShellWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs apart; leftovers under the same name
        // are removed first.
        root_ = fs::temp_directory_path() /
                ("zl-shell-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        app_ = std::make_unique<AppContext>(clock_, core::Folders::under(root_));
        runtime_ = std::make_unique<core::Runtime>(clock_, core::Runtime::Options{2, 2});
        app_->set_runtime(runtime_.get());
        // Holds the start_hidden and quitting flags. start_hidden() dereferences it without a
        // check, so it has to be managed up front.
        app_->states().manage(std::make_shared<Lifecycle>());
    }

    void TearDown() override {
        // The runtime stops first, while the dispatcher and shell that its tasks may use still
        // exist; the dispatcher then goes before the shell connected to it.
        runtime_->shutdown();
        dispatcher_.reset();
        shell_.reset();
        fs::remove_all(root_);
    }

    // Start-up as far as the shell: arguments, the settings' startMinimized, a marker.
    void start(std::vector<std::string> args = {"zuvelo-launcher"}, bool start_minimized = false,
               std::optional<std::string> marker = std::nullopt) {
        // Arguments, settings and marker have to be in place before the shell is set up below, as
        // the hidden start is settled by the time this function returns.
        app_->set_launch_args(std::move(args));
        autopilot::Settings settings = autopilot::default_settings();
        settings.general.start_minimized = start_minimized;
        app_->states().manage(
            std::make_shared<SettingsState>(root_ / "data/settings.json", std::move(settings)));
        if (marker) write(root_ / "data/open-after-update", *marker);

        ShellOptions options;
        // Both XDG folders point into the test's root, so the autostart entry is written there and
        // not into the user's own configuration.
        options.xdg.config_home = root_ / "config";
        options.xdg.data_home = root_ / "share";
        options.executable = "/opt/zl/zuvelo-launcher";
        // Records the address instead of opening it. The lock and the notify pair with the wait in
        // the navigation test, which reads the list from its own thread.
        options.opener = [this](std::string_view url) -> core::Result<void, std::string> {
            std::lock_guard lock(opened_mutex_);
            opened_.emplace_back(url);
            opened_changed_.notify_all();
            return {};
        };
        // The order counts: the shell fills the table, the dispatcher is built on the filled
        // table, and the shell is connected to it before its setup runs.
        shell_ = std::make_unique<WindowShell>(*app_, desktop_, std::move(options));
        table_ = std::make_unique<CommandTable>(command_specs());
        shell_->register_commands(*table_);
        DispatchOptions dispatch;
        dispatch.own_origins.emplace_back("app://localhost");
        dispatcher_ = std::make_unique<Dispatcher>(*table_, permissions_, app_->states(),
                                                   app_->events(), runtime_->executor(), dispatch);
        shell_->connect(*dispatcher_, [] {});
        // A failed ASSERT returns from this function only; the test body still goes on.
        ASSERT_TRUE(shell_->shell_setup().ok());
    }

    // A page's call through the ipc scheme, answered (tasks included).
    Reply call(std::string window, std::string command, std::string body = "{}",
               std::string origin = "app://localhost") {
        platform::IpcRequest request{
            std::move(command), std::move(body), {}, std::move(window), std::move(origin)};
        // The shared_ptr keeps the lambda below copyable, which a bare promise, being move-only,
        // would not, and the future lets the answer arrive from another thread.
        auto promise = std::make_shared<std::promise<Reply>>();
        auto future = promise->get_future();
        desktop_.handlers.ipc(std::move(request), [promise](bool resolved, std::string json) {
            promise->set_value(Reply{resolved, std::move(json)});
        });
        // The loop queue is not drained during this wait, so a command has to answer without help
        // from posted work. What it did post runs just below, before the caller looks at the
        // windows.
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        Reply reply = future.get();
        desktop_.drain();
        return reply;
    }

    void tray_click(platform::TrayClick click, Point at) {
        desktop_.tray->options.on_event(platform::TrayEvent{click, at});
        desktop_.drain();
    }

    // The 4 s show fallback, on the virtual clock.
    void pass_show_fallback() {
        // The fallback must be waiting on the clock before time moves, or the step would pass
        // without waking it. The show is then posted from a task thread, perhaps a moment later,
        // hence the bounded wait.
        ASSERT_TRUE(clock_.wait_for_waiters(1));
        clock_.advance(4s);
        ASSERT_TRUE(desktop_.drain_when_posted());
    }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete on
        // return.
        std::ofstream(file, std::ios::binary) << text;
    }
    // A missing file reads as an empty string, so a check that some text is absent also passes
    // when nothing was written.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Needs a live main window: once it is destroyed the lookup gives null and must not be
    // dereferenced.
    FakeWindow& main() { return *desktop_.window("main"); }
    bool start_hidden() { return app_->states().get<Lifecycle>()->start_hidden.load(); }

    core::VirtualClock clock_;
    fs::path root_;
    std::unique_ptr<AppContext> app_;
    FakeDesktop desktop_;
    PermissionTables permissions_ = build_permission_tables(command_specs());
    std::unique_ptr<CommandTable> table_;
    std::unique_ptr<WindowShell> shell_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::mutex opened_mutex_;
    std::condition_variable opened_changed_;
    std::vector<std::string> opened_;
    std::unique_ptr<core::Runtime> runtime_;
};

TEST_F(ShellWindows, MainWindowIsBuiltHiddenAndShownWhenItsPageIsReady) {
    start();
    const auto& options = main().options;
    EXPECT_EQ(options.url, "app://localhost/index.html");
    EXPECT_EQ(options.title, "Zuvelo Launcher");
    EXPECT_EQ(options.inner_size, (platform::Size{1280, 820}));
    EXPECT_EQ(options.min_inner_size, (platform::Size{980, 640}));
    EXPECT_FALSE(options.decorations);
    EXPECT_TRUE(options.shadow && options.centered && options.filter_navigation);
    EXPECT_FALSE(main().visible);

    const Reply ready = call("main", "app_ready");
    EXPECT_TRUE(ready.resolved);
    EXPECT_EQ(ready.json, "null");
    EXPECT_TRUE(main().visible && main().focused);
}

TEST_F(ShellWindows, SettingsSwitchAutostartThroughTheXdgEntry) {
    start();
    auto autostart = app_->states().get<SettingsState>()->autostart();
    ASSERT_TRUE(autostart);
    // Here and below the fallback is the opposite of the expected value, so an error from
    // is_enabled fails the check instead of passing for the right answer.
    EXPECT_EQ(autostart->is_enabled().value_or(true), false);
    ASSERT_TRUE(autostart->enable().ok());
    EXPECT_EQ(autostart->is_enabled().value_or(false), true);
    // The entry passes --autostart, the argument without which StartHiddenRule expects a visible
    // start.
    EXPECT_NE(read(root_ / "config/autostart/zuvelo-launcher.desktop")
                  .find("Exec=\"/opt/zl/zuvelo-launcher\" --autostart\n"),
              std::string::npos);
    ASSERT_TRUE(autostart->disable().ok());
    EXPECT_EQ(autostart->is_enabled().value_or(true), false);
}

TEST_F(ShellWindows, ShowFallbackAfterFourSecondsWithoutFocus) {
    start();
    pass_show_fallback();
    EXPECT_TRUE(main().visible);
    EXPECT_FALSE(main().focused);
}

TEST_F(ShellWindows, StartHiddenRule) {
    // Hidden needs both --autostart and start_minimized, and a marker naming the running version,
    // 0.1.87, overrides them. The trailing space and newline in that row must not matter.
    struct Case {
        const char* name;
        bool autostart;
        bool start_minimized;
        std::optional<std::string> marker;
        bool hidden;
    } cases[] = {
        {"plain start", false, true, std::nullopt, false},
        {"autostart, setting off", true, false, std::nullopt, false},
        {"autostart, setting on", true, true, std::nullopt, true},
        {"marker names this version", true, true, std::string("0.1.87 \n"), false},
        {"marker names an older one", true, true, std::string("0.1.86"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already run once before the first row, so each round tears down and builds
        // afresh. The windows are cleared too, because desktop_ persists and main() would
        // otherwise return the previous round's window.
        TearDown();
        desktop_.windows.clear();
        SetUp();
        std::vector<std::string> args{"zuvelo-launcher"};
        if (c.autostart) args.emplace_back("--autostart");
        start(args, c.start_minimized, c.marker);
        EXPECT_EQ(start_hidden(), c.hidden);
        EXPECT_FALSE(fs::exists(root_ / "data/open-after-update")) << "the marker is consumed";
        call("main", "app_ready");
        EXPECT_EQ(main().visible, !c.hidden);
    }
}

TEST_F(ShellWindows, HiddenStartStaysHiddenUntilTheTrayBringsItUp) {
    start({"zuvelo-launcher", "--autostart"}, true);
    // The timer still fires and its work is run, but the show is withheld while start_hidden is
    // set.
    pass_show_fallback();
    EXPECT_FALSE(main().visible);

    tray_click(platform::TrayClick::Activate, Point{10, 10});
    EXPECT_TRUE(main().visible && main().focused);
    EXPECT_FALSE(start_hidden());
    // Activation has cleared start_hidden, so a later app_ready shows the window again; with the
    // flag still set it would stay hidden.
    main().hide();
    call("main", "app_ready");  // after a reload of the page
    EXPECT_TRUE(main().visible);
}

TEST_F(ShellWindows, TrayPopupOpensAtTheClickOnceItsPageIsReady) {
    start();
    // The proposed left is 1915 - 300 + 20 = 1635, held at 1920 - 300 - 10 = 1610; the top is 1030
    // - 380 - 10 = 640 and fits.
    tray_click(platform::TrayClick::ContextMenu, Point{1915, 1030});
    FakeWindow* popup = desktop_.window("tray");
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->visible) << "nothing shows before the page is ready";
    EXPECT_EQ(popup->options.inner_size, (platform::Size{300, 380}));
    EXPECT_TRUE(popup->options.always_on_top && popup->options.skip_taskbar);
    EXPECT_FALSE(popup->options.resizable || popup->options.focused ||
                 popup->options.filter_navigation);

    call("tray", "app_ready");
    EXPECT_TRUE(popup->visible);
    EXPECT_EQ(popup->position, (Point{1610, 640}));
    EXPECT_TRUE(popup->received("tray-opened", "null"));
    EXPECT_FALSE(main().received("tray-opened", "null"));

    // Losing the focus hides it; the next right click shows it at once at the new point.
    desktop_.handlers.window_event(*popup, WindowEvent::FocusLost);
    EXPECT_FALSE(popup->visible);
    // Emptied so that the tray-opened found below can only come from the second opening.
    popup->scripts.clear();
    tray_click(platform::TrayClick::ContextMenu, Point{1000, 900});
    EXPECT_TRUE(popup->visible);
    EXPECT_EQ(popup->position, (Point{720, 510}));
    EXPECT_TRUE(popup->received("tray-opened", "null"));

    // The page sets its height; the popup stays anchored to the click.
    EXPECT_TRUE(call("tray", "plugin:window|set_size",
                     R"({"value":{"Logical":{"width":300,"height":200}}})")
                    .resolved);
    // set_inner_size sends no event, so the resize is reported by hand. With height 200 the top
    // becomes 900 - 200 - 10 = 690, while the left stays at 720.
    desktop_.handlers.window_event(*popup, WindowEvent::Resized);
    EXPECT_EQ(popup->position, (Point{720, 690}));

    // A close request only hides the popup, so the next click can reuse the same window.
    desktop_.handlers.window_event(*popup, WindowEvent::CloseRequested);
    EXPECT_FALSE(popup->visible);
    EXPECT_FALSE(popup->destroyed);
}

TEST_F(ShellWindows, TrayOpenNavigatesTheMainWindowOnlyWithAPage) {
    start();
    tray_click(platform::TrayClick::ContextMenu, Point{1000, 900});
    call("tray", "app_ready");
    ASSERT_TRUE(desktop_.window("tray")->visible);

    EXPECT_TRUE(call("tray", "tray_open", R"({"page":null})").resolved);
    EXPECT_FALSE(desktop_.window("tray")->visible);
    EXPECT_TRUE(main().visible);
    // A null page brings the window up without sending it any event, so the page stays where it
    // was.
    EXPECT_TRUE(main().scripts.empty());

    EXPECT_TRUE(call("tray", "tray_open", R"({"page":"lots"})").resolved);
    EXPECT_TRUE(main().received("navigate", "\"lots\""));
    EXPECT_FALSE(desktop_.window("tray")->received("navigate", "\"lots\""));

    const Reply snapshot = call("tray", "tray_snapshot");
    EXPECT_TRUE(snapshot.resolved);
    // The fixture sets up no profile and no orders; the absent values come back as null, not as
    // zero or a left-out key.
    EXPECT_EQ(snapshot.json, R"({"profile":null,"waiting":null,"banned":false})");
}

TEST_F(ShellWindows, ClosingTheMainWindowHidesItOrQuitsWithoutATrayHost) {
    start();
    call("main", "app_ready");
    // Differs from the 1280 × 820 of creation, so the saved file can be seen to hold the current
    // placement.
    main().set_inner_size(1300, 850);
    main().move_to(40, 60);
    EXPECT_TRUE(call("main", "plugin:window|close").resolved);
    EXPECT_FALSE(main().visible);
    EXPECT_FALSE(main().destroyed);
    EXPECT_FALSE(desktop_.quit_code);

    const std::string saved = read(root_ / "data/.window-state.json");
    auto states = parse_window_states(saved);
    ASSERT_TRUE(states.ok()) << saved;
    ASSERT_EQ(states->count("main"), 1u);
    EXPECT_EQ(states->at("main").size, (platform::Size{1300, 850}));
    EXPECT_EQ(states->at("main").position, (Point{40, 60}));
    // The close has just hidden the window, and that must not be carried over into the next start.
    EXPECT_EQ(saved.find("visible"), std::string::npos);

    // Without a tray host nothing could bring it back: the program ends instead.
    desktop_.tray->host = false;
    tray_click(platform::TrayClick::Activate, Point{0, 0});
    main().request_close();
    // An unset optional does not equal 0, so this also shows that quit was called.
    EXPECT_EQ(desktop_.quit_code, 0);
    EXPECT_TRUE(app_->states().get<Lifecycle>()->quitting.load());
}

TEST_F(ShellWindows, TrayQuitLetsTheMainWindowClose) {
    start();
    // The window label is just part of the request; no popup has been opened in this test.
    EXPECT_TRUE(call("tray", "tray_quit").resolved);
    EXPECT_EQ(desktop_.quit_code, 0);
    // Taken before the close, since main() no longer finds a destroyed window.
    FakeWindow& window = main();
    window.request_close();
    EXPECT_TRUE(window.destroyed);
}

TEST_F(ShellWindows, WindowStateIsRestoredAndNeverKeepsThePopup) {
    // Written before start, because the placement has to be known when the main window is created.
    write(root_ / "data/.window-state.json",
          R"({"main":{"width":1400,"height":900,"x":5,"y":6,"maximized":true,"fullscreen":false},)"
          R"("tray":{"width":1,"height":1,"x":0,"y":0}})");
    start();
    ASSERT_TRUE(main().options.placement);
    EXPECT_EQ(main().options.placement->size, (platform::Size{1400, 900}));
    EXPECT_TRUE(main().options.placement->maximized);

    tray_click(platform::TrayClick::ContextMenu, Point{1000, 900});
    EXPECT_FALSE(desktop_.window("tray")->options.placement);
    // The popup exists at this point, so its absence from the file shows that it is skipped and
    // that the old tray entry is dropped as well.
    shell_->save_window_states();
    const std::string saved = read(root_ / "data/.window-state.json");
    EXPECT_EQ(saved.find("tray"), std::string::npos) << saved;
}

TEST_F(ShellWindows, BrokenWindowStateIsSetAsideNotOverwritten) {
    // The damaged text must survive under the .bad name and must not stop the start, whose setup
    // is asserted to succeed.
    write(root_ / "data/.window-state.json", "{not json");
    start();
    EXPECT_FALSE(main().options.placement);
    EXPECT_EQ(read(root_ / "data/.window-state.json.bad"), "{not json");
}

TEST_F(ShellWindows, CommandsComeOnlyFromTheProgramsOwnPages) {
    start();
    // Label and origin both have to match: each row has one of them right and the other wrong.
    struct Case {
        const char* name;
        const char* window;
        const char* origin;
    } cases[] = {
        {"foreign origin in the main window", "main", "https://zuvelo.com"},
        {"local page of another scheme", "main", "http://localhost:1420"},
        {"no origin", "main", ""},
        {"a web view that is not ours", "", "app://localhost"},
        {"another window label", "popup", "app://localhost"},
    };
    for (const auto& c : cases) {
        const Reply reply = call(c.window, "tray_quit", "{}", c.origin);
        EXPECT_FALSE(reply.resolved) << c.name;
        EXPECT_EQ(reply.json, "\"Command tray_quit not allowed by ACL\"") << c.name;
    }
    // Had one of the refused calls been carried out, tray_quit would have set this.
    EXPECT_FALSE(desktop_.quit_code);
    EXPECT_EQ(call("main", "plugin:event|emit", "{}").json,
              "\"Command plugin:event|emit not allowed by ACL\"");
    // The same page and origin succeed with a permitted command, so the refusal above concerns the
    // command and not the caller.
    EXPECT_EQ(call("main", "plugin:app|version").json, "\"0.1.87\"");
}

TEST_F(ShellWindows, NavigationLeavesTheWindowOnlyThroughOpeners) {
    start();
    auto& navigate = desktop_.handlers.navigation;
    // true lets the address load in the window and false keeps it out. Of the two refused
    // addresses only the first is expected at the opener; the other is simply dropped.
    EXPECT_TRUE(navigate(main(), "app://localhost/lots"));
    EXPECT_FALSE(navigate(main(), "https://docs.google.com/d/1"));
    EXPECT_FALSE(navigate(main(), "https://example.org/"));
    {
        // The opener runs off the loop thread.
        std::unique_lock lock(opened_mutex_);
        ASSERT_TRUE(opened_changed_.wait_for(lock, 10s, [&] { return !opened_.empty(); }));
        EXPECT_EQ(opened_, std::vector<std::string>{"https://docs.google.com/d/1"});
    }
    EXPECT_TRUE(desktop_.handlers.permission(platform::PermissionKind::ClipboardRead));
    EXPECT_FALSE(desktop_.handlers.permission(platform::PermissionKind::Camera));
    EXPECT_FALSE(desktop_.handlers.permission(platform::PermissionKind::Notifications));
}

TEST_F(ShellWindows, SecondLaunchBringsTheWindowUpAndHandsOnItsArguments) {
    start({"zuvelo-launcher", "--autostart"}, true);
    std::vector<std::string> handed;
    shell_->set_deep_link_handler([&](const std::vector<std::string>& args) { handed = args; });
    // No drain follows: the handler acts at once on the loop thread, and it overrides the hidden
    // start. The arguments are handed on whole, program name included.
    desktop_.handlers.second_instance({"zuvelo-launcher", "zuvelo-launcher://join/AB12"}, "/tmp");
    EXPECT_TRUE(main().visible && main().focused);
    EXPECT_FALSE(start_hidden());
    EXPECT_EQ(handed, (std::vector<std::string>{"zuvelo-launcher", "zuvelo-launcher://join/AB12"}));
}

TEST_F(ShellWindows, TrayTooltipFollowsTheBanStateFromAnyThread) {
    start();
    // From another thread the change is posted and waits for the drain; from the loop thread, as
    // in the last call of this test, it applies at once.
    std::thread([&] { shell_->update_tray_title(true); }).join();
    EXPECT_EQ(desktop_.tray->options.tooltip, "Zuvelo Launcher") << "applied on the loop thread";
    desktop_.drain();
    EXPECT_EQ(desktop_.tray->options.tooltip, "Zuvelo Launcher · аккаунт заблокирован");
    shell_->update_tray_title(false);
    EXPECT_EQ(desktop_.tray->options.tooltip, "Zuvelo Launcher");
}

}  // namespace
}  // namespace zl::app
