#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "desktop/context/task.hpp"

namespace zl::app {

class CommandContext;

using JsonValue = nlohmann::ordered_json;
// A command resolves with a JSON value or rejects with an AppError.
using CommandResult = core::Result<JsonValue>;
using CommandTask = Task<CommandResult>;

using LightHandler = std::function<CommandResult(CommandContext&)>;
using TaskHandler = std::function<CommandTask(CommandContext&)>;

enum class ArgType : std::uint8_t {
    Text,  // a string
    U64,   // whole number 0..2^64-1
    U32,   // whole number 0..2^32-1
    I64,   // whole number fitting a signed 64-bit value
    F64,   // any number
    Bool,  // true or false
    Json,  // any JSON value; the command reads its own record from it
};

struct ArgSpec {
    std::string_view key;  // camelCase, as the interface sends it
    ArgType type = ArgType::Text;
    bool optional = false;         // null and a missing key both give no value
    std::string_view record = {};  // the record a JSON value holds, where it has a name
};

struct StateSpec {
    std::string_view state;  // the state's `state_name`
    std::string_view param;  // named in the "state not managed" refusal
};

enum class RunMode : std::uint8_t { Light, Task };

struct CommandSpec {
    std::string_view name;
    RunMode mode = RunMode::Task;
    bool raw_body = false;  // takes the call's bytes and headers instead of keyed arguments
    std::array<ArgSpec, 4> arg_slots{};
    std::array<StateSpec, 2> state_slots{};

    // Arguments, then states, in the order they are extracted.
    std::span<const ArgSpec> args() const;
    std::span<const StateSpec> states() const;
    constexpr bool light() const { return mode == RunMode::Light; }
};

inline constexpr std::size_t command_count = 189;
inline constexpr std::size_t light_command_count = 34;

// Every command of the interface, grouped by concern.
std::span<const CommandSpec> command_specs();
// Exact, case-sensitive match; null for any other name. Allocates nothing.
const CommandSpec* find_command_spec(std::string_view name);

// What each concern registers its commands into (`register_lots_commands(table)` and the
// like). All registration happens at start-up, before the first call is dispatched.
class CommandTable {
  public:
    CommandTable();
    ~CommandTable();
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // The name must be in the table with the same run mode, registered once; anything else
    // is a programming error (std::logic_error).
    void add_light(std::string_view name, LightHandler handler);
    void add_task(std::string_view name, TaskHandler handler);
    // A desktop-framework function under its "plugin:part|function" key, answered at once.
    void add_framework(std::string_view key, LightHandler handler);

    struct Entry {
        const CommandSpec* spec = nullptr;  // null for a framework function
        const LightHandler* light = nullptr;
        const TaskHandler* task = nullptr;
    };
    // Null members when the name has no handler (yet).
    Entry find(std::string_view name) const;
    bool registered(std::string_view name) const {
        Entry entry = find(name);
        return entry.light || entry.task;
    }

  private:
    std::size_t slot_for(std::string_view name, RunMode mode) const;

    std::vector<LightHandler> light_;  // by position in command_specs()
    std::vector<TaskHandler> task_;
    std::map<std::string, LightHandler, std::less<>> framework_;
};

}  // namespace zl::app
