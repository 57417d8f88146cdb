// The real program under Xvfb with a session bus of its own (ctest runs this binary
// through xvfb-run and dbus-run-session): the window shows the embedded page, the page
// calls commands and hears events, a second launch hands its link over, and a stand-in
// tray host drives the StatusNotifierItem.

// gtest first: Xlib defines macros (None, Status, ...) that break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atspi/atspi.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/build_paths.hpp"

// Starts the real launcher as a child process and checks it from outside, through its trace
// output, the X display, the session bus and the accessibility tree. A test gives `Launcher` an
// action's starting point in the output, performs the action as a desktop would, then waits for
// the trace lines that must follow. `Launcher` and `FakeWatcher` each run a thread that fills
// mutex-guarded state and wakes the waiting test thread. The fixture gives each test its own home
// folder and ends the program before deleting it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the first start of a web process on a loaded CI machine is slow.
constexpr auto patience = 90s;

// A file that cannot be opened reads as an empty string, so a check that some text is absent also
// passes for a missing file; pair it with a check for text that must be there.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One run of the program with its output collected line by line.
class Launcher {
  public:
    // `accessible`: the program's windows join the accessibility bus, where a test can read
    // what the page shows.
    Launcher(const fs::path& home, std::vector<std::string> args, bool accessible = false) {
        std::vector<std::string> env_text;
        // Inherited values of these names are dropped first, so the child's environment never
        // holds two entries for one name. NO_AT_BRIDGE has to go even when it is not set again, or
        // a value from the caller would keep an `accessible` run off the accessibility bus.
        // Everything else passes through, including DISPLAY and DBUS_SESSION_BUS_ADDRESS, which
        // put the program on the same screen and bus as the test.
        const std::set<std::string> replaced = {
            "HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",    "XDG_CACHE_HOME",
            "XDG_STATE_HOME", "ZUVELO_DATA_DIR", "ZUVELO_LOCAL_DIR", "ZUVELO_SHELL_TRACE",
            "NO_AT_BRIDGE",   "GDK_BACKEND"};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            // Only the part before the first '=' is compared: "HOME=/root" is dropped as "HOME",
            // while "HOMEPAGE=x" stays.
            if (replaced.count(text.substr(0, text.find('='))) == 0) env_text.push_back(text);
        }
        // All of these lie under the test's own home, so a run leaves the user's real settings
        // alone, and the tests know where to look for what the program wrote, such as
        // data/.window-state.json.
        const std::pair<const char*, fs::path> folders[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home / "config"},
            {"XDG_DATA_HOME", home / "share"},
            {"XDG_CACHE_HOME", home / "cache"},
            {"XDG_STATE_HOME", home / "state"},
            {"ZUVELO_DATA_DIR", home / "data"},
            {"ZUVELO_LOCAL_DIR", home / "local"},
        };
        for (const auto& [name, path] : folders)
            env_text.push_back(std::string(name) + "=" + path.string());
        // The waiting methods accept only trace lines, so without this setting each of them would
        // run into its time limit or the end of the output.
        env_text.emplace_back("ZUVELO_SHELL_TRACE=1");
        if (!accessible) env_text.emplace_back("NO_AT_BRIDGE=1");
        env_text.emplace_back("GDK_BACKEND=x11");

        // The program path becomes argv[0]. It has to go in before the pointers are collected
        // below, since inserting moves the strings and would leave earlier pointers dangling;
        // `env_text` is likewise complete before `envp` is built.
        args.insert(args.begin(), zl::build_paths::launcher_path());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : env_text) envp.push_back(entry.data());
        envp.push_back(nullptr);

        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output and standard error share one pipe, so output() shows error messages in
        // among the trace lines when a test fails.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("cannot start the program");
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its copy of the write end: the reader sees the end of the output
        // only once no process holds that end open.
        close(pipe_fds[1]);
        // Started last in the constructor's body, when the mutex, the condition and the line list
        // already exist for the thread to use.
        reader_ = std::thread([this, fd = pipe_fds[0]] { read_lines(fd); });
    }

    ~Launcher() {
        // The program has to end before the join, because the reader stays blocked in read() while
        // the pipe's write end is open. A process that has died but was not yet collected still
        // counts as not exited here; the signal then does nothing and wait_exit() collects it.
        if (!exited()) {
            kill(pid_, SIGKILL);
            wait_exit(30s);
        }
        if (reader_.joinable()) reader_.join();
    }

    // The first trace line (after "zl-shell: ") that `match` accepts, from line `from` on.
    std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& match,
                                         std::size_t* from = nullptr) {
        std::unique_lock lock(mutex_);
        // `index` lives outside the predicate, so each wake-up goes on where the last one stopped
        // and offers no line to `match` twice. Without `from` the search starts at the first line,
        // so a line printed before the call is found too.
        std::size_t index = from != nullptr ? *from : 0;
        const bool found = changed_.wait_for(lock, patience, [&] {
            for (; index < lines_.size(); ++index) {
                const std::string& line = lines_[index];
                // The prefix is 10 characters long: "zl-shell: quit 0" reaches `match` as "quit
                // 0". Lines without it are skipped.
                if (line.rfind("zl-shell: ", 0) == 0 && match(line.substr(10))) return true;
            }
            // Closed output ends the wait early, since no further line can come. The wait then
            // counts as successful with `index` past the last line, which is why the size is
            // checked again below.
            return closed_;
        });
        if (!found || index >= lines_.size()) return std::nullopt;
        // The cursor moves just past the match, so waits that share one `from` require their lines
        // in that order. After a failed wait it stays where it was.
        if (from != nullptr) *from = index + 1;
        return lines_[index].substr(10);
    }
    std::optional<std::string> wait_text(const std::string& text, std::size_t* from = nullptr) {
        return wait_line([&](const std::string& line) { return line == text; }, from);
    }
    std::optional<std::string> wait_prefix(const std::string& prefix, std::size_t* from = nullptr) {
        return wait_line([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, from);
    }
    // Taken before an action and passed as `from`, this keeps a later wait from matching a line
    // the program printed earlier.
    std::size_t line_count() {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

    void terminate() { kill(pid_, SIGTERM); }

    // The exit code, or nothing when it has not ended in time.
    std::optional<int> wait_exit(std::chrono::seconds limit = patience) {
        // The steady clock keeps the limit right when the system time is changed during a run.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!exited()) {
            int status = 0;
            // WNOHANG makes waitpid answer 0 while the program still runs. A process can be
            // collected only once, so the result is kept in `status_` and later calls return it
            // without asking again.
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // A death by signal becomes 128 plus the signal number, as in a shell: SIGKILL (9)
                // gives 137. An exit code of 0 therefore also shows that no signal ended the
                // program.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::unique_lock lock(mutex_);
            // Checked after waitpid, so even a limit of zero looks at the process once.
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            // Woken by its output closing; else looks again shortly.
            changed_.wait_for(lock, 100ms, [&] { return closed_; });
        }
        return status_;
    }

    std::string output() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& line : lines_) all += line + "\n";
        return all;
    }

  private:
    bool exited() const { return status_.has_value(); }

    void read_lines(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            // Zero means that every write end is closed; an error ends the reading in the same
            // way.
            if (got <= 0) break;
            pending.append(buffer, std::size_t(got));
            std::size_t end;
            // One read may bring several lines or only part of one. Reading "a\nb\nc" stores "a"
            // and "b" and keeps "c" in `pending` until its line end arrives.
            while ((end = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                changed_.notify_all();
            }
        }
        close(fd);
        std::lock_guard lock(mutex_);
        // Set only after the last line was stored, so a waiter that sees `closed_` already has the
        // whole output to search.
        closed_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = 0;
    // Empty until wait_exit() has collected the process. Only the thread that owns the launcher
    // touches it, so it needs no lock, unlike `lines_` and `closed_`, which the reader thread
    // writes under `mutex_`.
    std::optional<int> status_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

// A stand-in tray host: org.kde.StatusNotifierWatcher with a host registered.
class FakeWatcher {
  public:
    FakeWatcher() {
        // A context of its own lets the watcher answer bus calls on its thread while the test
        // thread is blocked in a wait.
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        // Returns once the bus has decided about the name, or after the time limit; owned() tells
        // the outcomes apart, so a test checks it before starting the program.
        changed_.wait_for(lock, patience, [&] { return owned_ || failed_; });
    }
    ~FakeWatcher() {
        // The loop must stop and the thread be joined before the loop and context are released,
        // since run() uses both until it returns.
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    bool owned() {
        std::lock_guard lock(mutex_);
        return owned_;
    }

    // The bus name of the first item that registered.
    std::optional<std::string> wait_item() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, patience, [&] { return !items_.empty(); }))
            return std::nullopt;
        // Items are only ever added, so this stays the first one registered, and an item that came
        // before the call is returned at once.
        return items_.front();
    }

  private:
    static constexpr const char* xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

    void run() {
        // GDBus delivers an object's calls and a name's events to the context that is the thread's
        // default at registration. Without this push they would go to the global context, which
        // nothing here runs.
        g_main_context_push_thread_default(context_);
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &FakeWatcher::on_method, &FakeWatcher::on_property, nullptr, {}};
        guint object = 0;
        guint name = 0;
        if (bus != nullptr && node != nullptr) {
            object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                                       node->interfaces[0], &vtable, this, nullptr,
                                                       nullptr);
            // No flag asks to replace an existing owner, so if another program holds the name,
            // on_lost runs and the watcher counts as failed.
            name = g_bus_own_name_on_connection(
                bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                &FakeWatcher::on_acquired, &FakeWatcher::on_lost, this, nullptr);
        } else {
            std::lock_guard lock(mutex_);
            failed_ = true;
            changed_.notify_all();
        }
        g_main_loop_run(loop_);
        // The session connection is shared within the process and may outlive this watcher. The
        // name and the object are therefore taken off it, or a later call would reach callbacks
        // whose `this` is gone. It also leaves the bus without a tray host for a test that needs
        // none.
        if (name != 0) g_bus_unown_name(name);
        if (object != 0) g_dbus_connection_unregister_object(bus, object);
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (bus != nullptr) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context_);
    }

    static void on_acquired(GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        std::lock_guard lock(self->mutex_);
        self->owned_ = true;
        self->changed_.notify_all();
    }
    static void on_lost(GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        std::lock_guard lock(self->mutex_);
        self->failed_ = true;
        self->changed_.notify_all();
    }
    static void on_method(GDBusConnection*, const char* sender, const char*, const char*,
                          const char* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const char* service = nullptr;
            // The "&s" form lends a pointer into `parameters` without copying; storing it in
            // `items_` below makes the copy that outlives the call.
            g_variant_get(parameters, "(&s)", &service);
            std::lock_guard lock(self->mutex_);
            // A bare object path means the sender's own connection.
            self->items_.emplace_back(service != nullptr && service[0] == '/' ? sender : service);
            self->changed_.notify_all();
        }
        // Both register methods have no output arguments, so an empty reply completes either one.
        // Without a reply the caller would wait until its call times out.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                                 const char* property, GError**, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        const std::string_view name(property);
        // Tells a tray item that somebody displays icons; a watcher without a host would give it
        // no reason to expect to be seen.
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        // The two fixed properties are answered above, so what is left in the interface
        // description is RegisteredStatusNotifierItems, built from the list under the lock.
        std::lock_guard lock(self->mutex_);
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const auto& item : self->items_) g_variant_builder_add(&items, "s", item.c_str());
        return g_variant_builder_end(&items);
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool owned_ = false;
    bool failed_ = false;
    std::vector<std::string> items_;
};

