// The upload history across account switches: each account plans against its own
// "accounts.json", and a lot recorded while the files change hands lands in its account's.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "accounts/plan.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/accounts/accounts_history.hpp"
#include "desktop/accounts/accounts_plan.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/session/account_switch.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/tests/app_harness.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;
using testing::AppHarness;
using testing::read_file;
using testing::write_file;

// Makes the text of an accounts.json in which these logins are known. It goes through record_batch
// and the regular writer, so the fixture files keep the format that start-up reads.
std::string history_knowing(const std::vector<std::string>& logins) {
    accounts::ImportHistory history;
    accounts::Batch batch{.at = 100, .nodeId = 12, .game = "Dota 2", .section = "Аккаунты"};
    std::vector<std::string> fingerprints;
    for (const auto& login : logins) fingerprints.push_back(accounts::account_fingerprint(login));
    accounts::record_batch(history, batch, fingerprints);
    return accounts::write_import_history(history);
}

// Reads a history file and keeps only its fingerprints, dropping the times, so that it can be
// compared with a plain list of logins. An unreadable file fails the test and gives an empty set.
std::set<std::string> known_in(const fs::path& file) {
    auto read = accounts::read_import_history(read_file(file));
    EXPECT_TRUE(read.ok()) << file;
    std::set<std::string> out;
    if (read.ok()) {
        for (const auto& [fingerprint, at] : read.value().known) out.insert(fingerprint);
    }
    return out;
}

std::set<std::string> fingerprints(const std::vector<std::string>& logins) {
    std::set<std::string> out;
    for (const auto& login : logins) out.insert(accounts::account_fingerprint(login));
    return out;
}

// Starts the app as account 1 with a1 known, while account 2, which knows b1, waits in its own
// folder. The tests switch between them and check three places: the live state, the file in the
// data folder and the files kept aside.
struct AccountsSwitch : ::testing::Test {
    void SetUp() override {
        h.app.set_runtime(&runtime);
        // Account 1 is signed in; account 2's files wait in its folder.
        write_file(h.data_file("owner.json"), R"({"id":1})");
        // Both histories must be on disk before setup_app, because start-up reads the signed-in
        // account's file.
        write_file(h.data_file("accounts.json"), history_knowing({"a1"}));
        write_file(account_folder(h.app.folders().data, 2) / "accounts.json",
                   history_knowing({"b1"}));
        ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());
        // The pointer is fetched once and used across all switches, so a switch has to change the
        // history inside this state and not put a new object in its place.
        state = h.app.states().get<AccountsState>();
        ASSERT_TRUE(state);
    }

    // Whether the files changed hands.
    bool sign_in(std::uint64_t id, SwitchFiles files = switch_account_files) {
        // The lambda may capture by reference because block_on returns only once the coroutine has
        // finished. A false answer normally means that no files moved; a failed switch gives false
        // too, but fails the test through the check inside.
        return core::block_on(runtime, [&]() -> Task<bool> {
            auto result = co_await switch_account_with_history(h.app, store, id, files);
            EXPECT_TRUE(result.ok()) << id;
            co_return result.ok() && result.value();
        });
    }

    // The rows of a plan of these logins that read as uploaded before.
    std::vector<std::string> planned_known(const std::vector<std::string>& logins) {
        // Writes one line per login, such as a1:pw, so that row i of the plan belongs to
        // logins[i]. The title, delivery line and price are filled in to keep template problems
        // out of the way.
        PlanRequest request;
        for (const auto& login : logins) request.text += login + ":pw\n";
        request.tmpl.titleRu = "Аккаунт";
        request.tmpl.delivery = "{логин}:{пароль}";
        request.tmpl.price = 5;
        const JsonValue answer = core::record_to_ordered(accounts_plan(*state, request));
        std::vector<std::string> known;
        for (std::size_t i = 0; i < logins.size(); ++i) {
            const auto& row = answer["plan"]["rows"][i];
            if (row["known"] == true) {
                // A known row must also carry the problem, since includeKnown is left off.
                EXPECT_EQ(row["problem"], "Этот аккаунт уже выгружали раньше");
                known.push_back(logins[i]);
            }
        }
        return known;
    }

    // Each call uses a new UploadRecord and so stands for a separate run with one lot.
    void upload(std::vector<std::string> logins) {
        UploadRecord record;
        record.batch = {.at = 200, .nodeId = 12, .game = "Dota 2", .section = "Аккаунты"};
        record.batch.lots.push_back({std::nullopt, "Лот", logins.size(), false});
        std::vector<std::string> prints;
        for (const auto& login : logins) prints.push_back(accounts::account_fingerprint(login));
        ASSERT_TRUE(record_upload_lot(*state, record, prints).ok());
    }

    // Where an account's history lies while another account is signed in; the signed-in account's
    // file is in the data folder itself.
    fs::path kept_file(std::uint64_t id) const {
        return account_folder(h.app.folders().data, id) / "accounts.json";
    }

    AppHarness h;
    // Declared after the harness, whose clock it takes.
    core::Runtime runtime{h.clock};
    core::MemorySecretStore store;
    std::shared_ptr<AccountsState> state;
};

