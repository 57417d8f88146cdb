/*
 * Runs the program's windows, trays and page traffic on one GTK main loop. GtkDesktop owns the
 * application object, the web context and the GtkWebWindow objects, each of which reports back
 * through the desktop's handlers. The caller sets those handlers, may forward its arguments to an
 * instance already running, and then calls run, which reports ready once this process's own
 * command line comes round. Pages reach the program through two URI schemes, one for assets and
 * one for ipc calls. An ipc answer may come from another thread and is posted back to the loop.
 */
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/page_bridge.hpp"
#include "platform/sni_tray.hpp"
#include "platform/url.hpp"

namespace zl::platform {

namespace {

class GtkDesktop;

// Answers and events may be posted by tasks that outlive the desktop object, so posting
// needs nothing of it.
std::atomic<std::thread::id> loop_thread{std::this_thread::get_id()};

// The C callback carries a single pointer, so the work is boxed on the heap and the destroy notify
// frees it when the source goes. The work runs later from the loop, not inside this call, even
// when the caller is already on the loop thread.
void post_to_loop(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The id starts as the thread that initialised the program's statics and is stored again by run,
// so the test also works on the main thread before the loop starts.
bool in_loop_thread() {
    return std::this_thread::get_id() == loop_thread.load();
}

std::string rgba_css(const Rgba& color) {
    return "rgba(" + std::to_string(color.red) + "," + std::to_string(color.green) + "," +
           std::to_string(color.blue) + "," + std::to_string(color.alpha / 255.0) + ")";
}

// GDK counts channels from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
GdkRGBA to_gdk(const Rgba& color) {
    return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

// Context-menu entries that edit text stay; navigation, reload, inspection and the like go.
bool editing_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            return true;
        // Whatever is not listed is dropped, including actions a newer WebKitGTK may add, so a new
        // entry has to be let in by name.
        default:
            return false;
    }
}

// One window of the program: a GtkWindow holding one WebKitWebView.
class GtkWebWindow final : public Window {
  public:
    // Keeps a copy of the options and creates no widget. Until build succeeds window_ is null, and
    // the methods that need a widget do nothing or give an empty answer.
    GtkWebWindow(GtkDesktop& desktop, const WindowOptions& options)
        : desktop_(desktop), options_(options) {}
    // The signal handlers hold a raw pointer to this object, so the widgets have to go before it
    // does.
    ~GtkWebWindow() override { destroy(); }

    bool build(WebKitWebContext* context, WebKitWebView* related, bool console_to_stdout,
               std::string& error);

    const std::string& label() const override { return options_.label; }
    // Null before build and after destroy; GtkDesktop::find_window takes a null view as the sign
    // of a window that is gone.
    WebKitWebView* view() const { return view_; }
    const WindowOptions& options() const { return options_; }

