#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_shape.hpp"
#include "core/result.hpp"
#include "desktop/context/managed_states.hpp"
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
    bool optional = false;    // null and a missing key both give no value
    std::string_view record;  // the record a JSON value holds, where it has a name
    // A free text the program hands on is bounded by what a person could type or paste
    // for it, counted in characters; 0 leaves it unbounded.
    std::size_t max_chars = 0;
    std::string_view too_long;  // the refusal's words before ": не больше N символов"

    constexpr ArgSpec at_most(std::size_t chars, std::string_view refusal) const {
        ArgSpec bounded = *this;
        bounded.max_chars = chars;
        bounded.too_long = refusal;
        return bounded;
    }
};

struct StateSpec {
    std::string_view state;  // the state's `state_name`
    std::string_view param;  // named in the "state not managed" refusal
};

enum class RunMode : std::uint8_t { Light, Task };

// The place a writing call holds among the calls under way, for a command that names it
// itself; none when the call may run beside itself.
using OnceKeyFn = std::optional<std::string> (*)(const CommandContext&);

// The shape of a command's answer, for the check of the interface's types against it.
using AnswerShapeFn = JsonValue (*)();

struct CommandSpec {
    std::string_view name;
    RunMode mode = RunMode::Task;
    bool raw_body = false;  // takes the call's bytes and headers instead of keyed arguments
    std::array<ArgSpec, 4> arg_slots{};
    std::array<StateSpec, 2> state_slots{};
    // Creates, spends or delivers, and would do it again if asked twice: a second call with
    // the same arguments while the first is under way is refused.
    bool writes = false;
    OnceKeyFn once_key = nullptr;  // for a writing command keyed on more than its arguments
    AnswerShapeFn answer_shape = nullptr;

    // Arguments, then states, in the order they are extracted.
    std::span<const ArgSpec> args() const;
    std::span<const StateSpec> states() const;
    constexpr bool light() const { return mode == RunMode::Light; }
};

// What a folder writes to declare its commands, beside their handlers:
//   inline constexpr auto lots_save =
//       decl::task<LotsSaveAnswer>("lots_save",
//       {decl::json("values")}).needs<LotsState>().writing();
// and hands the table its list of them (`decl::folder(lots_save, ...)`).
namespace decl {

constexpr ArgSpec text(std::string_view key) {
    return {key, ArgType::Text};
}
constexpr ArgSpec opt_text(std::string_view key) {
    return {key, ArgType::Text, true};
}
// An order's id as the marketplace and the server name it.
constexpr ArgSpec order_id() {
    return text("orderId").at_most(64, "Номер заказа слишком длинный");
}
constexpr ArgSpec u64(std::string_view key) {
    return {key, ArgType::U64};
}
constexpr ArgSpec opt_u64(std::string_view key) {
    return {key, ArgType::U64, true};
}
constexpr ArgSpec u32(std::string_view key) {
    return {key, ArgType::U32};
}
constexpr ArgSpec opt_i64(std::string_view key) {
    return {key, ArgType::I64, true};
}
constexpr ArgSpec f64(std::string_view key) {
    return {key, ArgType::F64};
}
constexpr ArgSpec boolean(std::string_view key) {
    return {key, ArgType::Bool};
}
constexpr ArgSpec opt_boolean(std::string_view key) {
    return {key, ArgType::Bool, true};
}
constexpr ArgSpec json(std::string_view key, std::string_view record = {}) {
    return {key, ArgType::Json, false, record};
}
constexpr ArgSpec opt_json(std::string_view key) {
    return {key, ArgType::Json, true};
}

template <class Answer>
JsonValue answer_shape() {
    return core::json_shape<Answer>();
}

// One command: its table row and, as a type, what it answers with (a record written in
// its members' order; void answers null; JsonValue passes the server's answer on).
template <class Answer>
struct Command {
    using answer_type = Answer;
    CommandSpec spec;

