// The upload history at start-up and through accounts_history / accounts_forget.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "accounts/plan.hpp"
#include "desktop/accounts/accounts.hpp"
#include "desktop/accounts/accounts_history.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/tests/app_harness.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;
using testing::AppHarness;
using testing::read_file;
using testing::write_file;

// The exact text of a history that holds nothing. It is the expected file after a forget and, with
// one more brace appended, an input the reader must reject.
constexpr std::string_view empty_history = R"({"batches":[],"known":{}})";

// Runs a light command without a dispatcher: it registers the handlers in a fresh table, builds a
// context with an empty argument object and calls the handler directly. The states come from the
// app, so setup_app must have run before, and successive calls on one app see the same history.
CommandResult call_light(AppContext& app, std::string_view name) {
    CommandTable table{command_specs()};
    register_accounts_commands(table, app);
    auto entry = table.find(name);
    CommandContext ctx(std::string(name), entry.spec, CallBody{false, JsonValue::object(), {}}, {},
                       "main", app.states(), app.events());
    // The name must belong to a light command, because entry.light is dereferenced here.
    return (*entry.light)(ctx);
}

// Each case puts one accounts.json, or none, in the data folder, starts the app and checks the
// loaded state, the file on disk, the notices and the answer of accounts_history against each
// other.
TEST(AccountsHistoryFile, StartUp) {
    // The time is negative and the lot has no offerId, yet the batch loads. The missing failed
    // count in the last case, by contrast, makes the whole file unusable.
    const std::string batch =
        R"({"at":-7,"nodeId":12,"game":"Dota 2","section":"Аккаунты","accounts":2,"failed":0,)"
        R"("lots":[{"title":"Лот","accounts":2,"appended":false}]})";
    const struct {
        const char* name;
        std::optional<std::string> file;
        std::size_t batches;
        std::size_t known;
        bool set_aside;
    } cases[] = {
        {"no file", std::nullopt, 0, 0, false},
        {"one batch", R"({"batches":[)" + batch + R"(],"known":{"a":1,"b":-2}})", 1, 2, false},
        {"not JSON", "accounts", 0, 0, true},
        {"a trailing character", std::string(empty_history) + "}", 0, 0, true},
        {"batch without failed",
         R"({"batches":[{"at":1,"nodeId":1,"game":"g","section":"s","accounts":1,"lots":[]}]})", 0,
         0, true},
    };
    // A new harness for each case keeps files and notices of one case out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        if (c.file) write_file(h.data_file("accounts.json"), *c.file);
        ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());
        auto state = h.app.states().get<AccountsState>();
        EXPECT_EQ(state->path, h.data_file("accounts.json"));
        EXPECT_EQ(state->history.batches.size(), c.batches);
        EXPECT_EQ(state->history.known.size(), c.known);
        EXPECT_FALSE(state->stop.load());
        // An unusable file is kept aside with a notice: its known accounts must not be lost.
        EXPECT_EQ(fs::exists(h.data_file("accounts.json.bad")), c.set_aside);
        // The notice may name the file in its title or its body, so both are searched. The
        // equality below also proves that a usable or absent file raises no such notice.
        const auto notices = h.app.states().get<NoticeState>()->list();
        const bool told = std::any_of(notices.begin(), notices.end(), [](const Notice& n) {
            return n.body.find("accounts.json") != std::string::npos ||
                   n.title.find("accounts.json") != std::string::npos;
        });
        EXPECT_EQ(told, c.set_aside);
        if (c.set_aside) {
            // The kept copy must hold the original bytes, so that nothing in it is lost.
            EXPECT_EQ(read_file(h.data_file("accounts.json.bad")), *c.file);
        }
        // Start-up never writes the file.
        EXPECT_EQ(fs::exists(h.data_file("accounts.json")), c.file && !c.set_aside);
        const auto answer = call_light(h.app, "accounts_history");
        ASSERT_TRUE(answer.ok());
        // The command answers how many accounts are known, not the map itself: two fingerprints in
        // the file give the number 2.
        EXPECT_EQ((*answer)["known"], c.known);
        EXPECT_EQ((*answer)["batches"].size(), c.batches);
    }
}

