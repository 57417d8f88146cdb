#pragma once

// What both suppliers' forwarded commands are checked for: the body the server receives, the
// owner flag, and the dispatcher's refusals of mistyped arguments.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app::testing {

inline const ServerSession member_session{"test-token", 42, true, nullptr};
inline const ServerSession owner_session{"test-token", 42, false, nullptr};
inline const core::AppError owner_only{core::ErrorKind::Forbidden,
                                       "Это настраивает владелец аккаунта"};

struct ForwardCase {
    const char* command;
    const char* action;
    JsonValue args;
    const char* sent;  // the args object as the server receives its text
    bool owner_only;
};

// Each call, as the owner, goes up as its action with `sent` and its answer comes back
// unchanged; a member's call of an owner-only command never leaves the program; signed out,
// the owner check passes and the server link answers for itself.
inline void expect_forwarded(CloudHarness& h, CommandTable& table,
                             std::span<const ForwardCase> cases) {
    const auto commands = [&h] { return h.server.bodies("POST", "/api/v1/cloud/command").size(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        h.server.script_command(c.action, {0, false, {{"answer", c.command}}, std::nullopt, false});
        h.set_session(owner_session);
        EXPECT_EQ(h.call(table, c.command, c.args),
                  CommandResult(JsonValue{{"answer", c.command}}));
        const auto posted = h.server.http().log().back();
        ASSERT_EQ(posted.path, "/api/v1/cloud/command");
        EXPECT_EQ(posted.body,
                  std::string(R"({"name":")") + c.action + R"(","args":)" + c.sent + "}");
        h.set_session(member_session);
        const std::size_t sent = commands();
        const CommandResult as_member = h.call(table, c.command, c.args);
        if (c.owner_only) {
            EXPECT_EQ(as_member, CommandResult(owner_only));
            EXPECT_EQ(commands(), sent);
        } else {
            EXPECT_TRUE(as_member.ok());
            EXPECT_EQ(commands(), sent + 1);
        }
        h.set_session(std::nullopt);
        const std::size_t before = commands();
        const CommandResult signed_out = h.call(table, c.command, c.args);
        ASSERT_FALSE(signed_out.ok());
        EXPECT_EQ(signed_out.error().kind, core::ErrorKind::Unauthorized);
        EXPECT_EQ(commands(), before);
    }
}

struct MistypedCall {
    const char* command;
    JsonValue args;
};

// The dispatcher's own check refuses each call, naming the command.
inline void expect_refused_by_dispatcher(CloudHarness& h, std::span<const MistypedCall> calls) {
    for (const auto& c : calls) {
        SCOPED_TRACE(c.args.dump());
        const CommandContext ctx(c.command, find_command_spec(c.command),
                                 CallBody{false, c.args, {}}, {}, "main", h.app().states(),
                                 h.app().events());
        const auto refusal = ctx.check_row();
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(c.command), std::string::npos) << *refusal;
    }
}

// Nothing sends a supplier's login later: a failed upload of it, by connect or forget,
// stays as a warning in the supplier's journal area, once per failure, until an upload
// goes through. `connect` is a call that passes the supplier check.
inline void expect_failed_uploads_journalled(CloudHarness& h, CommandTable& table, JournalArea area,
                                             const std::string& upload_path, const char* connect,
                                             const JsonValue& connect_args, const char* forget,
                                             const char* status_action) {
    auto status = std::make_shared<std::atomic<int>>(400);
    h.server.http().route("POST", upload_path, [status](const fakes::Request&) {
        return fakes::json_response(*status, {{"error", "занято"}});
    });
    h.server.script_command(status_action, {0, false, nlohmann::json::object(), {}, false});
    const auto warnings = [&] {
        std::vector<std::string> out;
        for (const auto& entry : h.app().states().get<Automation>()->local_entries()) {
            if (entry.area == area && entry.level == JournalLevel::Warn) {
                out.push_back(entry.message);
            }
        }
        return out;
    };
    const std::string line =
        "Ключ изменён только на этом компьютере, сервер его не получил: Занято";
    h.set_session(owner_session);
    EXPECT_FALSE(h.call(table, connect, connect_args).ok());
    EXPECT_EQ(warnings(), std::vector<std::string>{line});
    EXPECT_FALSE(h.call(table, forget, JsonValue::object()).ok());
    EXPECT_EQ(warnings().size(), 1u);  // the same failure once

    *status = 200;
    ASSERT_TRUE(h.call(table, connect, connect_args).ok());
    EXPECT_EQ(warnings().size(), 1u);
    *status = 400;
    EXPECT_FALSE(h.call(table, forget, JsonValue::object()).ok());
    EXPECT_EQ(warnings().size(), 2u);  // new again after the success
    *status = 200;
    ASSERT_TRUE(h.call(table, forget, JsonValue::object()).ok());
    *status = 400;
    EXPECT_FALSE(h.call(table, connect, connect_args).ok());
    EXPECT_EQ(warnings().size(), 3u);
}

}  // namespace zl::app::testing