    void show() override;
    void hide() override {
        if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
    }
    void focus() override {
        if (window_ != nullptr) gtk_window_present(window_);
    }
    void unminimize() override {
        if (window_ != nullptr) gtk_window_deiconify(window_);
    }
    void minimize() override {
        if (window_ != nullptr && options_.minimizable) gtk_window_iconify(window_);
    }
    // Needs both options: a window that cannot be resized stays as it is even when maximizable is
    // set.
    void toggle_maximize() override {
        if (window_ == nullptr || !options_.maximizable || !options_.resizable) return;
        if (gtk_window_is_maximized(window_)) {
            gtk_window_unmaximize(window_);
        } else {
            gtk_window_maximize(window_);
        }
    }
    bool is_visible() const override {
        return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
    }
    bool is_maximized() const override {
        return window_ != nullptr && gtk_window_is_maximized(window_);
    }
    void request_close() override;
    // Both pointers are cleared before the widget goes, because its destruction can still raise
    // signals, and handlers such as on_configure and on_focus_out test window_ first. The object
    // itself stays in the desktop's list, so pointers to it remain valid, and a second call does
    // nothing.
    void destroy() override {
        if (window_ == nullptr) return;
        stop_watching_frames();
        GtkWidget* widget = GTK_WIDGET(window_);
        window_ = nullptr;
        view_ = nullptr;
        gtk_widget_destroy(widget);
    }
    std::optional<double> scale_factor() const override {
        if (window_ == nullptr) return std::nullopt;
        return double(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
    }
    // GTK measures in logical pixels and this returns physical ones: 800 by 600 at scale 2 gives
    // 1600 by 1200.
    std::optional<Size> outer_size() const override {
        if (window_ == nullptr) return std::nullopt;
        int width = 0;
        int height = 0;
        gtk_window_get_size(window_, &width, &height);
        const double scale = scale_factor().value_or(1.0);
        return Size{width * scale, height * scale};
    }
    // Takes physical pixels, the reverse of outer_size: an x of 1501 at scale 2 is 750.5 and
    // rounds to 751.
    void move_to(double x, double y) override {
        if (window_ == nullptr) return;
        const double scale = scale_factor().value_or(1.0);
        gtk_window_move(window_, int(std::lround(x / scale)), int(std::lround(y / scale)));
    }
    // Takes logical pixels, unlike move_to. The negated comparisons also turn away NaN, for which
    // every ordinary comparison is false, and the upper bound keeps the rounded values well inside
    // an int.
    void set_inner_size(double width, double height) override {
        if (window_ == nullptr || !(width >= 1) || !(height >= 1) || width > 100000 ||
            height > 100000) {
            return;
        }
        const int w = int(std::lround(width));
        const int h = int(std::lround(height));
        // A fixed-size window takes its size from its content's request.
        if (!options_.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
        gtk_window_resize(window_, w, h);
    }
    // There is no input event at hand here, so the pointer's position is asked of the seat, and
    // button 1 and GDK_CURRENT_TIME take the place of the event's own values. From then on the
    // window manager moves the window.
    void start_dragging() override {
        if (window_ == nullptr) return;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return;
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
    }
    // Reads stored fields only, so it still answers after destroy. normal_ has the last size and
    // position seen while neither maximised nor fullscreen, in logical pixels, which is how build
    // applies them again.
    WindowPlacement placement() const override {
        WindowPlacement placement = normal_;
        placement.maximized = maximized_;
        placement.fullscreen = fullscreen_;
        return placement;
    }
    void set_title(std::string_view title) override {
        if (window_ != nullptr) gtk_window_set_title(window_, std::string(title).c_str());
    }
    // No callback is passed, so neither a result nor a script error comes back. The explicit
    // length means the text is not cut at a null byte.
    void run_script(std::string script) override {
        if (view_ == nullptr) return;
        webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    // Zero means there is no X11 id, as before build, after destroy or on a Wayland display. build
    // realises the window, so on X11 the id is there before the first show.
    std::uint64_t native_id() const override {
        if (window_ == nullptr) return 0;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return 0;
        return gdk_x11_window_get_xid(gdk);
    }

  private:
    void event(WindowEvent kind);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkWebWindow*>(data)->request_close();
        return TRUE;  // the handler closes for good through destroy()
    }
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        // Destroying a focused window can raise this signal once destroy has cleared window_; such
        // a late event is not passed on.
        if (self->window_ != nullptr) self->event(WindowEvent::FocusLost);
        return FALSE;
    }
    // One signal reports moves and resizes alike, so the new values are compared with the last
    // ones to tell which happened. The first call finds both optionals empty and raises both
    // events.
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        if (self->window_ == nullptr) return FALSE;
        int width = 0;
        int height = 0;
        gtk_window_get_size(self->window_, &width, &height);
        int x = 0;
        int y = 0;
        gtk_window_get_position(self->window_, &x, &y);
        const Size size{double(width), double(height)};
        const Point position{double(x), double(y)};
        // A maximised size stored here would replace the one the window should return to. For
        // example, 900 by 600 stays in normal_ while the window fills a 1920 by 1080 screen.
        if (!self->maximized_ && !self->fullscreen_) {
            self->normal_.size = size;
            self->normal_.position = position;
        }
        const bool resized = !self->last_size_ || *self->last_size_ != size;
        const bool moved = !self->last_position_ || *self->last_position_ != position;
        // Stored before the events go out, so a handler that moves or resizes the window is
        // measured against the new values and not the old ones.
        self->last_size_ = size;
        self->last_position_ = position;
        if (resized) self->event(WindowEvent::Resized);
        if (moved) self->event(WindowEvent::Moved);
        return FALSE;
    }
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* state, gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        // The state carries all flags at once, so each is read afresh; on_configure uses both to
        // decide whether normal_ may change.
        self->maximized_ = (state->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        self->fullscreen_ = (state->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
    }
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                    gpointer) {
        // Removing an item changes the menu's own list, so the loop walks a copy. Only the links
        // are copied; the items still belong to the menu.
        GList* items = g_list_copy(webkit_context_menu_get_items(menu));
        for (GList* it = items; it != nullptr; it = it->next) {
            auto* item = static_cast<WebKitContextMenuItem*>(it->data);
            // A separator has no editing action and would be removed by the test below.
            if (webkit_context_menu_item_is_separator(item)) continue;
            if (!editing_action(webkit_context_menu_item_get_stock_action(item))) {
                webkit_context_menu_remove(menu, item);
            }
        }
        g_list_free(items);
        return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
    }
    static void on_title(GObject*, GParamSpec*, gpointer data);
    // The first frame painted after the window came up (diagnostics).
    void watch_first_frame();
    // A null frame_clock_ means nothing is being watched, so destroy can call this at any time.
    // The handler is disconnected before the reference taken in watch_first_frame is dropped.
    void stop_watching_frames() {
        if (frame_clock_ == nullptr) return;
        g_signal_handler_disconnect(frame_clock_, after_paint_);
        g_object_unref(frame_clock_);
        frame_clock_ = nullptr;
    }
    static void on_after_paint(GdkFrameClock*, gpointer data);
    static void on_zoom(GObject* object, GParamSpec*, gpointer) {
        // Pinch and wheel zoom stay off: the interface is laid out for 100 %.
        auto* view = WEBKIT_WEB_VIEW(object);
        // Setting the level raises notify::zoom-level again, and the comparison ends that second
        // round.
        if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
    }