// Calls Activate or ContextMenu on the program's tray item, as a tray host does.
bool click_tray(const std::string& service, const char* method, int x, int y) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GError* error = nullptr;
    // Waits up to 30 seconds for the reply, so a true result means that the item answered the
    // click, not that its window has already changed. Callers wait for the trace line for that.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
        g_variant_new("(ii)", x, y), nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
    const bool ok = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) {
        ADD_FAILURE() << method << ": " << error->message;
        g_error_free(error);
    }
    g_object_unref(bus);
    return ok;
}

std::string tray_tooltip(const std::string& service) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, service.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    std::string title;
    if (reply != nullptr) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        const char* text = nullptr;
        // The tooltip holds an icon name, a list of pixmaps, a title and a description. The null
        // targets skip all but the title, which points into `value` and must be copied before
        // `value` is released.
        g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &text, nullptr);
        if (text != nullptr) title = text;
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return title;
}

// The X display the program draws on.
class Screen {
  public:
    Screen() : display_(XOpenDisplay(nullptr)) {}
    ~Screen() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    std::optional<Geometry> geometry(unsigned long window) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
        int x = 0;
        int y = 0;
        Window child = 0;
        // The attributes give a position relative to the parent window, and a window manager may
        // have put the window inside a frame of its own. Translating the window's corner (0, 0) to
        // the root window gives its place on the screen.
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return Geometry{x, y, attributes.width, attributes.height};
    }

    // Polls the X server (it moves windows on its own time) until `done` or the deadline.
    std::optional<Geometry> wait_geometry(unsigned long window,
                                          const std::function<bool(const Geometry&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::optional<Geometry> last;
        while (std::chrono::steady_clock::now() < deadline) {
            XSync(display_, False);
            last = geometry(window);
            if (last && done(*last)) return last;
            std::this_thread::sleep_for(50ms);
        }
        // On a timeout this is the last geometry read, not an empty result, so a value alone does
        // not prove that `done` accepted it; a caller that depends on the condition checks it
        // again.
        return last;
    }

    // The text of a window's property, polled until `want` or the deadline (the toolkit sets
    // it on its own time).
    std::string wait_text_property(unsigned long window, const char* name,
                                   const std::string& want) {
        const Atom atom = XInternAtom(display_, name, False);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::string last;
        while (std::chrono::steady_clock::now() < deadline) {
            XSync(display_, False);
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long rest = 0;
            unsigned char* data = nullptr;
            // Cleared each round, so a property that has vanished does not leave its former text
            // as the answer.
            last.clear();
            if (XGetWindowProperty(display_, window, atom, 0, 256, False, AnyPropertyType, &type,
                                   &format, &count, &rest, &data) == Success &&
                data != nullptr) {
                // Only 8-bit data is text. For that format `count` is a number of bytes, while the
                // requested length of 256 counts 32-bit units, which allows up to 1024 bytes.
                if (format == 8) last.assign(reinterpret_cast<const char*>(data), count);
                XFree(data);
            }
            if (last == want) return last;
            std::this_thread::sleep_for(50ms);
        }
        return last;
    }

    // Asks the window to close, as a window manager's close button does.
    void request_close(unsigned long window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        // The message only asks: the program decides what closing means, so the same request hides
        // the main window in one test and ends the program in another.
        event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        // Sending an event waits for no reply, so without the flush the request could stay in
        // Xlib's buffer while the test waits for its effect.
        XFlush(display_);
    }

    // The distinct colours inside the rectangle; the picture is saved as a PNG.
    std::size_t colours(const Geometry& area, const fs::path& png) {
        // Reads the root window, so the picture holds what is really visible there, including
        // anything lying over the window. The rectangle must lie wholly on the screen, since X
        // answers any other with an error, not with a cropped image.
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y,
                                  unsigned(area.width), unsigned(area.height), AllPlanes, ZPixmap);
        if (image == nullptr) return 0;
        std::set<unsigned long> seen;
        std::vector<guchar> rgb(std::size_t(area.width) * area.height * 3);
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                seen.insert(pixel);
                // Three bytes per pixel, rows without padding: at width 980, the pixel x = 5, y =
                // 2 starts at (2 * 980 + 5) * 3 = 5895. A pixel value of 0x112233 is stored as
                // 0x11, 0x22, 0x33.
                guchar* out = &rgb[(std::size_t(y) * area.width + x) * 3];
                out[0] = guchar((pixel >> 16) & 0xff);
                out[1] = guchar((pixel >> 8) & 0xff);
                out[2] = guchar(pixel & 0xff);
            }
        }
        XDestroyImage(image);
        // The pixbuf borrows the bytes of `rgb` and does not copy them, so the vector has to live
        // until the picture is saved and released.
        GdkPixbuf* picture =
            gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, area.width,
                                     area.height, area.width * 3, nullptr, nullptr);
        gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr);
        g_object_unref(picture);
        return seen.size();
    }

  private:
    Display* display_;
};

