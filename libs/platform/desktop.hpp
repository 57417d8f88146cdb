#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

// The windowing layer the program's shell drives: windows with web views, the two
// schemes of the embedded interface, the tray, single instance and the loop. Plain C++;
// the Linux implementation (GTK 3 + WebKitGTK 4.1) lives in the .cpp files.
namespace zl::platform {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
    bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// One monitor in physical pixels of the virtual screen.
struct MonitorInfo {
    Rect area;
    Rect work_area;  // the area without panels and taskbars
    double scale = 1.0;
};

// Size, position and the maximized and full-screen states of a window, in logical
// pixels; what the window-state memory keeps. Size and position are those of the normal
// (not maximized) window.
struct WindowPlacement {
    std::optional<Point> position;
    std::optional<Size> size;
    bool maximized = false;
    bool fullscreen = false;
    bool operator==(const WindowPlacement&) const = default;
};

// Icon pixels, 8-bit RGBA, rows top to bottom.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct WindowOptions {
    std::string label;
    std::string url;
    std::string title;
    Size inner_size{800, 600};           // logical
    std::optional<Size> min_inner_size;  // logical
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool centered = false;
    bool decorations = true;
    bool shadow = true;  // of an undecorated window
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focused = true;  // takes the focus when shown
    bool dark_theme = true;
    Rgba background{255, 255, 255, 255};
    std::string proxy_url;                     // empty: no proxy of its own
    bool filter_navigation = false;            // every navigation asks DesktopHandlers::navigation
    std::optional<WindowPlacement> placement;  // restored state; wins over size/centred
    std::optional<IconImage> icon;
};

enum class WindowEvent { CloseRequested, FocusLost, Resized, Moved };

// A window with its web view. Every method runs on the loop thread only.
class Window {
  public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void unminimize() = 0;
    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_maximized() const = 0;
    // Asks the window to close, as its close button does: the window-event handler hears
    // CloseRequested and decides.
    virtual void request_close() = 0;
    // Closes the window for good.
    virtual void destroy() = 0;
    virtual std::optional<double> scale_factor() const = 0;
    // Physical pixels.
    virtual std::optional<Size> outer_size() const = 0;
    virtual void move_to(double x, double y) = 0;
    // Logical pixels.
    virtual void set_inner_size(double width, double height) = 0;
    virtual void start_dragging() = 0;
    virtual WindowPlacement placement() const = 0;
    virtual void set_title(std::string_view title) = 0;
    // Runs a script in the window's page; dropped while no page is loaded.
    virtual void run_script(std::string script) = 0;
    // The X11 window id, 0 elsewhere (diagnostics and tests).
    virtual std::uint64_t native_id() const = 0;
};

// A call of the page to the ipc scheme.
struct IpcRequest {
    std::string command;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string window;  // label of the window whose page called; empty when not ours
    std::string origin;  // origin of the calling page
};
// Answers one call, exactly once, from any thread: resolved or rejected with JSON text.
using IpcResponder = std::function<void(bool resolved, std::string json)>;

// One file of the interface as the app scheme sends it.
struct AssetResponse {
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What a page asked the permission for.
enum class PermissionKind {
    ClipboardRead,
    Camera,
    Microphone,
    Geolocation,
    Notifications,
    Other,
};

// Callbacks of the layer, all on the loop thread.
struct DesktopHandlers {
    // The request path of app://localhost/<path>, without its query.
    std::function<std::optional<AssetResponse>(std::string_view path)> serve_asset;
    std::function<void(IpcRequest, IpcResponder)> ipc;
    // True lets the window navigate; asked only for windows with filter_navigation.
    std::function<bool(Window&, std::string_view url)> navigation;
    std::function<bool(PermissionKind)> permission;
    std::function<void(Window&, WindowEvent)> window_event;
    // The arguments (program path first) and working folder of a second launch.
    std::function<void(std::vector<std::string> args, std::string cwd)> second_instance;
    // The loop is ready; runs once, before any window event.
    std::function<void()> ready;
    // A page title changed (diagnostics).
    std::function<void(Window&, std::string_view title)> title_changed;
    // The first frame painted after a window was shown (diagnostics).
    std::function<void(Window&)> first_frame;
};

// The tray icon: a StatusNotifierItem on Linux.
enum class TrayClick { Activate, ContextMenu, SecondaryActivate };

struct TrayEvent {
    TrayClick click = TrayClick::Activate;
    Point position;  // physical pixels of the virtual screen
};

struct TrayOptions {
    std::string id;
    std::string title;
    std::string tooltip;
    IconImage icon;
    std::function<void(const TrayEvent&)> on_event;  // on the loop thread
};

class Tray {
  public:
    virtual ~Tray() = default;
    virtual const std::string& id() const = 0;
    virtual void set_tooltip(std::string_view text) = 0;
    // A tray host shows the icon now.
    virtual bool host_present() const = 0;
};

struct DesktopConfig {
    std::string app_id;        // the single-instance identifier
    std::string data_folder;   // the web views' storage; empty: the toolkit's default
    std::string cache_folder;  // the web views' cache; empty: the toolkit's default
    std::string app_scheme = "app";
    std::string ipc_scheme = "ipc";
    bool page_console_to_stdout = false;  // diagnostics
};

// The application: single instance, windows, monitors, tray and the loop.
class Desktop {
  public:
    virtual ~Desktop() = default;

    // Claims the single-instance identifier. When another process holds it, hands it the
    // arguments and working folder and returns the exit status it answers; nothing when
    // this process is the one (also when no session bus exists).
    virtual std::optional<int> forward_to_primary(const std::vector<std::string>& args) = 0;
    virtual void set_handlers(DesktopHandlers handlers) = 0;
    // Runs the loop until quit(); returns its exit code.
    virtual int run() = 0;
    virtual void quit(int exit_code) = 0;

    // Loop thread only.
    virtual core::Result<Window*, std::string> create_window(const WindowOptions& options) = 0;
    virtual Window* find_window(std::string_view label) = 0;
    virtual std::vector<MonitorInfo> monitors() const = 0;
    virtual core::Result<Tray*, std::string> create_tray(TrayOptions options) = 0;
    virtual Tray* find_tray(std::string_view id) = 0;

    // Any thread: queues `work` for the loop thread (never runs it inline).
    virtual void post(std::function<void()> work) = 0;
    virtual bool on_loop_thread() const = 0;
    // Any thread: the clipboard's text, or nothing.
    virtual std::optional<std::string> clipboard_text() = 0;
};

// GTK 3 + WebKitGTK 4.1, GApplication for the single instance, a StatusNotifierItem over
// GDBus for the tray.
std::unique_ptr<Desktop> make_gtk_desktop(DesktopConfig config);

}  // namespace zl::platform