    // The desktop owns its windows and clears them in its destructor, so this reference holds for
    // the window's whole life.
    GtkDesktop& desktop_;
    WindowOptions options_;
    // Null before build and after destroy. GTK itself owns a toplevel window, so it is ended with
    // gtk_widget_destroy and not with an unref.
    GtkWindow* window_ = nullptr;
    // Borrowed: once build has added the view to the window, the container keeps it alive.
    WebKitWebView* view_ = nullptr;
    // Size and position to go back to; its maximised and fullscreen flags are not kept current
    // here, and placement fills them in.
    WindowPlacement normal_;
    bool maximized_ = false;
    bool fullscreen_ = false;
    // Last values seen in whatever state the window was, unlike normal_; they serve only to tell a
    // move from a resize.
    std::optional<Size> last_size_;
    std::optional<Point> last_position_;
    // Holds a reference exactly while the after_paint_ handler is connected.
    GdkFrameClock* frame_clock_ = nullptr;
    gulong after_paint_ = 0;
};

// One pending ipc call; answered once, on the loop thread.
struct PendingIpc {
    // Holds a reference of its own, since the answer may come long after the scheme callback has
    // returned.
    WebKitURISchemeRequest* request = nullptr;
    // Set by the first answer, from whichever thread it comes; later answers are dropped.
    std::atomic<bool> answered{false};
    ~PendingIpc() {
        if (request != nullptr) g_object_unref(request);
    }
};

// Most of this class touches GTK state with no check of the thread and belongs on the loop thread.
// post, on_loop_thread, clipboard_text and answer_ipc are written to be called from other threads
// too.
class GtkDesktop final : public Desktop {
  public:
    explicit GtkDesktop(DesktopConfig config) : config_(std::move(config)) {
        // HANDLES_COMMAND_LINE: a second launch hands over its arguments and working
        // folder, and its exit status comes from here.
        app_ = gtk_application_new(config_.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
        // The program brings no GResource menus or icons: without a resource path the
        // application's start-up does not build the icon theme just to add one to it.
        g_application_set_resource_base_path(G_APPLICATION(app_), nullptr);
        g_signal_connect(app_, "command-line", G_CALLBACK(&GtkDesktop::on_command_line), this);
    }

    ~GtkDesktop() override {
        // The idle source carries a raw pointer to this object, so it goes first. Trays and
        // windows then go before the web context and the application they were made from.
        if (dark_theme_idle_ != 0) g_source_remove(dark_theme_idle_);
        trays_.clear();
        windows_.clear();
        if (context_ != nullptr) g_object_unref(context_);
        g_object_unref(app_);
    }

    // A value is the exit status to leave with, because a running instance has been given the
    // arguments. An empty result means this process carries on, either as the primary instance or
    // without a bus.
    std::optional<int> forward_to_primary(const std::vector<std::string>& args) override {
        // Kept in the member because run_application reads them, both when forwarding and in a
        // later run.
        args_ = args;
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
            // No session bus: run alone, without the single-instance check.
            g_clear_error(&error);
            // run registers the application again, and with NON_UNIQUE that attempt no longer
            // looks for another instance. The flags can still be changed here because registration
            // has just failed.
            g_application_set_flags(
                G_APPLICATION(app_),
                GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
            return std::nullopt;
        }
        if (!g_application_get_is_remote(G_APPLICATION(app_))) return std::nullopt;
        // In a remote instance this only sends the command line to the primary and waits for its
        // status; ready is not called in this process.
        return run_application();
    }

    void set_handlers(DesktopHandlers handlers) override { handlers_ = std::move(handlers); }

    int run() override {
        // Whichever thread calls run becomes the loop thread, and from here on answer_ipc and
        // clipboard_text decide by it whether to act directly or to post.
        loop_thread.store(std::this_thread::get_id());
        // GLib delivers these signals as ordinary loop callbacks, so on_signal may use GTK and
        // GLib freely, which a raw signal handler may not.
        const guint term = g_unix_signal_add(SIGTERM, &GtkDesktop::on_signal, this);
        const guint interrupt = g_unix_signal_add(SIGINT, &GtkDesktop::on_signal, this);
        const int status = run_application();
        g_source_remove(term);
        g_source_remove(interrupt);
        // A code given to quit wins over the application's own status, so quit(3) makes run return
        // 3.
        return exit_code_.value_or(status);
    }

    // Quitting ends the loop in spite of the hold taken in on_command_line. The code is stored
    // first because run reads it once the loop has returned.
    void quit(int exit_code) override {
        exit_code_ = exit_code;
        g_application_quit(G_APPLICATION(app_));
    }

    // A window joins the list only after build has succeeded; on failure the unique_ptr discards
    // it. The returned pointer stays good until the desktop is destroyed, since entries are not
    // erased earlier and a growing vector moves only the owning pointers.
    core::Result<Window*, std::string> create_window(const WindowOptions& options) override {
        if (find_window(options.label) != nullptr) return std::string("window label in use");
        if (!ensure_context()) return std::string("the web view cannot be set up");
        // Once the first window has been destroyed its view is null, and build then starts from
        // the web context instead.
        WebKitWebView* related = windows_.empty() ? nullptr : windows_.front()->view();
        auto window = std::make_unique<GtkWebWindow>(*this, options);
        std::string error;
        if (!window->build(context_, related, config_.page_console_to_stdout, error)) return error;
        windows_.push_back(std::move(window));
        return static_cast<Window*>(windows_.back().get());
    }

    Window* find_window(std::string_view label) override {
        for (auto& window : windows_) {
            // A destroyed window keeps its entry but has no view, so it is skipped and its label
            // can be used again.
            if (window->label() == label && window->view() != nullptr) return window.get();
        }
        return nullptr;
    }

    GtkWebWindow* window_of(WebKitWebView* view) {
        for (auto& window : windows_) {
            // Destroyed windows have a null view as well, so without the second test a null
            // argument would match one of them.
            if (window->view() == view && view != nullptr) return window.get();
        }
        return nullptr;
    }

    std::vector<MonitorInfo> monitors() const override {
        std::vector<MonitorInfo> out;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return out;
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            if (monitor == nullptr) continue;
            GdkRectangle area{};
            GdkRectangle work{};
            gdk_monitor_get_geometry(monitor, &area);
            gdk_monitor_get_workarea(monitor, &work);
            const double scale = gdk_monitor_get_scale_factor(monitor);
            // GDK gives logical rectangles. A monitor of 1920 by 1080 at scale 2 comes out as 3840
            // by 2160, and its origin is scaled in the same way.
            auto physical = [scale](const GdkRectangle& r) {
                return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
            };
            out.push_back(MonitorInfo{physical(area), physical(work), scale});
        }
        return out;
    }

