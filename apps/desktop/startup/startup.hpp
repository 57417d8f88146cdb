#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "desktop/context/app_context.hpp"

namespace zl::app {

class CommandTable;

// The names of the states start-up creates, in their order.
inline constexpr std::string_view startup_state_names[] = {
    "AuthState",   "DeepLinkState",  "FinanceState",  "Lifecycle",
    "Automation",  "DashboardState", "CurrencyState", "TranslateState",
    "UpdateState", "CheckerState",   "RepliesState",
};

// Creates the managed states that exist from the first moment, empty, in that order.
void manage_startup_states(AppContext& app);

// Registers every folder's commands, as the program answers them in either mode.
void register_app_commands(CommandTable& table, AppContext& app);

struct LaunchOptions {
    bool browser = false;               // "--browser": serve the interface on 127.0.0.1
    std::optional<std::uint16_t> port;  // "--port N"
    bool autostart = false;             // "--autostart": started by the autostart entry
    std::vector<std::string> args;      // every argument, program path first
};

// Reads the command line (program path first). A "--port" without a number from 1 to
// 65535 is an error with a one-line explanation.
core::Result<LaunchOptions> parse_launch_args(std::span<const std::string> argv);

// Runs `work` on a thread with an 8 MiB stack and waits for it; false when such a thread
// cannot be created.
bool run_with_big_stack(const std::function<void()>& work);

// The program: start-up, the set-up step, then the loop. Returns the exit code.
int run(const LaunchOptions& options);

}  // namespace zl::app
