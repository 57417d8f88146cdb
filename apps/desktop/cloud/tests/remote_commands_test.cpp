// Interface commands forwarded to the program's server as remote commands.
#include <gtest/gtest.h>

#include "desktop/cloud/remote_commands.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;

// Holds a harness and a command table with the remote commands registered, so a test calls a
// command by its interface name and reads what arrived at the server.
struct Remote : ::testing::Test {
    Remote() { register_remote_commands(table, h.app()); }

    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return h.call(table, name, std::move(args));
    }
    // The latest command the server received, or null when there was none. Taking the last one
    // lets several calls share one fixture.
    nlohmann::json last_post() const {
        const auto posts = h.server.bodies("POST", "/api/v1/cloud/command");
        return posts.empty() ? nlohmann::json() : posts.back();
    }

    CloudHarness h;
    // Declared after the harness, so it is destroyed first: the handlers in it were registered
    // with h.app().
    CommandTable table{command_specs()};
};

TEST_F(Remote, EachCommandGoesUpAsItsActionWithAnObject) {
    // The order of the rows matters, as they share one fake server: hidden starts as false, the
    // second row sets it, the third reads true and the fourth clears it again. Arguments given as
    // {}, as an empty object or as nullptr all go up as an empty object.
    const struct {
        const char* command;
        JsonValue args;
        nlohmann::json sent;
        JsonValue result;  // as the fake server keeps the lots' state
    } cases[] = {
        {"lots_visibility",
         {},
         {{"name", "lots.visibility"}, {"args", nlohmann::json::object()}},
         {{"hidden", false}}},
        {"lots_hide_all",
         {{"hidden", true}},
         {{"name", "lots.hide_all"}, {"args", {{"hidden", true}}}},
         {{"hidden", true}}},
        {"lots_visibility",
         JsonValue::object(),
         {{"name", "lots.visibility"}, {"args", nlohmann::json::object()}},
         {{"hidden", true}}},
        {"lots_hide_all",
         {{"hidden", false}},
         {{"name", "lots.hide_all"}, {"args", {{"hidden", false}}}},
         {{"hidden", false}}},
        {"lots_held",
         nullptr,
         {{"name", "lots.held"}, {"args", nlohmann::json::object()}},
         JsonValue::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(call(c.command, c.args), CommandResult(c.result));
        EXPECT_EQ(last_post(), c.sent);
    }
}

TEST_F(Remote, TheServersAnswerComesBackUnchanged) {
    // A result comes back as it is, null and unread keys included. An error keeps the kind
    // "forbidden", while "banned", which has no kind of its own here, becomes Rejected; the
    // message gets a capital letter.
    const struct {
        const char* name;
        fakes::CommandScript script;
        CommandResult expected;
    } cases[] = {
        {"null result", {1, false, nullptr, std::nullopt, false}, JsonValue(nullptr)},
        {"keys the interface does not read",
         {0, false, {{"lots", {{{"lotId", 5}, {"why", "x"}}}}}, std::nullopt, false},
         JsonValue{{"lots", {{{"lotId", 5}, {"why", "x"}}}}}},
        {"forbidden kept",
         {0, false, nullptr, nlohmann::json{{"kind", "forbidden"}, {"message", "не владелец"}},
          false},
         AppError{ErrorKind::Forbidden, "Не владелец"}},
        {"another kind rejected",
         {0, false, nullptr, nlohmann::json{{"kind", "banned"}, {"message", "нет"}}, false},
         AppError{ErrorKind::Rejected, "Нет"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted under the action's name, "lots.held", but called by the command's name,
        // "lots_held".
        h.server.script_command("lots.held", c.script);
        EXPECT_EQ(call("lots_held"), c.expected);
    }
}

TEST_F(Remote, ATeamMemberIsNotStoppedHere) {
    // Unlike the secret uploads and team_invite, these commands do not check for a member here;
    // the decision is left to the server.
    h.set_session(ServerSession{"test-token", 42, true, nullptr});
    EXPECT_EQ(call("lots_hide_all", {{"hidden", true}}),
              CommandResult(JsonValue{{"hidden", true}}));
    // Read from the server's side, so the command really arrived there.
    EXPECT_TRUE(h.server.lots_hidden());
}

TEST_F(Remote, EveryRowIsATaskOfTheCommandTable) {
    for (const RemoteCommand& row : remote_commands()) {
        const CommandSpec* spec = find_command_spec(row.command);
        ASSERT_NE(spec, nullptr) << row.command;
        // A remote command waits for an HTTP answer and so must not be marked light.
        EXPECT_FALSE(spec->light()) << row.command;
        EXPECT_TRUE(table.registered(row.command));
        // The row's keys are the command's arguments.
        std::size_t keys = 0;
        // A row may leave some of its key places empty, so only the filled ones count: the bool
        // adds 1 for each of them.
        for (const auto key : row.keys) keys += !key.empty();
        EXPECT_EQ(keys, spec->args().size()) << row.command;
    }
    // A mistyped argument never reaches a handler, so nothing is sent.
    const CommandContext ctx("lots_hide_all", find_command_spec("lots_hide_all"),
                             CallBody{false, JsonValue{{"hidden", "true"}}, {}}, {}, "main",
                             h.app().states(), h.app().events());
    // The argument is the string "true" where a boolean is expected; a true result from check_row
    // means that a mismatch was found.
    EXPECT_TRUE(ctx.check_row());
    EXPECT_EQ(h.server.count("POST", "/api/v1/cloud/command"), 0u);
}

}  // namespace
}  // namespace zl::app::testing