    core::Result<Tray*, std::string> create_tray(TrayOptions options) override {
        if (find_tray(options.id) != nullptr) return std::string("tray id in use");
        // The connection exists only once the application has registered on a session bus, so a
        // tray cannot be made before that or in a process running without one.
        GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
        if (bus == nullptr) return std::string("no session bus");
        auto tray = detail::make_sni_tray(bus, std::move(options));
        if (!tray.ok()) return tray.error();
        // The desktop owns the tray, and the caller gets a borrowed pointer that lasts as long as
        // the desktop.
        trays_.push_back(std::move(tray.value()));
        return trays_.back().get();
    }

    Tray* find_tray(std::string_view id) override {
        for (auto& tray : trays_) {
            if (tray->id() == id) return tray.get();
        }
        return nullptr;
    }

    void post(std::function<void()> work) override { post_to_loop(std::move(work)); }

    bool on_loop_thread() const override { return in_loop_thread(); }

    std::optional<std::string> clipboard_text() override {
        auto read = []() -> std::optional<std::string> {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (clipboard == nullptr) return std::nullopt;
            // Runs the main loop while it waits for the clipboard's owner, so other events and
            // posted work can be handled before it returns.
            char* text = gtk_clipboard_wait_for_text(clipboard);
            if (text == nullptr) return std::nullopt;
            std::string out(text);
            g_free(text);
            return out;
        };
        // Posting and then waiting on the loop thread would block the very loop that has to run
        // the read.
        if (on_loop_thread()) return read();
        // Shared between both sides, because the wait below can give up first. A read that
        // finishes after ten seconds then still fills a live promise whose result nobody collects.
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = promise->get_future();
        post([promise, read] { promise->set_value(read()); });
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return std::nullopt;
        }
        return future.get();
    }

    const DesktopHandlers& handlers() const { return handlers_; }

    // Answers an ipc call from any thread, once.
    static void answer_ipc(const std::shared_ptr<PendingIpc>& pending, bool resolved,
                           std::string json) {
        // The exchange sets the flag and returns its old value in one step, so when two threads
        // answer together just one of them sees false and goes on.
        if (pending->answered.exchange(true)) return;
        auto finish = [pending, resolved, json = std::move(json)]() {
            // The page tells the two outcomes apart by status: 200 carries the result, 400 the
            // error, both with a JSON body.
            finish_ipc(pending->request, resolved ? 200 : 400, json);
        };
        // The WebKit request has to be finished on the loop thread. There it is done before this
        // call returns; elsewhere it waits for the loop.
        if (in_loop_thread()) {
            finish();
        } else {
            post_to_loop(std::move(finish));
        }
    }