TEST(AccountsHistoryCommands, HistoryShowsBatchesAsStoredAndForgetWritesTheEmptyFile) {
    AppHarness h;
    ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());
    auto state = h.app.states().get<AccountsState>();
    // One new lot whose number is not found yet and one existing offer, 901, so both forms of
    // offerId pass through the file and the answer.
    accounts::Batch batch{.at = 1700000000,
                          .nodeId = 12,
                          .game = "Dota 2",
                          .section = "Аккаунты",
                          .accounts = 3,
                          .failed = 1,
                          .lots = {{std::nullopt, "Новый", 2, false}, {901, "Старый", 1, true}}};
    // The repeated f1 collapses into one entry, and both fingerprints take the batch's own time,
    // 1700000000.
    ASSERT_TRUE(record_import_batch(*state, batch, {"f1", "f2", "f1"}).ok());
    // Comparing the whole text pins the key order and shows that a missing offerId is written as
    // null rather than left out.
    EXPECT_EQ(
        read_file(h.data_file("accounts.json")),
        R"({"batches":[{"at":1700000000,"nodeId":12,"game":"Dota 2","section":"Аккаунты",)"
        R"("accounts":3,"failed":1,"lots":[{"offerId":null,"title":"Новый","accounts":2,)"
        R"("appended":false},{"offerId":901,"title":"Старый","accounts":1,"appended":true}]}],)"
        R"("known":{"f1":1700000000,"f2":1700000000}})");
    const auto shown = call_light(h.app, "accounts_history");
    ASSERT_TRUE(shown.ok());
    // The batches match the file exactly, while the two known fingerprints shrink to the count 2.
    EXPECT_EQ(
        shown->dump(),
        R"({"batches":[{"at":1700000000,"nodeId":12,"game":"Dota 2","section":"Аккаунты",)"
        R"("accounts":3,"failed":1,"lots":[{"offerId":null,"title":"Новый","accounts":2,)"
        R"("appended":false},{"offerId":901,"title":"Старый","accounts":1,"appended":true}]}],)"
        R"("known":2})");

    const auto forgotten = call_light(h.app, "accounts_forget");
    ASSERT_TRUE(forgotten.ok());
    // The forget command answers with the history as it stands afterwards, in the same shape as
    // accounts_history.
    EXPECT_EQ(forgotten->dump(), R"({"batches":[],"known":0})");
    EXPECT_EQ(read_file(h.data_file("accounts.json")), empty_history);
    // Forgetting an empty history still writes the file.
    fs::remove(h.data_file("accounts.json"));
    ASSERT_TRUE(call_light(h.app, "accounts_forget").ok());
    EXPECT_EQ(read_file(h.data_file("accounts.json")), empty_history);
}

// A forget must reach the disk before it clears memory. If it cleared first, a failed write would
// leave the app showing an empty history while the old file came back at the next start.
TEST(AccountsHistoryCommands, ForgetIntoAnUnwritableFolderKeepsTheHistory) {
    AppHarness h;
    ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());
    auto state = h.app.states().get<AccountsState>();
    ASSERT_TRUE(record_import_batch(*state, accounts::Batch{.at = 5}, {"f1"}).ok());
    // Taken before the path changes, to prove later that the failed forget left the real file
    // alone.
    const std::string before = read_file(h.data_file("accounts.json"));
    // The folder holding the file becomes a path that cannot be a folder.
    state->path = h.data_file("accounts.json") / "accounts.json";
    // The write has to fail because accounts.json is a regular file and so cannot serve as the
    // parent folder of another one.
    const auto refused = call_light(h.app, "accounts_forget");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::Internal);
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_EQ(state->history.known.size(), 1u);
    EXPECT_EQ(state->history.batches.size(), 1u);
    EXPECT_EQ(read_file(h.data_file("accounts.json")), before);
    // The command still counts the one known account, so the refusal is visible to the page as
    // well as in the state.
    const auto shown = call_light(h.app, "accounts_history");
    EXPECT_EQ((*shown)["known"], 1);
}

}  // namespace
}  // namespace zl::app