// What the program's pages show, read from the accessibility tree the way a screen reader
// would: nothing of the page is asked for by the program itself.
class AccessibleText {
  public:
    AccessibleText() { initialised_ = atspi_init() >= 0 || atspi_is_initialized(); }
    bool ready() const { return initialised_; }

    // Waits until some node of the program's windows names or holds `text`.
    bool wait_for(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            AtspiAccessible* desktop = atspi_get_desktop(0);
            if (desktop != nullptr) {
                // Read afresh: nothing here runs the loop that would keep a cache current.
                atspi_accessible_clear_cache(desktop);
                // Set anew for each pass, so a single walk visits at most 20000 nodes and the
                // deadline is looked at again between walks.
                std::size_t budget = 20000;
                const bool found = holds(desktop, text, 0, budget);
                g_object_unref(desktop);
                if (found) return true;
            }
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

  private:
    static bool holds(AtspiAccessible* node, const std::string& text, int depth,
                      std::size_t& budget) {
        // The depth is counted per branch, while the budget is one counter shared by the whole
        // walk through the reference. Together they end the walk even if the tree is huge or
        // changes while it is read.
        if (node == nullptr || depth > 80 || budget == 0) return false;
        --budget;
        bool found = false;
        if (gchar* name = atspi_accessible_get_name(node, nullptr)) {
            found = std::string_view(name).find(text) != std::string_view::npos;
            g_free(name);
        }
        if (!found) {
            // The name is tried first; the text interface is asked only when the name does not
            // match, and a node without one is judged by its name alone.
            if (AtspiText* content = atspi_accessible_get_text_iface(node)) {
                const gint length = atspi_text_get_character_count(content, nullptr);
                if (gchar* shown = atspi_text_get_text(content, 0, length, nullptr)) {
                    found = std::string_view(shown).find(text) != std::string_view::npos;
                    g_free(shown);
                }
                g_object_unref(content);
            }
        }
        // A match sets the child count to zero, so the walk climbs straight back up without asking
        // the bus about further nodes.
        const gint children = found ? 0 : atspi_accessible_get_child_count(node, nullptr);
        for (gint i = 0; i < children && !found; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            found = holds(child, text, depth + 1, budget);
            if (child != nullptr) g_object_unref(child);
        }
        return found;
    }

    bool initialised_ = false;
};

// Takes the decimal number after the last space: "window main created 4194311" gives 4194311. A
// line that ends in no number makes std::stoul throw, which fails the test.
unsigned long window_id(const std::string& created_line) {
    return std::stoul(created_line.substr(created_line.rfind(' ') + 1));
}

// Holds the launcher in the fixture, not in the test body, because a failed ASSERT leaves the body
// at once and TearDown still needs the program's output. The folder name combines process id and
// test name, so parallel runs do not share one. TearDown prints before the reset that discards the
// output, and ends the program before removing the folder it may still be writing to.
class ShellSmoke : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
        home_ = fs::temp_directory_path() /
                ("zl-smoke-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
    }
    void TearDown() override {
        if (HasFailure() && launcher_) std::cerr << "program output:\n" << launcher_->output();
        launcher_.reset();
        fs::remove_all(home_);
    }

