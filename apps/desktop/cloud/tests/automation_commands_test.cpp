/*
 * Checks that the two automation commands combine local state with the overview held in
 * CloudState. One test sends them through a real Dispatcher, first with a local journal entry
 * alone and then with a server overview in place. The same dispatcher serves both stages, so the
 * state added in between has to be picked up at call time.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/bridge/command_table.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/permissions.hpp"
#include "desktop/cloud/automation_commands.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/tests/app_harness.hpp"

namespace zl::app {
namespace {

using Json = nlohmann::ordered_json;

class AutomationCommandsTest : public ::testing::Test {
  protected:
    testing::AppHarness h;
};

// The commands answer through the real dispatcher, reading the server link's overview.
TEST_F(AutomationCommandsTest, CommandsReadTheServerOverview) {
    CommandTable table{command_specs()};
    register_automation_commands(table);
    const PermissionTables permissions = build_permission_tables(command_specs());
    boost::asio::io_context tasks;
    Dispatcher dispatcher(table, permissions, h.app.states(), h.app.events(), tasks.get_executor(),
                          DispatchOptions{{"app://localhost"}});
    // The io_context is never run, so the reply has to arrive before dispatch returns. A command
    // that only queued work would leave reply empty and fail here; value_or then keeps the test
    // from reading an empty optional.
    auto call = [&](const char* command) {
        IpcCall c;
        c.command = command;
        c.window = "main";
        c.origin = "app://localhost";
        std::optional<std::pair<bool, Json>> reply;
        dispatcher.dispatch(c, [&](bool ok, Json value) { reply.emplace(ok, std::move(value)); });
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(std::pair{false, Json()});
    };

    record_journal_text(h.app, JournalArea::Lots, JournalLevel::Info, "local");
    EXPECT_EQ(call("automation_journal").second.size(), 1u);

    auto cloud = std::make_shared<CloudState>();
    cloud->set_overview(Json::parse(R"({"journal":[{"at":1,"area":"rent","level":"error",
        "message":"server"}],"status":{"cloud":{},"rent":{"active":true}}})"));
    h.app.states().manage(cloud);
    const auto journal = call("automation_journal");
    EXPECT_TRUE(journal.first);
    // One local entry plus one from the server makes two. ASSERT is needed because the next line
    // indexes the second entry.
    ASSERT_EQ(journal.second.size(), 2u);
    EXPECT_EQ(journal.second[1]["message"], "server");
    const auto status = call("automation_status");
    EXPECT_TRUE(status.first);
    // The "cloud" part of the server's status is left out of the answer, and only "rent" remains.
    EXPECT_EQ(status.second.dump(), R"({"rent":{"active":true}})");
}

}  // namespace
}  // namespace zl::app