    // The dark variant reloads the whole theme, 15-20 ms of the loop thread: it waits for
    // the loop's first idle moment, which comes while the first window's page is loading in
    // the web process, and the windows stay hidden until their pages report ready. A window
    // shown before that moment takes it at once.
    void prefer_dark_theme_soon() {
        // The first dark window schedules the change, and later ones find it pending or done.
        if (dark_theme_ != DarkTheme::No) return;
        dark_theme_ = DarkTheme::Pending;
        dark_theme_idle_ = g_idle_add(&GtkDesktop::on_dark_theme_idle, this);
    }
    // Reached from the idle callback or from show, whichever comes first. The state moves only
    // from No to Pending to Applied, so the theme is reloaded once.
    void apply_dark_theme() {
        if (dark_theme_ != DarkTheme::Pending) return;
        dark_theme_ = DarkTheme::Applied;
        // A nonzero id means show got here before the idle moment, and the queued call has nothing
        // left to do.
        if (dark_theme_idle_ != 0) {
            g_source_remove(dark_theme_idle_);
            dark_theme_idle_ = 0;
        }
        if (GtkSettings* settings = gtk_settings_get_default()) {
            g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
        }
    }

  private:
    static gboolean on_dark_theme_idle(gpointer data) {
        auto* self = static_cast<GtkDesktop*>(data);
        // Cleared first so that apply_dark_theme does not remove the source now being dispatched;
        // the return value does that.
        self->dark_theme_idle_ = 0;
        self->apply_dark_theme();
        return G_SOURCE_REMOVE;
    }

    // GLib expects a null-terminated array and a count without the terminator: three arguments
    // make four entries and a count of 3. The pointers lead into args_, which outlives the call,
    // and an empty list still gets a program name.
    int run_application() {
        std::vector<char*> argv;
        for (auto& arg : args_) argv.push_back(arg.data());
        if (argv.empty()) argv.push_back(const_cast<char*>("zuvelo-launcher"));
        argv.push_back(nullptr);
        return g_application_run(G_APPLICATION(app_), int(argv.size() - 1), argv.data());
    }

    static gboolean on_signal(gpointer data) {
        static_cast<GtkDesktop*>(data)->quit(0);
        // The source stays in place because run removes it by id after the loop ends; removing it
        // here would leave run with an id that is no longer valid.
        return G_SOURCE_CONTINUE;
    }

    // Runs in the primary instance, once for its own launch and again for each later launch that
    // is forwarded to it.
    static int on_command_line(GApplication* app, GApplicationCommandLine* command_line,
                               gpointer data) {
        auto* self = static_cast<GtkDesktop*>(data);
        if (!g_application_command_line_get_is_remote(command_line)) {
            // This process's own launch: the loop is about to run.
            g_application_hold(app);
            if (!self->started_) {
                self->started_ = true;
                if (self->handlers_.ready) self->handlers_.ready();
            }
            return 0;
        }
        int argc = 0;
        char** argv = g_application_command_line_get_arguments(command_line, &argc);
        // Copied before the array is freed, so the handler owns its arguments.
        std::vector<std::string> args(argv, argv + argc);
        g_strfreev(argv);
        const char* cwd = g_application_command_line_get_cwd(command_line);
        if (self->handlers_.second_instance) {
            self->handlers_.second_instance(std::move(args), cwd != nullptr ? cwd : "");
        }
        // This becomes the exit status of the launch that was forwarded, whatever the handler did
        // with it.
        return 0;
    }