// Goes from account 1 to 2, back to 1 and to 2 again, with an upload in between. The repeated
// visits show that entries added after a switch are carried along and that neither history picks
// up the other's.
TEST_F(AccountsSwitch, EachAccountPlansAgainstItsOwnHistory) {
    const std::vector<std::string> logins = {"a1", "a2", "b1", "b2"};
    EXPECT_EQ(planned_known(logins), (std::vector<std::string>{"a1"}));

    ASSERT_TRUE(sign_in(2));
    EXPECT_EQ(planned_known(logins), (std::vector<std::string>{"b1"}));
    upload({"b2"});
    EXPECT_EQ(planned_known(logins), (std::vector<std::string>{"b1", "b2"}));
    // After the upload of b2 the live file holds account 2's logins only, while a1 rests untouched
    // in account 1's folder.
    EXPECT_EQ(known_in(h.data_file("accounts.json")), fingerprints({"b1", "b2"}));
    EXPECT_EQ(known_in(kept_file(1)), fingerprints({"a1"}));

    ASSERT_TRUE(sign_in(1));
    EXPECT_EQ(planned_known(logins), (std::vector<std::string>{"a1"}));
    upload({"a2"});
    EXPECT_EQ(known_in(h.data_file("accounts.json")), fingerprints({"a1", "a2"}));
    EXPECT_EQ(known_in(kept_file(2)), fingerprints({"b1", "b2"}));

    ASSERT_TRUE(sign_in(2));
    // b2 was recorded during the first visit, so finding it here proves that leaving account 2
    // kept the updated file and not the one from start-up.
    EXPECT_EQ(planned_known(logins), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(known_in(kept_file(1)), fingerprints({"a1", "a2"}));
}

TEST_F(AccountsSwitch, ALotFinishedAroundTheMoveStaysWithItsAccount) {
    // Account 1's upload delivers one lot while the files move and one after the switch.
    UploadRecord record;
    record.batch = {.at = 300, .nodeId = 12, .game = "Dota 2", .section = "Аккаунты"};
    // Adds a lot to the same record and saves it again. The record outlives the switch, and it is
    // what ties later lots to the account that began the run.
    auto deliver = [&](const std::string& login) {
        record.batch.lots.push_back({std::nullopt, login, 1, false});
        record.batch.accounts += 1;
        EXPECT_TRUE(record_upload_lot(*state, record, {accounts::account_fingerprint(login)}).ok());
    };
    ASSERT_TRUE(sign_in(
        2,
        [&](AppContext& app, core::SecretStore& s, std::uint64_t id) -> Task<core::Result<bool>> {
            // Runs inside the switch but before the files move, when the state still has to accept
            // a lot for account 1.
            deliver("a2");
            co_return co_await switch_account_files(app, s, id);
        }));
    // Account 2 is signed in by now, so the lot must go to account 1's folder and not to the live
    // file.
    deliver("a3");

    EXPECT_EQ(known_in(kept_file(1)), fingerprints({"a1", "a2", "a3"}));
    EXPECT_EQ(known_in(h.data_file("accounts.json")), fingerprints({"b1"}));
    auto kept = accounts::read_import_history(read_file(kept_file(1)));
    ASSERT_TRUE(kept.ok());
    ASSERT_EQ(kept.value().batches.size(), 2u);  // the earlier one and the run's
    // The run's batch comes first, ahead of the older one, and holds both lots: saving the record
    // a second time extended its batch instead of adding another.
    EXPECT_EQ(kept.value().batches[0].lots.size(), 2u);
    // Checks the memory as well as the files: a2 was delivered for account 1 and must not look
    // uploaded to account 2.
    EXPECT_EQ(planned_known({"a2", "b1"}), (std::vector<std::string>{"b1"}));
}

TEST_F(AccountsSwitch, TheSameAccountAgainKeepsItsHistoryInPlace) {
    // Nothing changes hands: a lot recorded meanwhile is written to the account's file.
    UploadRecord record;
    record.batch = {.at = 300, .nodeId = 12, .game = "Dota 2", .section = "Аккаунты"};
    // The answer is false because account 1 is signed in already. The lot is recorded from within
    // the call, so anything the switch holds back for a move must also be settled when no move
    // happens.
    EXPECT_FALSE(sign_in(
        1,
        [&](AppContext& app, core::SecretStore& s, std::uint64_t id) -> Task<core::Result<bool>> {
            EXPECT_TRUE(
                record_upload_lot(*state, record, {accounts::account_fingerprint("a2")}).ok());
            co_return co_await switch_account_files(app, s, id);
        }));
    EXPECT_EQ(known_in(h.data_file("accounts.json")), fingerprints({"a1", "a2"}));
    // The live state has to agree with the file: a2 is known next to a1, and account 2's b1 is
    // not.
    EXPECT_EQ(planned_known({"a1", "a2", "b1"}), (std::vector<std::string>{"a1", "a2"}));
}

}  // namespace
}  // namespace zl::app
