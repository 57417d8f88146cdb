#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/permissions.hpp"
#include "desktop/context/events_sink.hpp"
#include "desktop/context/managed_states.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app::testing {

// Both overrides ignore the event, so a handler may emit without a window being there to receive
// it.
struct NullSink : EventSink {
    void emit(std::string_view, const JsonValue&) override {}
    void emit_to(std::string_view, std::string_view, const JsonValue&) override {}
};

// Stand-ins for the states the command table names.
#define ZL_TEST_STATE(Type, Name)                            \
    struct Type {                                            \
        static constexpr std::string_view state_name = Name; \
    }
ZL_TEST_STATE(TestAutomation, "Automation");
ZL_TEST_STATE(TestDeepLink, "DeepLinkState");
ZL_TEST_STATE(TestNotices, "NoticeState");
ZL_TEST_STATE(TestSettings, "SettingsState");
ZL_TEST_STATE(TestAuth, "AuthState");
ZL_TEST_STATE(TestLots, "LotsState");
ZL_TEST_STATE(TestFinance, "FinanceState");
ZL_TEST_STATE(TestTranslate, "TranslateState");
ZL_TEST_STATE(TestAccounts, "AccountsState");
#undef ZL_TEST_STATE

inline void manage_all(ManagedStates& states) {
    states.manage(std::make_shared<TestAutomation>());
    states.manage(std::make_shared<TestDeepLink>());
    states.manage(std::make_shared<TestNotices>());
    states.manage(std::make_shared<TestSettings>());
    states.manage(std::make_shared<TestAuth>());
    states.manage(std::make_shared<TestLots>());
    states.manage(std::make_shared<TestFinance>());
    states.manage(std::make_shared<TestTranslate>());
    states.manage(std::make_shared<TestAccounts>());
}

// Reads every argument of the command's row with the typed readers and hands them back,
// a missing optional as null; a raw-body command answers with its size.
inline JsonValue echo_arguments(CommandContext& ctx) {
    // Members keep the order in which they are added, so the echo follows the row, whatever the
    // order in the body was.
    JsonValue out = JsonValue::object();
    // Works for anything that tests true when it holds a value and can be dereferenced, so it
    // takes a std::optional as well as a plain pointer.
    auto put = [&](std::string_view key, const auto& value) {
        if (value) {
            out[std::string(key)] = *value;
        } else {
            out[std::string(key)] = nullptr;
        }
    };
    // The readers throw on a bad argument, so of two bad ones the first in the row decides the
    // refusal.
    for (const auto& arg : ctx.spec()->args()) {
        const auto key = arg.key;
        switch (arg.type) {
            case ArgType::Text:
                // A required value is wrapped in an optional, which tests true even around an
                // empty text, 0 or false; passed bare, such a value would be echoed as null.
                // Calling put in both branches spares the two readers a common return type.
                arg.optional ? put(key, ctx.opt_text(key)) : put(key, std::optional(ctx.text(key)));
                break;
            case ArgType::U64:
                arg.optional ? put(key, ctx.opt_u64(key)) : put(key, std::optional(ctx.u64(key)));
                break;
            case ArgType::U32:
                arg.optional ? put(key, ctx.opt_u32(key)) : put(key, std::optional(ctx.u32(key)));
                break;
            case ArgType::I64:
                arg.optional ? put(key, ctx.opt_i64(key)) : put(key, std::optional(ctx.i64(key)));
                break;
            case ArgType::F64:
                arg.optional ? put(key, ctx.opt_f64(key)) : put(key, std::optional(ctx.f64(key)));
                break;
            case ArgType::Bool:
                arg.optional ? put(key, ctx.opt_boolean(key))
                             : put(key, std::optional(ctx.boolean(key)));
                break;
            case ArgType::Json:
                // json() hands out a reference, so its address is passed and no copy is made. The
                // pointer is never null; a JSON null behind it is echoed as null all the same.
                arg.optional ? put(key, ctx.opt_json(key)) : put(key, &ctx.json(key));
                break;
        }
    }
    if (ctx.spec()->raw_body) out["size"] = ctx.bytes().size();
    return out;
}

// Registers a handler for each row in the form the row asks for, a light one as a plain function
// and the others as coroutines.
inline void register_echo_commands(CommandTable& table) {
    for (const auto& spec : command_specs()) {
        if (spec.light()) {
            table.add_light(spec.name, [](CommandContext& ctx) -> CommandResult {
                return echo_arguments(ctx);
            });
        } else {
            table.add_task(spec.name, [](CommandContext& ctx) -> Task<CommandResult> {
                co_return echo_arguments(ctx);
            });
        }
    }
}

// Given to the dispatcher options and also sent as the origin of the harness's calls; one constant
// keeps the two equal.
inline constexpr std::string_view own_origin = "app://localhost";

// Filled in by the reply callback. The count of replies tells a call not yet answered (0) from one
// answered twice (2), which the value alone could not show.
struct Outcome {
    int replies = 0;
    bool resolved = false;
    JsonValue value;
};

// A dispatcher over a plain io_context; call() runs the call to its end.
class DispatchHarness {
  public:
    // Members are initialised in the order of their declarations, and the dispatcher is given all
    // the others, so dispatcher_ has to stay the last one declared.
    explicit DispatchHarness(bool all_states = true)
        : permissions_(build_permission_tables(command_specs())),
          dispatcher_(table, permissions_, states, sink_, io_.get_executor(),
                      DispatchOptions{{std::string(own_origin)}}) {
        if (all_states) manage_all(states);
    }

    // The outcome as soon as dispatch() returns, before any task ran.
    std::shared_ptr<Outcome> start(IpcCall call) {
        // Shared between the caller and the callback, because a task answers only after this
        // function has returned.
        auto outcome = std::make_shared<Outcome>();
        dispatcher_.dispatch(std::move(call), [outcome](bool resolved, JsonValue value) {
            ++outcome->replies;
            outcome->resolved = resolved;
            outcome->value = std::move(value);
        });
        return outcome;
    }

    void run() {
        // Once run() has used up its work the io_context counts as stopped, and a further run()
        // would return at once. Without restart() the second call on one harness would never be
        // answered.
        io_.restart();
        io_.run();
    }

    Outcome call(IpcCall call) {
        // Taken before the call is moved away, for use in the failure text below.
        const std::string name = call.command;
        auto outcome = start(std::move(call));
        run();
        EXPECT_EQ(outcome->replies, 1) << "command " << name;
        return *outcome;
    }

    Outcome call(std::string command, std::string body, std::string window = "main") {
        return call(IpcCall{std::move(command),
                            std::move(body),
                            {},
                            std::move(window),
                            {},
                            std::string(own_origin)});
    }

    Outcome call_bytes(std::string command, std::string bytes,
                       std::optional<std::string> file_type) {
        IpcCall call{std::move(command), std::move(bytes), {}, "main", {}, std::string(own_origin)};
        call.headers.push_back({"Content-Type", "application/octet-stream"});
        if (file_type) call.headers.push_back({"x-file-type", *file_type});
        // The local variable call hides the member functions of that name, hence the explicit
        // this.
        return this->call(std::move(call));
    }

    // Open to the tests, which add handlers and states directly. Being declared first, the table
    // and the states are destroyed last, after the dispatcher and after the loop with any task
    // left in it.
    CommandTable table{command_specs()};
    ManagedStates states;

  private:
    boost::asio::io_context io_;
    NullSink sink_;
    PermissionTables permissions_;
    Dispatcher dispatcher_;
};

}  // namespace zl::app::testing
