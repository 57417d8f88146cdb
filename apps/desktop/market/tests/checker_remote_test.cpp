// The checker's commands that the program's server carries out: the action sent, the owner
// check of a purchase, the dispatcher's reading of `findId` and the answer passed through.
#include <gtest/gtest.h>

#include "desktop/cloud/remote_commands.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;

// Runs the checker's remote commands through the program's command table against a fake server. A
// call enters through `call`, reaches the handlers that the constructor registered, and the body
// that arrives at the server is read back with `posts`, so a test can compare the answer with what
// was sent. The session and the server's request log live in `h` and last for the whole test, so a
// later look at `posts` still sees the bodies of earlier calls.
struct CheckerRemote : ::testing::Test {
    // Both `h` and `table` are built before this body runs, so the handlers go into a finished
    // table.
    CheckerRemote() { register_remote_commands(table, h.app()); }

    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return h.call(table, name, std::move(args));
    }
    std::vector<nlohmann::json> posts() const {
        return h.server.bodies("POST", "/api/v1/cloud/command");
    }
    // With this session a purchase is refused as Forbidden, while status and clear still reach the
    // server.
    void sign_in_member() { h.set_session(ServerSession{"test-token", 42, true, nullptr}); }

    CloudHarness h;
    CommandTable table{command_specs()};
};

TEST_F(CheckerRemote, EachCommandGoesUpAsItsAction) {
    // Keys in the order the server's JSON gives them back.
    const JsonValue status =
        JsonValue::parse(R"({"finds":[{"id":7,"price":10.5}],"running":true})");
    h.server.script_command("checker.status", {1, false, status, std::nullopt, false});
    h.server.script_command("checker.clear",
                            {0, false, {{"finds", JsonValue::array()}}, std::nullopt, false});
    // The two rows with `{}` as their arguments must still send an empty object under `args`.
    const struct {
        const char* command;
        JsonValue args;
        nlohmann::json sent;
        JsonValue answer;
    } cases[] = {
        {"checker_status",
         {},
         {{"name", "checker.status"}, {"args", nlohmann::json::object()}},
         status},
        {"checker_clear",
         {},
         {{"name", "checker.clear"}, {"args", nlohmann::json::object()}},
         {{"finds", JsonValue::array()}}},
        // Without a result the finished command answers null.
        {"checker_buy",
         {{"findId", 0}},
         {{"name", "checker.buy"}, {"args", {{"findId", 0}}}},
         nullptr},
        {"checker_buy",
         {{"findId", 9007199254740993ull}},
         {{"name", "checker.buy"}, {"args", {{"findId", 9007199254740993ull}}}},
         nullptr},
    };
    // The log grows from row to row, so `back()` is the body of the current one. The assertion
    // before it ends the test when nothing was sent, because `back()` on an empty vector is
    // undefined.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(call(c.command, c.args), CommandResult(c.answer));
        ASSERT_FALSE(posts().empty());
        EXPECT_EQ(posts().back(), c.sent);
    }
    // The big id arrived as an integer, not rounded through a double.
    EXPECT_EQ(posts().back()["args"]["findId"].get<std::uint64_t>(), 9007199254740993ull);
    // Reading the id as `std::uint64_t` would also convert a float, so the stored type is checked
    // too. The id is 2^53 + 1, which a double would turn into 9007199254740992. Both checks need
    // the big id to stay in the table's last row.
    EXPECT_TRUE(posts().back()["args"]["findId"].is_number_unsigned());
}

TEST_F(CheckerRemote, OnlyAPurchaseNeedsTheOwner) {
    sign_in_member();
    EXPECT_EQ(call("checker_buy", {{"findId", 5}}),
              CommandResult(AppError{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}));
    EXPECT_TRUE(posts().empty());
    for (const char* command : {"checker_status", "checker_clear"}) {
        EXPECT_TRUE(call(command).ok()) << command;
    }
    // Three calls but two bodies: the refused purchase stopped before the server link.
    EXPECT_EQ(posts().size(), 2u);

    // Nobody signed in: the owner check passes and the server link decides, as for status.
    h.set_session(std::nullopt);
    const CommandResult bought = call("checker_buy", {{"findId", 5}});
    ASSERT_FALSE(bought.ok());
    EXPECT_NE(bought.error().kind, ErrorKind::Forbidden);
    // Comparing with the status error, instead of a fixed text, ties the purchase to the same path
    // through the link.
    EXPECT_EQ(bought, call("checker_status"));
}

TEST_F(CheckerRemote, TheServersErrorsComeBackAsTheLinkMakesThem) {
    const struct {
        const char* name;
        fakes::CommandScript script;
        CommandResult expected;
    } cases[] = {
        {"a kept kind",
         {0, false, nullptr, nlohmann::json{{"kind", "offline"}, {"message", "нет"}}, false},
         AppError{ErrorKind::Offline, "Нет"}},
        {"another kind is rejected",
         {2, false, nullptr, nlohmann::json{{"kind", "banned"}, {"message", "лимит покупок"}},
          false},
         AppError{ErrorKind::Rejected, "Лимит покупок"}},
        {"no message",
         {0, false, nullptr, nlohmann::json{{"kind", "weird"}}, false},
         AppError{ErrorKind::Rejected, "Команда не выполнена"}},
    };
    // The kind `offline` is kept, while `banned` and `weird` both turn into Rejected. The first
    // letter of the message is raised, so "нет" comes back as "Нет", and a reply with no message
    // gets the fallback text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.server.script_command("checker.buy", c.script);
        EXPECT_EQ(call("checker_buy", {{"findId", 1}}), c.expected);
    }
}

TEST_F(CheckerRemote, AMistypedFindIdIsRefusedBeforeTheOwnerCheck) {
    sign_in_member();
    // A whole number written as 5.0 is refused like the text, the negative number and null. The
    // context is built by hand so that the text from `check_row` can be read without running the
    // command.
    for (const JsonValue& find_id :
         {JsonValue("5"), JsonValue(-1), JsonValue(5.0), JsonValue(nullptr)}) {
        const CommandContext ctx("checker_buy", find_command_spec("checker_buy"),
                                 CallBody{false, JsonValue{{"findId", find_id}}, {}}, {}, "main",
                                 h.app().states(), h.app().events());
        const auto refusal = ctx.check_row();
        ASSERT_TRUE(refusal) << find_id.dump();
        EXPECT_TRUE(refusal->starts_with("invalid args `findId` for command `checker_buy`: "))
            << *refusal;
    }
    EXPECT_TRUE(posts().empty());
}

}  // namespace
}  // namespace zl::app::testing
