#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/links/links.hpp"
#include "platform/desktop.hpp"
#include "platform/desktop_entry.hpp"
#include "zuvelo/page_main.hpp"

namespace zl::app {

class AppContext;
class Dispatcher;
struct AssetTable;
struct PermissionTables;

// What the tray popup's snapshot reads from the concerns that own it; each reads as
// absent (null, null, not banned) while unset.
struct TraySnapshotSources {
    // The signed-in seller's card, or none.
    std::function<Task<std::optional<market::ProfileCard>>(AppContext&)> profile;
    // The number of the seller's orders with status "paid", or null without an order list.
    std::function<Task<std::optional<std::uint64_t>>(AppContext&)> waiting;
    std::function<Task<bool>(AppContext&)> banned;
};

// What the tray popup shows.
struct TraySnapshot {
    std::optional<market::ProfileCard> profile;
    std::optional<std::uint64_t> waiting;
    bool banned = false;
};

struct ShellOptions {
    TraySnapshotSources snapshot;
    // Opens a marketplace page in the signed-in account's own browser profile; started
    // and not awaited, its outcome dropped.
    std::function<void(AppContext&, std::string url)> open_marketplace_link;
    // Empties the sign-in browser profile folder; runs on the blocking pool.
    std::function<void(const std::filesystem::path& folder)> clear_login_profile;
    // The local forwarding proxy the web views go through; no proxy while unset.
    std::function<std::string()> local_proxy_url;
    LinkOpener opener;                   // default: the desktop's handler (GIO)
    const AssetTable* assets = nullptr;  // default: the embedded interface
    platform::XdgDirs xdg = platform::XdgDirs::from_process();
    std::filesystem::path executable = platform::current_executable();
    // One line per shell happening on the standard output (ZUVELO_SHELL_TRACE=1).
    bool trace = false;
};

// The program's windows: the main window, the tray icon and its popup, the window-event
// handler, the shell's light commands and the desktop framework's ten functions.
class WindowShell {
  public:
    WindowShell(AppContext& app, platform::Desktop& desktop, ShellOptions options);
    ~WindowShell();
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    // `app_ready`, `tray_snapshot`, `tray_open`, `tray_hide`, `tray_quit` and the ten
    // "plugin:..." functions.
    void register_commands(CommandTable& table);
    // Routes the desktop's schemes, navigations, permissions, window and tray events, and
    // second launches here; `ready` runs once when the loop is ready.
    void connect(const Dispatcher& dispatcher, std::function<void()> ready);
    // Who gets the arguments of a second launch after the main window came up.
    void set_deep_link_handler(std::function<void(const std::vector<std::string>&)> handler);

    // Autostart repair, main window, tray icon, update marker, start-hidden decision and the
    // 4 s show fallback. Loop thread.
    core::Result<void> shell_setup();
    // The "zuvelo-launcher" URL scheme for the current user; failures are dropped.
    void register_url_scheme();

    // Any thread.
    void focus_main_window();
    void update_tray_title(bool banned);
    void notify(std::string_view title, std::string_view body);

    // Loop thread.
    void on_second_instance(std::vector<std::string> args, std::string cwd);
    void handle_tray_event(const platform::TrayEvent& event);
    void handle_window_event(platform::Window& window, platform::WindowEvent event);
    bool allow_navigation(std::string_view url);
    void show_tray_window(platform::Point click);
    bool tray_host_present() const;
    // Writes ".window-state.json" from the main window (never the popup).
    void save_window_states();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Grants clipboard reading only.
bool decide_permission(platform::PermissionKind kind);

// The shell's own parts of the set-up step.
struct ShellSetupParts {
    // Autostart entry, main window, tray, the window's show fallback.
    std::function<core::Result<void>()> shell_setup;
    // Registers the program's URL scheme for the current user.
    std::function<void()> register_url_scheme;
};

// What start-up hands the window mode; each is skipped while empty.
struct WindowModeSteps {
    // The set-up step, run once when the loop is ready, with the shell's parts of it; an
    // error ends the loop with exit code 101.
    std::function<core::Result<void>(AppContext&, const ShellSetupParts&)> setup;
    // Scans the arguments a second launch handed over for a link.
    std::function<void(AppContext&, const std::vector<std::string>& args)> handle_deep_link;
};

// Window mode: the single-instance check (a second launch hands over its arguments and
// ends with the running instance's answer), the shell, the set-up step when the loop is
// ready, then the loop until `tray_quit`. Fills the notification hook where empty.
// Returns the exit code.
int run_window_mode(AppContext& app, CommandTable& commands, const PermissionTables& permissions,
                    WindowModeSteps steps, ShellOptions options = {});

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::TraySnapshot> {
    using C = zl::app::TraySnapshot;
    static constexpr std::string_view expecting = "struct TraySnapshot";
    static constexpr auto fields = std::tuple{
        field("profile", &C::profile),
        field("waiting", &C::waiting),
        field("banned", &C::banned),
    };
    static C defaults() { return {}; }
};
