/*
 * Tests how a command is run on the server: one POST starts it, then GET polls of the same path
 * follow until there is a result, an error or a timeout. Each test scripts the fake server inside
 * a fresh CloudHarness and runs the coroutine on the virtual clock, so the pauses cost no real
 * time. The last test covers forward, which puts the owner check in front of that path.
 */
#include <gtest/gtest.h>

#include "desktop/cloud/server_road.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;

struct CommandCase {
    const char* name;
    // In the order the cases fill it: polls before the answer, whether it never finishes, the
    // result, the error object, and whether the reply lacks an id.
    fakes::CommandScript script;
    int dropped_polls;
    core::Result<JsonValue> expected;
    std::size_t polls;  // GET requests the fake saw
};

const std::string slow_text = "Сервер долго выполняет команду, результат появится в журнале";

// Dropped polls count as requests but do not advance the script: 4 dropped plus the 2 scripted
// make 6. A fifth drop in a row ends the command with the network error after 5 polls. An unknown
// error kind becomes Rejected, and a message from the server gets a capital first letter.
TEST(CloudCommand, FollowsTheServerToItsAnswer) {
    const JsonValue result = {{"hidden", 3}};
    const CommandCase cases[] = {
        {"done at once", {0, false, result, std::nullopt, false}, 0, result, 0},
        {"done after three polls", {3, false, result, std::nullopt, false}, 0, result, 3},
        {"done without result", {1, false, nullptr, std::nullopt, false}, 0, JsonValue(nullptr), 1},
        {"error kind kept",
         {1, false, nullptr, JsonValue{{"kind", "offline"}, {"message", "сервер не в сети"}},
          false},
         0,
         AppError{ErrorKind::Offline, "Сервер не в сети"},
         1},
        {"error kind mapped",
         {0, false, nullptr, JsonValue{{"kind", "banned"}, {"message", "нет"}}, false},
         0,
         AppError{ErrorKind::Rejected, "Нет"},
         0},
        {"error without message",
         {0, false, nullptr, JsonValue{{"kind", 7}}, false},
         0,
         AppError{ErrorKind::Rejected, "Команда не выполнена"},
         0},
        {"missing id",
         {2, false, nullptr, std::nullopt, true},
         0,
         AppError{ErrorKind::Rejected, "Сервер ответил непонятно"},
         0},
        {"never finishes",
         {0, true, nullptr, std::nullopt, false},
         0,
         AppError{ErrorKind::Timeout, slow_text},
         8},
        {"poll network failures retried", {2, false, result, std::nullopt, false}, 4, result, 6},
        {"poll retries exhausted",
         {2, false, result, std::nullopt, false},
         5,
         AppError{ErrorKind::Network, "Сервер доступа не отвечает"},
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHarness h;
        h.server.script_command("lots.recheck", c.script);
        h.server.drop_polls(c.dropped_polls);
        auto answer = h.run(cloud_command(h.app(), "lots.recheck", JsonValue{{"nodeId", 5}}));
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(h.server.count("GET", "/api/v1/cloud/command"), c.polls);
        // However many polls fail, the command itself is posted exactly once.
        const auto posts = h.server.bodies("POST", "/api/v1/cloud/command");
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0], (nlohmann::json{{"name", "lots.recheck"}, {"args", {{"nodeId", 5}}}}));
    }
}

TEST(CloudCommand, RetriesAPollOnlyAfterThePause) {
    CloudHarness h;
    h.server.script_command("checker.status", {1, false, 1, std::nullopt, false});
    h.server.drop_polls(1);
    const auto start = h.clock().steady_now();
    auto answer = h.run(cloud_command(h.app(), "checker.status", JsonValue::object()));
    EXPECT_EQ(answer, core::Result<JsonValue>(JsonValue(1)));
    // A lower bound, because run moves the virtual clock in 500 ms steps and need not stop exactly
    // at the pause.
    EXPECT_GE(h.clock().steady_now() - start, cloud_poll_retry_pause);
}

// A dropped reply does not tell whether the server already ran the command, so sending it again
// could carry out a refund twice. The count of 1 also shows that no poll follows a failed POST.
TEST(CloudCommand, PostFailureIsNotRepeated) {
    CloudHarness h;
    fakes::Response dropped;
    dropped.drop = true;
    h.server.http().route("POST", "/api/v1/cloud/command", dropped);
    auto answer = h.run(cloud_command(h.app(), "fox.refund", JsonValue::object()));
    EXPECT_EQ(answer,
              core::Result<JsonValue>(AppError{ErrorKind::Network, "Сервер доступа не отвечает"}));
    EXPECT_EQ(h.server.http().request_count(), 1u);
}

TEST(CloudCommand, ForwardChecksTheOwnerFirst) {
    CloudHarness h;
    // The third field marks a member. The harness also stores this as the session's origin, which
    // is what the owner check goes by.
    h.set_session(ServerSession{"test-token", 42, true, nullptr});
    auto refused = h.run(forward(h.app(), "lots.hide_all", JsonValue::object(), true));
    EXPECT_EQ(refused, core::Result<JsonValue>(
                           AppError{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}));
    // The refusal is decided locally, before any request.
    EXPECT_EQ(h.server.http().request_count(), 0u);
    // The same member gets through once the owner check is switched off.
    auto allowed = h.run(forward(h.app(), "lots.hide_all", nullptr, false));
    EXPECT_TRUE(allowed.ok());
    // Arguments always go up as an object, never null.
    EXPECT_EQ(h.server.bodies("POST", "/api/v1/cloud/command").at(0)["args"],
              nlohmann::json::object());
}

}  // namespace
}  // namespace zl::app::testing
