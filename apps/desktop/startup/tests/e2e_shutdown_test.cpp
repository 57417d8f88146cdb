// Ending the program while it waits on outside servers: signed in, with the change feed's
// long poll open, a listing and a finance load under way, SIGTERM ends it promptly, every
// data file is whole, and the next start reads every one of them.
#include <chrono>
#include <thread>

#include "core/json_value.hpp"
#include "desktop/bridge/tests/e2e_fixture.hpp"

namespace zl::app {
namespace {

using namespace browser_test;
using namespace std::chrono_literals;

// Far longer than any exit may take, so a program that waits for the servers shows.
constexpr auto held = std::chrono::seconds(60);

class ShutdownEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        server.set_feed_hold(std::chrono::duration_cast<std::chrono::milliseconds>(held));
        start_with_fakes();
        sign_in_through_proxy();
    }

    // Sends a command whose answer never comes before the program ends.
    void send_in_background(std::string command) {
        callers_.emplace_back([this, command = std::move(command)] { send_only(command, "{}"); });
    }

    void TearDown() override {
        for (auto& caller : callers_) caller.join();
    }

    std::vector<std::thread> callers_;
};

TEST_F(ShutdownEndToEnd, SigtermEndsTransfersTheServersHoldAndLeavesEveryFileWhole) {
    // The feed's long poll is open.
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/v1/cloud/changes") > 0; }));
    // Every marketplace page from now on is held as long as the poll.
    fakes::Response slow = fakes::Response::text(200, "");
    slow.delay = std::chrono::duration_cast<std::chrono::milliseconds>(held);
    market.fail_next(slow, 1000, "/");
    market.clear_log();
    send_in_background("lots_list");
    send_in_background("finance_load");
    ASSERT_TRUE(eventually([&] { return market.log().size() >= 2; }));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(launcher_->terminate(), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    // The goal is 2 s; the bound leaves room for a busy machine and is still far below the
    // minute the servers hold their answers.
    EXPECT_LT(took, 10s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                         << " ms";

    // Every data file the run left is whole JSON, and no temporary twin is left behind.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data())) {
        const auto name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
        if (!name.ends_with(".json")) continue;
        ++files;
        EXPECT_TRUE(core::parse_json_strict(testing::read_file(entry.path())).ok()) << name;
    }
    EXPECT_GT(files, 0u);

    // The next start reads every file: nothing is set aside, no notice of a bad file.
    start_with_fakes();
    const Json notices = invoke_ok("notices_list");
    EXPECT_EQ(notices.dump().find("не удалось прочитать"), std::string::npos) << notices.dump();
    for (const auto& entry : std::filesystem::directory_iterator(data())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".bad")) << entry.path();
    }
    EXPECT_EQ(launcher_->terminate(), 0);
}

}  // namespace
}  // namespace zl::app