    // The context is made for the first window and then shared, so the schemes are registered
    // once, before any view can load a page from them.
    bool ensure_context() {
        if (context_ != nullptr) return true;
        WebKitWebsiteDataManager* manager = nullptr;
        // Without a data folder the context uses WebKit's default locations, and a cache folder
        // set alone has no effect.
        if (!config_.data_folder.empty()) {
            manager = webkit_website_data_manager_new(
                "base-data-directory", config_.data_folder.c_str(), "base-cache-directory",
                config_.cache_folder.empty() ? nullptr : config_.cache_folder.c_str(), nullptr);
        }
        context_ = manager != nullptr ? webkit_web_context_new_with_website_data_manager(manager)
                                      : webkit_web_context_new();
        // The context holds its own reference to the manager.
        if (manager != nullptr) g_object_unref(manager);
        if (context_ == nullptr) return false;
        webkit_web_context_register_uri_scheme(context_, config_.app_scheme.c_str(),
                                               &GtkDesktop::on_app_scheme, this, nullptr);
        webkit_web_context_register_uri_scheme(context_, config_.ipc_scheme.c_str(),
                                               &GtkDesktop::on_ipc_scheme, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        // Marking both schemes secure lets a page use features kept for secure origins and keeps
        // ipc calls from counting as mixed content.
        webkit_security_manager_register_uri_scheme_as_secure(security, config_.app_scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_secure(security, config_.ipc_scheme.c_str());
        // App pages and ipc addresses have different origins, so a page's call is a cross-origin
        // one; this allows such requests, and ipc_headers lets the page read the answer.
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                    config_.ipc_scheme.c_str());
        return true;
    }

    static void finish_with(WebKitURISchemeRequest* request, int status, const char* reason,
                            std::string body, std::string_view content_type,
                            const std::vector<std::pair<std::string, std::string>>& headers) {
        // Taken before the body is moved away on the next line.
        const auto size = gint64(body.size());
        auto* owned = new std::string(std::move(body));
        // WebKit reads the stream after this function has returned, so the text lives on the heap
        // and is deleted with the last reference to the bytes. The local references can therefore
        // be dropped as soon as the next object has taken its own.
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(),
            [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
        webkit_uri_scheme_response_set_status(response, guint(status), reason);
        webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
        SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(soup, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, soup);  // takes `soup`
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    static void finish_ipc(WebKitURISchemeRequest* request, int status, const std::string& json) {
        finish_with(request, status, status == 200 ? "OK" : "Bad Request", json, "application/json",
                    ipc_headers());
    }

    static std::vector<std::pair<std::string, std::string>> ipc_headers() {
        // The allowed origin is written out here while the scheme itself comes from
        // config_.app_scheme, so the two have to agree for a page to read its answers. The
        // preflight and the real answer send the same set.
        return {{"Access-Control-Allow-Origin", "app://localhost"},
                {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                {"Access-Control-Allow-Headers", "*"},
                {"Cache-Control", "no-store"}};
    }

    static void not_found(WebKitURISchemeRequest* request) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        // WebKit takes a copy of the error, so this one is freed here.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }

    static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkDesktop*>(data);
        auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
        if (!url || url->host != "localhost" || !self->handlers_.serve_asset) {
            not_found(request);
            return;
        }
        // The handler gets the decoded path: /my%20page.html arrives as /my page.html. A malformed
        // escape makes the decoder return null, and the path is then passed on as it stands.
        char* decoded = g_uri_unescape_string(url->path.c_str(), nullptr);
        const std::string path = decoded != nullptr ? decoded : url->path;
        g_free(decoded);
        auto asset = self->handlers_.serve_asset(path);
        if (!asset) {
            not_found(request);
            return;
        }
        finish_with(request, 200, "OK", std::move(asset->body), asset->content_type,
                    asset->headers);
    }

    static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkDesktop*>(data);
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        // A preflight asks only for permission and carries no command, so it is answered here and
        // does not reach the ipc handler.
        if (method != nullptr && std::string_view(method) == "OPTIONS") {
            finish_with(request, 204, "No Content", "", "text/plain", ipc_headers());
            return;
        }
        auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
        if (!url || url->host != "localhost" || !self->handlers_.ipc) {
            not_found(request);
            return;
        }
        IpcRequest call;
        std::string_view path = url->path;
        // The command is the path without its leading slash, decoded: /save%3Aall becomes
        // save:all. Unlike an asset path, one with a malformed escape is refused.
        if (!path.empty() && path.front() == '/') path.remove_prefix(1);
        char* command = g_uri_unescape_string(std::string(path).c_str(), nullptr);
        if (command == nullptr) {
            not_found(request);
            return;
        }
        call.command = command;
        g_free(command);

        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer out) {
                    static_cast<IpcRequest*>(out)->headers.emplace_back(name, value);
                },
                &call);
        }
        if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
            char buffer[16384];
            // Reads are synchronous and hold the loop thread until the body ends. A body of 40000
            // bytes takes at least three rounds of this buffer.
            for (;;) {
                const gssize read =
                    g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
                if (read <= 0) break;
                call.body.append(buffer, std::size_t(read));
            }
            // The stream getter hands over a reference, unlike the getters for the method, headers
            // and view, whose results are only borrowed.
            g_object_unref(body);
        }

        // The caller is known by its web view, never by anything the page says; the
        // origin is the page's, and the dispatcher refuses any that is not ours.
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        // A view that belongs to none of the windows leaves call.window at its default.
        GtkWebWindow* window = self->window_of(view);
        if (window != nullptr) call.window = window->label();
        std::string origin;
        for (const auto& [name, value] : call.headers) {
            // Header names are matched without regard to case, as HTTP requires.
            if (g_ascii_strcasecmp(name.c_str(), "Origin") == 0) origin = value;
        }
        // A request can come without an Origin header; the address of the page loaded in the view
        // then supplies it.
        if (origin.empty() && view != nullptr) {
            if (const char* page = webkit_web_view_get_uri(view)) {
                if (auto page_url = parse_url(page)) origin = url_origin(*page_url);
            }
        }
        call.origin = origin;

        // Shared because the callback may be copied, kept and called from another thread; the
        // request lives until the last copy is gone.
        auto pending = std::make_shared<PendingIpc>();
        pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
        // The handler may answer before it returns, in which case the request is finished inside
        // this call, or keep the callback and answer later.
        self->handlers_.ipc(std::move(call), [pending](bool resolved, std::string json) {
            answer_ipc(pending, resolved, std::move(json));
        });
    }

    DesktopConfig config_;
    DesktopHandlers handlers_;
    GtkApplication* app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    // Storage behind the argv pointers that run_application builds.
    std::vector<std::string> args_;
    // Destroyed windows stay in the list until the desktop goes, so create_window and its callers
    // can rely on stable pointers.
    std::vector<std::unique_ptr<GtkWebWindow>> windows_;
    std::vector<std::unique_ptr<Tray>> trays_;
    // Empty until quit is called, which is how run tells a chosen exit code from the application's
    // own status.
    std::optional<int> exit_code_;
    // Makes sure ready is called once, even if the local command line is handled again.
    bool started_ = false;
    enum class DarkTheme { No, Pending, Applied } dark_theme_ = DarkTheme::No;
    // Nonzero only while the idle source is queued.
    guint dark_theme_idle_ = 0;

    friend class GtkWebWindow;
};