    // The managed state the command takes, named `param` in the "state not managed" refusal.
    template <ManagedState S>
    constexpr Command needs(std::string_view param = "state") const {
        Command next = *this;
        std::size_t slot = 0;
        while (!next.spec.state_slots[slot].state.empty()) ++slot;
        next.spec.state_slots[slot] = {S::state_name, param};
        return next;
    }
    constexpr Command writing() const {
        Command next = *this;
        next.spec.writes = true;
        return next;
    }
    // Writing for the calls `key` names a place for (the server's actions passed on by name).
    constexpr Command writing_by(OnceKeyFn key) const {
        Command next = *this;
        next.spec.once_key = key;
        return next;
    }
};

template <class Answer>
constexpr Command<Answer> make(std::string_view name, RunMode mode,
                               std::initializer_list<ArgSpec> args) {
    Command<Answer> command{CommandSpec{name, mode}};
    std::size_t slot = 0;
    for (const ArgSpec& arg : args) command.spec.arg_slots[slot++] = arg;
    command.spec.answer_shape = &answer_shape<Answer>;
    return command;
}

// Runs at once, on the thread that delivered the call.
template <class Answer = JsonValue>
constexpr Command<Answer> light(std::string_view name, std::initializer_list<ArgSpec> args = {}) {
    return make<Answer>(name, RunMode::Light, args);
}

// Runs as a task of the runtime.
template <class Answer = JsonValue>
constexpr Command<Answer> task(std::string_view name, std::initializer_list<ArgSpec> args = {}) {
    return make<Answer>(name, RunMode::Task, args);
}

// A task that takes the call's bytes and headers instead of keyed arguments.
template <class Answer = JsonValue>
constexpr Command<Answer> raw_task(std::string_view name) {
    Command<Answer> command = make<Answer>(name, RunMode::Task, {});
    command.spec.raw_body = true;
    return command;
}

// A folder's commands, as it hands them to start-up.
template <class... Answers>
constexpr std::array<CommandSpec, sizeof...(Answers)> folder(const Command<Answers>&... commands) {
    return {commands.spec...};
}

}  // namespace decl

// The value a command's answer sends.
template <class Answer>
CommandResult answer_value(core::Result<Answer> result) {
    if (!result.ok()) return std::move(result).error();
    if constexpr (std::is_void_v<Answer>) {
        return JsonValue(nullptr);
    } else {
        return core::record_to_ordered(std::move(result).value());
    }
}

// Every command of the interface, as start-up assembles it from the folders' declarations,
// and what each folder registers its handlers into (`register_lots_commands(table)` and the
// like). All registration happens at start-up, before the first call is dispatched.
class CommandTable {
  public:
    explicit CommandTable(std::span<const CommandSpec> specs);
    ~CommandTable();
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    std::span<const CommandSpec> specs() const { return specs_; }
    // Exact, case-sensitive match; null for any other name. Allocates nothing.
    const CommandSpec* find_spec(std::string_view name) const;

    // The handler of a declared command: `(CommandContext&)` giving the declared answer,
    // at once for a light command, as a Task<core::Result<Answer>> for a task.
    template <class Answer, class Handler>
    void add(const decl::Command<Answer>& command, Handler handler);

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

    std::span<const CommandSpec> specs_;
    std::vector<std::uint16_t> by_name_;  // positions in specs_, shorter names first
    std::vector<LightHandler> light_;     // by position in specs_
    std::vector<TaskHandler> task_;
    std::map<std::string, LightHandler, std::less<>> framework_;
};

template <class Answer, class Handler>
void CommandTable::add(const decl::Command<Answer>& command, Handler handler) {
    using Returned = std::invoke_result_t<Handler&, CommandContext&>;
    constexpr bool runs_as_task =
        !std::is_same_v<Returned, core::Result<Answer>> && !std::is_same_v<Returned, CommandResult>;
    if constexpr (std::is_same_v<Answer, JsonValue>) {
        if constexpr (runs_as_task) {
            add_task(command.spec.name, TaskHandler(std::move(handler)));
        } else {
            add_light(command.spec.name, LightHandler(std::move(handler)));
        }
    } else if constexpr (runs_as_task) {
        static_assert(std::is_same_v<Returned, Task<core::Result<Answer>>>,
                      "a task's handler gives Task<core::Result<Answer>>");
        add_task(command.spec.name,
                 [handler = std::move(handler)](CommandContext& ctx) -> CommandTask {
                     co_return answer_value(co_await handler(ctx));
                 });
    } else {
        add_light(command.spec.name,
                  [handler = std::move(handler)](CommandContext& ctx) -> CommandResult {
                      return answer_value(handler(ctx));
                  });
    }
}

}  // namespace zl::app