    fs::path home_;
    std::unique_ptr<Launcher> launcher_;
};

TEST_F(ShellSmoke, WindowPageTrayAndSecondLaunch) {
    // Started before the program, so a tray host is already on the bus when the shell looks for
    // one.
    FakeWatcher watcher;
    ASSERT_TRUE(watcher.owned());
    Screen screen;
    ASSERT_TRUE(screen.open());
    launcher_ = std::make_unique<Launcher>(home_, std::vector<std::string>{});
    Launcher& program = *launcher_;

    const auto created = program.wait_prefix("window main created ");
    ASSERT_TRUE(created);
    const unsigned long main_window = window_id(*created);
    ASSERT_NE(main_window, 0u);

    // The page reports ready through the command bridge, and the window shows.
    ASSERT_TRUE(program.wait_text("ipc main app_ready"));
    ASSERT_TRUE(program.wait_text("window main shown"));
    // Shown with the theme's dark variant, which the toolkit names on the window.
    EXPECT_EQ(screen.wait_text_property(main_window, "_GTK_THEME_VARIANT", "dark"), "dark");
#if ZL_EMBEDS_TEST_PAGE
    // The test page resolves its call and says so in its title.
    ASSERT_TRUE(program.wait_text("title main ready"));
#endif

    // A picture of the window with more than its background in it.
    const auto shown = screen.wait_geometry(
        main_window, [](const Screen::Geometry& g) { return g.width >= 980 && g.height >= 640; });
    ASSERT_TRUE(shown);
    const fs::path picture = fs::current_path() / "shell-smoke-main.png";
    std::size_t colours = 0;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The window can be mapped before the page has painted, so pictures are taken until one holds
    // 8 colours. Each round overwrites the file, which leaves the last picture for a failed run.
    while (colours < 8 && std::chrono::steady_clock::now() < deadline) {
        colours = screen.colours(*shown, picture);
        if (colours < 8) std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(colours, 8u) << "the window looks blank; see " << picture;

    // The tray host sees the item; a right click opens the popup at the computed place.
    const auto item = watcher.wait_item();
    ASSERT_TRUE(item);
    EXPECT_EQ(tray_tooltip(*item), "Zuvelo Launcher");
    std::size_t from = program.line_count();
    // For the 300 x 380 popup the click gives a right edge of 1920 and a bottom of 1060, so a
    // corner at 1620, 680. The expected x of 1610 is 10 px further left, the part added by keeping
    // it inside the screen.
    ASSERT_TRUE(click_tray(*item, "ContextMenu", 1900, 1070));
    const auto tray_created = program.wait_prefix("window tray created ", &from);
    ASSERT_TRUE(tray_created);
    // Right edge 20 px right of the click, bottom 10 px above it, pushed inside the screen.
    ASSERT_TRUE(program.wait_text("tray placed 1610 680", &from));
    ASSERT_TRUE(program.wait_text("window tray shown", &from));
    EXPECT_EQ(screen.wait_text_property(window_id(*tray_created), "_GTK_THEME_VARIANT", "dark"),
              "dark");
    // The popup's page heard "tray-opened" and asked for its snapshot.
    ASSERT_TRUE(program.wait_text("ipc tray tray_snapshot", &from));
    // The toolkit's client-side frame adds an even border round the 300 x 380 popup.
    auto content = [](const Screen::Geometry& g) {
        // Halving the extra size finds the popup inside its frame: an outer window of 352 x 432 at
        // 1584, 654 has a border of 26 px, which puts the content at 1610, 680.
        return std::pair{g.x + (g.width - 300) / 2, g.y + (g.height - 380) / 2};
    };
    const auto popup =
        screen.wait_geometry(window_id(*tray_created), [&](const Screen::Geometry& g) {
            return content(g) == std::pair{1610, 680};
        });
    ASSERT_TRUE(popup);
    EXPECT_EQ(content(*popup), (std::pair{1610, 680}))
        << popup->x << "," << popup->y << " " << popup->width << "x" << popup->height;

    // Closing the main window hides it; a click on the icon brings it back.
    from = program.line_count();
    // The cursor was just set to the end of the output; the program already printed "window main
    // shown" at start, and without the cursor the wait after the click would match that old line.
    screen.request_close(main_window);
    ASSERT_TRUE(program.wait_text("window main hidden", &from));
    ASSERT_TRUE(click_tray(*item, "Activate", 5, 5));
    ASSERT_TRUE(program.wait_text("window main shown", &from));

    // A second launch hands its link to this one and ends.
    from = program.line_count();
    // Uses the same home as the running program, as a second start by the same user would. It has
    // its own output, which is searched below to show that it opened no window.
    Launcher second(home_, {"zuvelo-launcher://join/SMOKE42"});
    EXPECT_EQ(second.wait_exit(), 0);
    ASSERT_TRUE(program.wait_line(
        [](const std::string& line) {
            return line.rfind("second-instance ", 0) == 0 &&
                   line.ends_with(" zuvelo-launcher://join/SMOKE42");
        },
        &from));
    EXPECT_EQ(second.output().find("window main created"), std::string::npos);

    // Ends cleanly; the window state keeps the main window only, never its visibility.
    program.terminate();
    // An unhandled SIGTERM would give 128 + 15 = 143, so 0 shows that the program caught the
    // signal and shut down in its own way. The files are read only after this, when nothing writes
    // to them any more.
    EXPECT_EQ(program.wait_exit(), 0);
    const std::string state = read_file(home_ / "data/.window-state.json");
    // Also protects the next two checks, which an empty or missing file would pass.
    EXPECT_NE(state.find("\"main\""), std::string::npos) << state;
    EXPECT_EQ(state.find("tray"), std::string::npos) << state;
    EXPECT_EQ(state.find("visible"), std::string::npos) << state;
    // The URL scheme handler was written at start.
    EXPECT_NE(read_file(home_ / "share/applications/zuvelo-launcher.desktop")
                  .find("MimeType=x-scheme-handler/zuvelo-launcher;"),
              std::string::npos);
}

// The built interface itself, not a stand-in: with no proxy saved and no account known, the
// gate shows its proxy screen; a second launch with an invitation link reaches the page as
// "invite-link", which opens the invitation dialog and checks the code.
TEST_F(ShellSmoke, TheRealInterfaceShowsTheProxyGateAndHearsAnInvitation) {
#if ZL_EMBEDS_TEST_PAGE
    // Fails instead of skipping, so a build without the interface cannot pass for one in which
    // this test ran.
    FAIL() << "the interface is not built (scripts/ui-build), so the program embeds its test page";
#else
    AccessibleText page;
    ASSERT_TRUE(page.ready()) << "no accessibility bus (Debian package at-spi2-core)";
    // The last argument leaves NO_AT_BRIDGE unset; without it the page's text would not appear in
    // the accessibility tree.
    launcher_ = std::make_unique<Launcher>(home_, std::vector<std::string>{}, true);
    Launcher& program = *launcher_;
    ASSERT_TRUE(program.wait_text("ipc main app_ready"));
    ASSERT_TRUE(program.wait_text("ipc main egress_status"));
    EXPECT_TRUE(page.wait_for("Подключите прокси")) << "the proxy screen is not shown";

    // Set before the second launch, so the two commands below must come after the handover and in
    // this order; the same commands from the page's start would not count.
    std::size_t from = program.line_count();
    Launcher second(home_, {"zuvelo-launcher://join/ABCD-EFGH-JKMN-PQRS"});
    EXPECT_EQ(second.wait_exit(), 0);
    ASSERT_TRUE(program.wait_prefix("second-instance ", &from));
    // The page heard the event: it takes the code and asks the server about it.
    ASSERT_TRUE(program.wait_text("ipc main invite_take", &from));
    ASSERT_TRUE(program.wait_text("ipc main join_peek", &from));
    EXPECT_TRUE(page.wait_for("Вход по приглашению")) << "the invitation dialog is not shown";

    program.terminate();
    EXPECT_EQ(program.wait_exit(), 0);
#endif
}

// No FakeWatcher is created, so nothing could show a tray icon to bring a hidden window back. The
// same close request that hides the window in the first test must therefore end the program with
// code 0.
TEST_F(ShellSmoke, WithoutATrayHostClosingTheWindowEndsTheProgram) {
    Screen screen;
    ASSERT_TRUE(screen.open());
    launcher_ = std::make_unique<Launcher>(home_, std::vector<std::string>{});
    Launcher& program = *launcher_;
    const auto created = program.wait_prefix("window main created ");
    ASSERT_TRUE(created);
    ASSERT_TRUE(program.wait_text("window main shown"));
    screen.request_close(window_id(*created));
    ASSERT_TRUE(program.wait_text("quit 0"));
    EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
