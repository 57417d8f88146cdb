#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/folders.hpp"
#include "core/result.hpp"
#include "desktop/context/events.hpp"
#include "desktop/context/managed_states.hpp"
#include "platform/known_folders.hpp"

namespace zl::core {
class Runtime;
}

namespace zl::app {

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