// Makes the view, then the window around it, connects the signals and loads the page last. It
// fails only when no view can be created, and both pointers are still null then. The window stays
// hidden until show.
bool GtkWebWindow::build(WebKitWebContext* context, WebKitWebView* related, bool console_to_stdout,
                         std::string& error) {
    if (options_.dark_theme) desktop_.prefer_dark_theme_soon();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string bridge = page_bridge_script(options_.label);
    // Injected at document start, the bridge is in place before the page's own scripts run, and
    // only the top frame gets it. The script contains this window's label, so each window needs a
    // content manager of its own.
    WebKitUserScript* script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // What a plain page view needs and nothing more: no developer tools, no swipe
    // navigation, no pop-up windows.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, console_to_stdout);

    GObject* object = nullptr;
    // A related view takes its web context from the view it is tied to, so the context is passed
    // only in the other branch.
    if (related != nullptr) {
        // Shares the first window's web process.
        object =
            G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                  "user-content-manager", content, "settings", settings, nullptr));
    } else {
        object =
            G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                  "user-content-manager", content, "settings", settings, nullptr));
    }
    g_object_unref(content);
    g_object_unref(settings);
    if (object == nullptr) {
        error = "the web view cannot be created";
        return false;
    }
    // A new widget has a floating reference, which the window takes over when the view is added to
    // it further down.
    view_ = WEBKIT_WEB_VIEW(object);

    if (!options_.proxy_url.empty()) {
        WebKitNetworkProxySettings* proxy =
            webkit_network_proxy_settings_new(options_.proxy_url.c_str(), nullptr);
        // The setting belongs to the data manager, which views of the same context share, so it
        // reaches their traffic too. A window without a proxy address leaves it as it is.
        webkit_website_data_manager_set_network_proxy_settings(
            webkit_web_view_get_website_data_manager(view_), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
            proxy);
        webkit_network_proxy_settings_free(proxy);
    }

    const GdkRGBA background = to_gdk(options_.background);
    // Seen until the page has painted a background of its own, and through any part the page
    // leaves transparent.
    webkit_web_view_set_background_color(view_, &background);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, options_.title.c_str());
    gtk_window_set_resizable(window_, options_.resizable);
    gtk_window_set_keep_above(window_, options_.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, options_.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, options_.skip_taskbar);
    gtk_window_set_focus_on_map(window_, options_.focused);
    // The pixbuf reads four bytes for each pixel, so a buffer of another length is ignored: a 32
    // by 32 icon must have exactly 4096 bytes, in rows of 128.
    if (options_.icon && options_.icon->width > 0 && options_.icon->height > 0 &&
        options_.icon->rgba.size() ==
            std::size_t(options_.icon->width) * std::size_t(options_.icon->height) * 4) {
        GBytes* pixels = g_bytes_new(options_.icon->rgba.data(), options_.icon->rgba.size());
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, options_.icon->width,
                                      options_.icon->height, options_.icon->width * 4);
        g_bytes_unref(pixels);
        gtk_window_set_icon(window_, pixbuf);
        g_object_unref(pixbuf);
    }
    if (!options_.decorations) {
        if (options_.shadow) {
            // An empty client-side title bar: no frame or title, but the toolkit still
            // draws the shadow and the resize borders where a compositor allows.
            GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            gtk_widget_set_size_request(bar, -1, 0);
            // Set while the window is still unrealised, since GTK settles the kind of frame when
            // it creates the native window.
            gtk_window_set_titlebar(window_, bar);
        } else {
            gtk_window_set_decorated(window_, FALSE);
        }
    }
    {
        const std::string css =
            "window, window.background { background-color: " + rgba_css(options_.background) +
            "; }";
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
        // Added to this window's own style context, so it colours the window alone and not its
        // children or other windows. The application priority puts it above the theme.
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                       GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
    }

    const WindowPlacement* restored = options_.placement ? &*options_.placement : nullptr;
    // A saved size wins over the configured one. Both are in logical pixels, so no scale is
    // applied.
    const Size size = restored != nullptr && restored->size ? *restored->size : options_.inner_size;
    if (options_.resizable) {
        gtk_window_set_default_size(window_, int(std::lround(size.width)),
                                    int(std::lround(size.height)));
    } else {
        gtk_widget_set_size_request(GTK_WIDGET(view_), int(std::lround(size.width)),
                                    int(std::lround(size.height)));
    }
    if (options_.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = int(std::lround(options_.min_inner_size->width));
        geometry.min_height = int(std::lround(options_.min_inner_size->height));
        // Only the minimum fields are read, because the mask names nothing else.
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (restored != nullptr && restored->position) {
        // A saved position comes from gtk_window_get_position in logical pixels and goes back
        // unscaled, unlike the argument of move_to. It also takes precedence over centring.
        gtk_window_move(window_, int(std::lround(restored->position->x)),
                        int(std::lround(restored->position->y)));
    } else if (options_.centered) {
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    }
    // Asked for before the window is shown, this takes effect when it appears. The normal size was
    // set above, so there is one to return to when the user restores the window.
    if (restored != nullptr && restored->maximized && options_.resizable) {
        gtk_window_maximize(window_);
    }
    if (restored != nullptr && restored->fullscreen) gtk_window_fullscreen(window_);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    // Connected before the window is realised and the page starts loading, so the first events,
    // title and navigation already reach the handlers.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebWindow::on_delete), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkWebWindow::on_focus_out), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkWebWindow::on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkWebWindow::on_window_state),
                     this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkWebWindow::on_permission), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkWebWindow::on_context_menu), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(&GtkWebWindow::on_title), this);
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(&GtkWebWindow::on_zoom), this);

    // Realised now, so the window has its native id and size before it is first shown.
    gtk_widget_realize(GTK_WIDGET(window_));
    webkit_web_view_load_uri(view_, options_.url.c_str());
    return true;
}

