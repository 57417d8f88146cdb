#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accounts/history.hpp"
#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "core/folders.hpp"
#include "desktop/app/managed_states.hpp"
#include "desktop/bridge/events.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/settings/settings.hpp"
#include "platform/known_folders.hpp"
#include "translator/quota.hpp"

namespace zl::core {
class Runtime;
}

namespace zl::app {

// ---- Managed states of later concerns, as small records their owners grow. ----

// The signed-in marketplace session (none at start). Its slots are declared in
// desktop/auth.hpp, so this header stays free of the marketplace client.
class AuthState {
  public:
    static constexpr std::string_view state_name = "AuthState";
    struct Slots;
    AuthState();
    ~AuthState();
    AuthState(const AuthState&) = delete;
    AuthState& operator=(const AuthState&) = delete;
    Slots& slots() const { return *slots_; }

  private:
    std::unique_ptr<Slots> slots_;
};

// The pending team-invitation code from a link.
class DeepLinkState {
  public:
    static constexpr std::string_view state_name = "DeepLinkState";
    void set(std::string code);
    std::optional<std::string> take();

  private:
    std::mutex mutex_;
    std::optional<std::string> pending_;
};

// The money history; defined in desktop/money/finance_state.hpp.
class FinanceState;

// The window and tray life cycle.
struct Lifecycle {
    static constexpr std::string_view state_name = "Lifecycle";
    std::atomic<bool> quitting{false};
    std::atomic<bool> start_hidden{false};
    // The program to start once the windows and tasks are gone (an installed update or
    // another account); set by the shell's restart hook.
    std::mutex restart_mutex;
    std::optional<std::filesystem::path> restart_into;
};

// The dashboard's reviews slot; defined in desktop/money/dashboard_state.hpp.
struct DashboardState;
// The pending currency switch; defined in desktop/money/currency_state.hpp.
class CurrencyState;
// The translator: the day's count, translated chunks for the whole run, and the gate that
// lets one translation run at a time.
struct TranslateState {
    static constexpr std::string_view state_name = "TranslateState";
    // Empty until the first load of the run.
    std::mutex usage_mutex;
    std::optional<translator::Usage> usage;
    // Chunk as sent -> finished English text; emptied whole when full.
    std::mutex cache_mutex;
    std::unordered_map<std::string, std::string> chunk_cache;
    core::AsyncMutex gate;
    // The service's base address and trusted certificates, set once at registration.
    std::string service_url;
    std::string ca_file;
};
// The updater's state; defined in desktop/updates.hpp.
class UpdateState;
// The checker's section cache; defined in desktop/market/checker.hpp.
class CheckerState;
struct RepliesState {
    static constexpr std::string_view state_name = "RepliesState";
};

// The lots commands' state; defined in desktop/lots/lots_state.hpp.
class LotsState;

// The account import: the upload history of "accounts.json" behind its lock, and the
// flags of a running upload.
struct AccountsState {
    static constexpr std::string_view state_name = "AccountsState";
    std::filesystem::path path;
    std::mutex mutex;
    accounts::ImportHistory history;
    // Set by accounts_cancel; the upload stops before its next lot.
    std::atomic<bool> stop{false};
    // An upload is under way; a second one is refused.
    std::atomic<bool> running{false};
    // Under the lock. Bumped whenever the history in memory stops being the one an upload
    // started with (forgotten, or another account's read in after a switch).
    std::uint64_t generation = 0;
    // Under the lock. The files of the signed-in account are being moved: records stay in
    // memory until the move is over.
    bool moving = false;
    bool held_write = false;  // something was recorded while they moved
    // Under the lock. Where the history of each generation that left with its account now
    // lives, for an upload of that account still finishing its lot.
    std::map<std::uint64_t, std::filesystem::path> left_files;
};

// ---- The application handle ----

// Hooks into the platform that later concerns fill; each is a no-op while empty.
struct ShellSeams {
    // A boolean of the general settings ("notifyWithdraw", ...); off while unset.
    std::function<bool(std::string_view key)> general_flag;
    // A desktop notification with a heading and a text.
    std::function<void(std::string_view title, std::string_view body)> show_notification;
    // Whether the main window exists and is shown; a window that cannot be asked counts as
    // hidden.
    std::function<bool()> main_window_visible;
    // Runs the exit clean-up, starts `executable` (the updated program) and ends this process.
    std::function<void(const std::filesystem::path& executable)> restart_program;
    // The tray tooltip for the ban state.
    std::function<void(bool banned)> update_tray_title;
    // The clipboard's text; nothing when it holds none or cannot be read.
    std::function<std::optional<std::string>()> clipboard_text;
    // The seller's Downloads or Documents folder; nothing when it cannot be found.
    std::function<std::optional<std::filesystem::path>(platform::KnownFolder)> known_folder;
    // Shows a file selected in the file manager; the error is the system's text.
    std::function<core::Result<void, std::string>(const std::filesystem::path&)>
        show_in_file_manager;
    // Opens a link in the default browser (the system handler while empty); the error is
    // the system's text.
    std::function<core::Result<void, std::string>(std::string_view url)> open_link;
    // Un-minimises the main window and gives it the focus; nothing when it does not exist.
    std::function<void()> focus_main_window;
};

// What every command and task reaches the program through: the clock, the folders, the
// event bridge, the managed states and the platform hooks. Lives for the whole process.
class AppContext {
  public:
    AppContext(core::Clock& clock, core::Folders folders);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    core::Clock& clock() const { return clock_; }
    const core::Folders& folders() const { return folders_; }
    EventHub& event_hub() { return events_; }
    EventSink& events() { return events_; }
    ManagedStates& states() { return states_; }
    ShellSeams& seams() { return seams_; }
    const ShellSeams& seams() const { return seams_; }

    // The task runtime, once start-up made one.
    core::Runtime* runtime() const { return runtime_; }
    void set_runtime(core::Runtime* runtime) { runtime_ = runtime; }

    // The process's launch arguments, program path first.
    const std::vector<std::string>& launch_args() const { return launch_args_; }
    void set_launch_args(std::vector<std::string> args) { launch_args_ = std::move(args); }

    // Reports of files set aside before the notice feed existed.
    void hold_bad_file_report(std::string text);
    std::vector<std::string> take_bad_file_reports();

  private:
    core::Clock& clock_;
    core::Folders folders_;
    EventHub events_;
    ManagedStates states_;
    ShellSeams seams_;
    core::Runtime* runtime_ = nullptr;
    std::vector<std::string> launch_args_;
    std::mutex held_mutex_;
    std::vector<std::string> held_bad_files_;
};

}  // namespace zl::app
