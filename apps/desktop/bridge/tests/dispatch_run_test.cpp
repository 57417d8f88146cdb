/*
 * Checks how calls run and end: which refusal or error object comes back, when light commands and
 * tasks answer, and which calls may overlap. Where a test needs a handler it registers a small
 * one, starts one or more calls through the harness and then lets the loop run on a single thread,
 * so the order of steps is predictable. The tests on repeated calls depend on handlers that pause,
 * since a call must still be under way when its twin arrives. One test uses a thread pool instead,
 * to send a call from inside the answer to another.
 */
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/bridge/tests/dispatch_fixture.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app {
namespace {

using testing::DispatchHarness;

// Posts to the coroutine's own executor and waits for that post, so the rest of the coroutine runs
// in a later turn of the loop and other work that is ready goes first.
Task<void> yield_once() {
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
}

// A task that counts its runs and stays under way for two turns of the loop.
void add_counted_task(CommandTable& table, const char* command, int& runs) {
    // The counter is held by reference and has to outlive the run of the loop. It goes up before
    // the first pause, so it counts the calls that started, finished or not.
    table.add_task(command, [&runs](CommandContext&) -> CommandTask {
        ++runs;
        co_await yield_once();
        co_await yield_once();
        co_return JsonValue("done");
    });
}

// These names have rows but no handler, since nothing is registered here. They get past the
// permission check and fail at the lookup; a made-up name, as in the next test, is already stopped
// by the ACL.
TEST(DispatchRunTest, UnregisteredCommandIsNotFound) {
    DispatchHarness harness;
    for (const char* name : {"lots_raise", "app_ready", "lots_upload_image"}) {
        auto outcome = harness.call(name, "{}");
        EXPECT_FALSE(outcome.resolved);
        EXPECT_EQ(outcome.value, std::string("Command ") + name + " not found");
    }
}

// A made-up name comes back cut to 64 characters: at 64 whole, from 65 on with "…".
TEST(DispatchRunTest, RefusalsQuoteAtMost64CharactersOfTheName) {
    DispatchHarness harness;
    // At 64 the name is shown whole; at 65 the reply holds 64 letters and the ellipsis, and 16000
    // letters give just the same text. The letter y takes one byte, so substr cuts at characters
    // here.
    for (const std::size_t length : {63u, 64u, 65u, 16000u}) {
        const std::string name(length, 'y');
        const std::string shown = length <= 64 ? name : name.substr(0, 64) + "…";
        auto outcome = harness.call(name, "{}");
        EXPECT_FALSE(outcome.resolved);
        EXPECT_EQ(outcome.value, "Command " + shown + " not allowed by ACL") << length;
        // Called directly, because the permission check stops a made-up name before the dispatcher
        // could answer with this text.
        EXPECT_EQ(not_found_text(name), "Command " + shown + " not found") << length;
    }
}

// A failure that a handler returns, rather than throws, becomes an object with kind and message,
// for a task after a pause as well as for a light command. The message is given a capital first
// letter on the way, and an empty message stays empty.
TEST(DispatchRunTest, CommandFailureIsTheErrorObject) {
    DispatchHarness harness;
    harness.table.add_task("lots_raise", [](CommandContext&) -> CommandTask {
        co_await yield_once();
        co_return core::make_app_error(core::ErrorKind::Unauthorized, "сессия не найдена");
    });
    harness.table.add_light("tray_hide", [](CommandContext&) -> CommandResult {
        return core::make_app_error(core::ErrorKind::Banned, "");
    });
    auto outcome = harness.call("lots_raise", R"({"gameId":1,"nodeIds":[2]})");
    EXPECT_FALSE(outcome.resolved);
    EXPECT_EQ(outcome.value.dump(), R"({"kind":"unauthorized","message":"Сессия не найдена"})");
    outcome = harness.call("tray_hide", "{}");
    EXPECT_FALSE(outcome.resolved);
    EXPECT_EQ(outcome.value.dump(), R"({"kind":"banned","message":""})");
}

// Four ways for an exception to leave a handler: after a pause, before any pause, from a light
// command, and out of the JSON parser. In each case the caller still gets an answer, of kind
// internal.
TEST(DispatchRunTest, ExceptionsBecomeInternalErrors) {
    DispatchHarness harness;
    harness.table.add_task("net_ping", [](CommandContext&) -> CommandTask {
        co_await yield_once();
        throw std::runtime_error("boom after a pause");
    });
    harness.table.add_task("updates_check", [](CommandContext&) -> CommandTask {
        // Throws without ever suspending.
        throw std::runtime_error("early");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would be
        // thrown by a plain function call and not from inside a task.
        co_return JsonValue();
    });
    // An int carries no message of its own, so the reply has to fall back on a general text.
    harness.table.add_light("tray_quit", [](CommandContext&) -> CommandResult { throw 42; });
    harness.table.add_task("lots_save", [](CommandContext&) -> CommandTask {
        // The parser's own text would quote the password.
        co_return JsonValue::parse(R"({"password":"hunter2)");
    });

    auto outcome = harness.call("net_ping", "{}");
    EXPECT_FALSE(outcome.resolved);
    EXPECT_EQ(outcome.value.dump(), R"({"kind":"internal","message":"Boom after a pause"})");
    outcome = harness.call("updates_check", "{}");
    EXPECT_EQ(outcome.value.dump(), R"({"kind":"internal","message":"Early"})");
    outcome = harness.call("tray_quit", "{}");
    EXPECT_EQ(outcome.value.dump(), R"({"kind":"internal","message":"Внутренняя ошибка"})");
    outcome = harness.call("lots_save", R"({"values":{}})");
    EXPECT_FALSE(outcome.resolved);
    // Just the kind and the absence of the password are checked, which leaves the wording of the
    // message open.
    EXPECT_EQ(outcome.value["kind"], "internal");
    EXPECT_EQ(outcome.value.dump().find("hunter2"), std::string::npos);
}

// A refusal raised inside a handler reaches the caller as bare text, like one for a bad body, and
// not as an object with a kind. The two calls take different paths: an array fails the handler's
// own check, while an object passes it and then fails on the missing key.
TEST(DispatchRunTest, ReaderRefusalInsideAHandlerIsABareString) {
    DispatchHarness harness;
    harness.table.add_task("lots_save", [](CommandContext& ctx) -> CommandTask {
        const JsonValue& values = ctx.json("values");
        // refuse_arg does not return: if it did, the next line would answer with the refusal about
        // undeclared instead of the one expected for the array.
        if (!values.is_object()) ctx.refuse_arg("values", "invalid type: sequence, expected a map");
        co_return JsonValue(ctx.text("undeclared"));
    });
    auto outcome = harness.call("lots_save", R"({"values":[]})");
    EXPECT_EQ(outcome.value,
              "invalid args `values` for command `lots_save`: invalid type: sequence, expected a "
              "map");
    outcome = harness.call("lots_save", R"({"values":{}})");
    EXPECT_EQ(outcome.value,
              "invalid args `undeclared` for command `lots_save`: command lots_save missing "
              "required key undeclared");
}

// start() does not turn the loop, so a reply seen right after it must have been given inside
// dispatch(). The light command has its one reply by then, while the task has none until run().
TEST(DispatchRunTest, LightAnswersInsideDispatchTasksLater) {
    DispatchHarness harness;
    testing::register_echo_commands(harness.table);
    auto light = harness.start(
        {"tray_open", R"({"page":"home"})", {}, "tray", {}, std::string(testing::own_origin)});
    EXPECT_EQ(light->replies, 1);
    EXPECT_TRUE(light->resolved);

    auto task =
        harness.start({"open_zuvelo", "{}", {}, "main", {}, std::string(testing::own_origin)});
    EXPECT_EQ(task->replies, 0);
    harness.run();
    EXPECT_EQ(task->replies, 1);
    EXPECT_EQ(task->value.dump(), R"({"path":null})");
}

TEST(DispatchRunTest, CallsOfOneTaskRunSideBySide) {
    DispatchHarness harness;
    std::vector<std::string> trace;
    // The trace is reached through the lambda object and not through the coroutine's own frame, so
    // the registered handler has to last until its tasks have ended. The harness holds the table
    // and meets that.
    harness.table.add_task("rent_code", [&trace](CommandContext& ctx) -> CommandTask {
        const std::string id = ctx.text("orderId");
        trace.push_back("start " + id);
        co_await yield_once();
        co_await yield_once();
        trace.push_back("end " + id);
        co_return JsonValue(id);
    });
    auto a = harness.start(
        {"rent_code", R"({"orderId":"a"})", {}, "main", {}, std::string(testing::own_origin)});
    auto b = harness.start(
        {"rent_code", R"({"orderId":"b"})", {}, "main", {}, std::string(testing::own_origin)});
    harness.run();
    // Both calls start before either ends, as each pause lets the other one go on. Run one after
    // the other, they would leave start a, end a, start b, end b.
    EXPECT_EQ(trace, (std::vector<std::string>{"start a", "start b", "end a", "end b"}));
    EXPECT_EQ(a->value, "a");
    EXPECT_EQ(b->value, "b");
    EXPECT_EQ(a->replies + b->replies, 2);
}

// A command that creates, spends or delivers runs once for one set of arguments at a
// time: the same call again while it is under way is refused, not done twice.
TEST(DispatchRunTest, TheSameWritingCallTwiceAtOnceRunsOnce) {
    struct Case {
        const char* command;
        const char* first;
        const char* second;
        bool second_refused;
    };
    const Case cases[] = {
        {"rent_extend", R"({"orderId":"a","hours":2})", R"({"orderId":"a","hours":2})", true},
        {"lots_save", R"({"values":[["offer_id","0"]]})", R"({"values":[["offer_id","0"]]})", true},
        {"checker_buy", R"({"findId":7})", R"({"findId":7})", true},
        // Other arguments are another request.
        {"rent_extend", R"({"orderId":"a","hours":2})", R"({"orderId":"b","hours":2})", false},
        // A read may run side by side with itself.
        {"rent_code", R"({"orderId":"a"})", R"({"orderId":"a"})", false},
    };
    // A harness and a counter for each case, so that a call of one case cannot block or count for
    // another.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.second);
        DispatchHarness harness;
        int runs = 0;
        add_counted_task(harness.table, c.command, runs);
        const auto call = [&](const char* body) {
            return harness.start(
                {c.command, body, {}, "main", {}, std::string(testing::own_origin)});
        };
        // Both calls are handed over before the loop turns, so the first cannot have finished when
        // the second comes in.
        auto a = call(c.first);
        auto b = call(c.second);
        harness.run();
        EXPECT_EQ(a->value, "done");
        EXPECT_EQ(runs, c.second_refused ? 1 : 2);
        if (c.second_refused) {
            EXPECT_FALSE(b->resolved);
            // The kind is enough here; the full text of the refusal is compared in the test of all
            // writing commands.
            EXPECT_EQ(b->value["kind"], "conflict") << b->value.dump();
        } else {
            EXPECT_EQ(b->value, "done");
        }
        // Once the first has answered, the same call goes again.
        EXPECT_EQ(harness.call(c.command, c.first).value, "done");
    }
}

// A call of `command` with a plain value for each argument of its row.
JsonValue plain_arguments(std::string_view command) {
    JsonValue args = JsonValue::object();
    // The command must have a row, because the result is dereferenced at once.
    for (const auto& arg : find_command_spec(command)->args()) {
        // Indexing creates the member as null and the switch fills it through the reference.
        // Optional arguments get a value too, so the calls compared later carry the full set.
        JsonValue& value = args[std::string(arg.key)];
        switch (arg.type) {
            case ArgType::Text:
                value = "a";
                break;
            case ArgType::Bool:
                value = true;
                break;
            case ArgType::Json:
                value = JsonValue::object();
                break;
            // The numeric types end up here; 1 is valid for u32, u64, i64 and f64 alike.
            default:
                value = 1;
        }
    }
    return args;
}

// Every command that creates, spends or delivers, called twice at once with the same
// arguments, runs once; a member the command does not read makes no other call.
TEST(DispatchRunTest, EveryWritingCommandRunsOncePerArguments) {
    // Builds the body of a gifts_call: the action goes into name and its own arguments are nested
    // in args. The command is the same for all actions, so it is the action that decides whether a
    // repeat is refused: gifts.retry runs once, gifts.status as often as it is sent.
    const auto gifts = [](const char* action, JsonValue args) {
        return JsonValue{{"name", action}, {"args", std::move(args)}};
    };
    const struct {
        const char* command;
        JsonValue args;  // null: a plain value for each argument
        // If true, one of the three calls made below runs and two are refused; if false, all three
        // run.
        bool once;
    } cases[] = {
        // the marketplace
        {"lots_save", nullptr, true},
        {"lots_delete", nullptr, true},
        {"lots_raise", nullptr, true},
        {"resale_mark", nullptr, true},
        {"account_currency", nullptr, true},
        {"finance_export", nullptr, true},
        // the program's server
        {"team_invite", nullptr, true},
        {"team_remove", nullptr, true},
        {"team_cancel", nullptr, true},
        {"bot_link", nullptr, true},
        {"bot_unlink", nullptr, true},
        {"sheet_connect", nullptr, true},
        {"sheet_sync", nullptr, true},
        {"sheet_forget", nullptr, true},
        {"updates_install", nullptr, true},
        {"ban_report", nullptr, true},
        {"ban_report", JsonValue::object(), true},
        // forwarded to the server's automations
        {"lots_hide_all", nullptr, true},
        {"rent_session", nullptr, true},
        {"rent_extend", nullptr, true},
        {"rent_terminate", nullptr, true},
        {"rent_resend", nullptr, true},
        {"rent_retry", nullptr, true},
        {"smm_retry", nullptr, true},
        {"smm_stop", nullptr, true},
        {"smm_attach", nullptr, true},
        {"smm_resolve", nullptr, true},
        {"smm_refund", nullptr, true},
        {"checker_buy", nullptr, true},
        {"checker_clear", nullptr, true},
        {"topup_resolve", nullptr, true},
        {"topup_resend", nullptr, true},
        {"topup_refund", nullptr, true},
        {"topup_retry", nullptr, true},
        {"topup_test", nullptr, true},
        {"fox_resend", nullptr, true},
        {"fox_refund", nullptr, true},
        {"fox_retry", nullptr, true},
        {"fox_test", nullptr, true},
        {"trade_retry", nullptr, true},
        {"trade_cancel", nullptr, true},
        {"trade_resolve", nullptr, true},
        {"telegram_resolve", nullptr, true},
        {"telegram_retry", nullptr, true},
        {"telegram_test", nullptr, true},
        {"gifts_call", gifts("gifts.retry", {{"orderId", "a"}}), true},
        {"gifts_call", gifts("gifts.resolve", {{"orderId", "a"}, {"delivered", true}}), true},
        {"gifts_call",
         gifts("gifts.test", {{"giftId", "1"}, {"gift", "g"}, {"stars", 15}, {"username", "u"}}),
         true},
        // Reads and sign-in steps may run beside themselves.
        {"gifts_call", gifts("gifts.status", JsonValue::object()), false},
        {"gifts_call", gifts("gifts.catalog", {{"fresh", true}}), false},
        {"rent_code", nullptr, false},
        {"rent_session_status", nullptr, false},
        {"team_list", nullptr, false},
    };
    for (const auto& c : cases) {
        // An empty object is not null: the second ban_report row is sent with no arguments at all,
        // while the first has them filled in.
        const JsonValue args = c.args.is_null() ? plain_arguments(c.command) : c.args;
        // The same call again, with a member nobody reads added at the top and, for a gifts
        // action, inside its arguments.
        JsonValue again = args;
        again["z"] = 1;
        // For gifts.retry the nested arguments become {"orderId":"a","z":1} and z stands at the
        // top as well, and the call must still be taken for the same one. Comparing the raw bodies
        // would let it through as a new request.
        if (again.contains("args")) again["args"]["z"] = 1;
        SCOPED_TRACE(std::string(c.command) + " " + args.dump());
        DispatchHarness harness;
        int runs = 0;
        add_counted_task(harness.table, c.command, runs);
        const auto call = [&](const JsonValue& body) {
            return harness.start(
                {c.command, body.dump(), {}, "main", {}, std::string(testing::own_origin)});
        };
        // All three are started before the loop runs, so the first is still under way for the
        // other two.
        auto first = call(args);
        auto second = call(args);
        auto third = call(again);
        harness.run();
        EXPECT_EQ(first->value, "done");
        EXPECT_EQ(runs, c.once ? 1 : 3);
        // The exact repeat and the one with the added member must fare alike: both refused for a
        // writing command, both run for a read.
        for (const auto& refused : {second, third}) {
            if (c.once) {
                EXPECT_EQ(refused->value.dump(),
                          JsonValue({{"kind", "conflict"},
                                     {"message",
                                      "Это уже выполняется: дождитесь ответа на "
                                      "первый запрос"}})
                              .dump());
            } else {
                EXPECT_EQ(refused->value, "done");
            }
        }
    }
}

// The answer ends the call: the same call sent the moment its answer arrives is a new
// press, not the first one still under way.
TEST(DispatchRunTest, TheSameCallRightAfterItsAnswerGoes) {
    // Two threads are needed: the answer to the first call blocks one of them while it waits, and
    // the second call's task has to run on the other. With a single thread the wait could only
    // time out.
    boost::asio::thread_pool pool(2);
    CommandTable table{command_specs()};
    ManagedStates states;
    testing::manage_all(states);
    testing::NullSink sink;
    const PermissionTables permissions = build_permission_tables(command_specs());
    // Put together by hand, because the harness ties its dispatcher to a loop that one thread
    // runs.
    const Dispatcher dispatcher(table, permissions, states, sink, pool.get_executor(),
                                DispatchOptions{{std::string(testing::own_origin)}});
    table.add_task("rent_extend", [](CommandContext&) -> CommandTask {
        co_await yield_once();
        co_return JsonValue("done");
    });
    const IpcCall call{"rent_extend",
                       R"({"orderId":"a","hours":2})",
                       {},
                       "main",
                       {},
                       std::string(testing::own_origin)};
    // Brings the result of the second call to the test thread, or a text saying that none came.
    std::promise<JsonValue> second;
    auto second_answer = second.get_future();
    dispatcher.dispatch(call, [&](bool, JsonValue first) {
        // Still inside the first answer: the page has it and presses again.
        auto again = std::make_shared<std::promise<JsonValue>>();
        // The promise is shared with the inner callback, so it still exists if the wait below
        // gives up and this callback returns before the answer arrives.
        auto answer = again->get_future();
        dispatcher.dispatch(call, [again](bool, JsonValue value) { again->set_value(value); });
        // Shorter than the 30 seconds of the outer wait, so a missing second answer is reported as
        // such and not as a first call that was never answered.
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            second.set_value("no answer to the second call within 20 s");
            return;
        }
        EXPECT_EQ(first, "done");
        second.set_value(answer.get());
    });
    ASSERT_EQ(second_answer.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the first call was never answered";
    // If the first call still counted as under way while its answer was being delivered, a
    // conflict object would stand here instead.
    EXPECT_EQ(second_answer.get(), JsonValue("done"));
    // Waits until the pool has finished its work, since the callbacks refer to local variables of
    // this test.
    pool.join();
}

TEST(DispatchRunTest, HandlerSeesWindowAndStates) {
    DispatchHarness harness;
    harness.table.add_light("notices_list", [](CommandContext& ctx) -> CommandResult {
        auto& notices = ctx.state<testing::TestNotices>();
        (void)notices;
        return JsonValue(ctx.window());
    });
    auto outcome = harness.call("notices_list", "{}", "tray");
    EXPECT_EQ(outcome.value, "tray");
}

}  // namespace
}  // namespace zl::app