void GtkWebWindow::show() {
    if (window_ == nullptr) return;
    // Comes before the widget is shown, so the first frame is already painted in the dark variant
    // when the idle moment has not come yet.
    if (options_.dark_theme) desktop_.apply_dark_theme();
    gtk_window_set_focus_on_map(window_, options_.focused);
    // Read before the window is shown: only a change from hidden to visible starts a new watch for
    // the first frame.
    const bool was_visible = gtk_widget_get_visible(GTK_WIDGET(window_));
    gtk_widget_show(GTK_WIDGET(window_));
    if (!was_visible) watch_first_frame();
}

void GtkWebWindow::event(WindowEvent kind) {
    if (desktop_.handlers().window_event) desktop_.handlers().window_event(*this, kind);
}

// Used by the program and by the title bar's close button alike. It only reports the wish; without
// a window_event handler that calls destroy, the window stays open.
void GtkWebWindow::request_close() {
    event(WindowEvent::CloseRequested);
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Response decisions are left to WebKit's default handling.
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    bool allow = true;
    if (self->options_.filter_navigation) {
        const auto& handler = self->desktop_.handlers().navigation;
        // With the filter on, a missing address or a missing handler means no; with it off,
        // navigation in the same window is allowed.
        allow = uri != nullptr && handler && handler(*self, uri);
    }
    // The program never opens a second page window.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) allow = false;
    if (allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    // The decision has been made above, so TRUE keeps WebKit from applying its default to it.
    return TRUE;
}

gboolean GtkWebWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* request,
                                     gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    PermissionKind kind = PermissionKind::Other;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::ClipboardRead;
    } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        kind = webkit_user_media_permission_is_for_video_device(media) ? PermissionKind::Camera
                                                                       : PermissionKind::Microphone;
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::Geolocation;
    } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::Notifications;
    }
    const auto& decide = self->desktop_.handlers().permission;
    // Without a handler every request is denied, and a kind not recognised above is put to the
    // handler as Other.
    if (decide && decide(kind)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

void GtkWebWindow::on_title(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (self->view_ == nullptr) return;
    // Null while the page has no title, so it is replaced before the handler gets it.
    const char* title = webkit_web_view_get_title(self->view_);
    if (self->desktop_.handlers().title_changed) {
        self->desktop_.handlers().title_changed(*self, title != nullptr ? title : "");
    }
}

// Does nothing without a first_frame handler or while a watch is already running. The frame clock
// exists because build has realised the window, and the reference keeps it valid for the later
// disconnect.
void GtkWebWindow::watch_first_frame() {
    if (!desktop_.handlers().first_frame || frame_clock_ != nullptr) return;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_));
    if (clock == nullptr) return;
    frame_clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
    after_paint_ =
        g_signal_connect(clock, "after-paint", G_CALLBACK(&GtkWebWindow::on_after_paint), this);
}

void GtkWebWindow::on_after_paint(GdkFrameClock*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // Disconnected before the handler is called, so one showing gives one report, and the handler
    // may destroy the window or hide and show it again.
    self->stop_watching_frames();
    if (self->desktop_.handlers().first_frame) self->desktop_.handlers().first_frame(*self);
}

}  // namespace

// Starts no loop and opens no window. GTK is initialised by the application's start-up, which
// comes with registration or run, so windows can be created only after that.
std::unique_ptr<Desktop> make_gtk_desktop(DesktopConfig config) {
    return std::make_unique<GtkDesktop>(std::move(config));
}

}  // namespace zl::platform
