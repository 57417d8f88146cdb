/*
 * Runs `switch_account_files` as a whole, with files, credential entries, settings and the owner
 * record together. A sign-in answers true when the folder changed hands and the program has to
 * restart, and false when the owner was only recorded or is the same as before. The data folder,
 * the settings in memory and the credential store carry state from one sign-in to the next, so the
 * order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "autopilot/settings.hpp"
#include "core/clock.hpp"
#include "core/folders.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/session/account_switch.hpp"
#include "desktop/settings/settings.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;
using autopilot::Settings;

// Futures need a default-constructible value; a Result is not one.
Task<std::optional<core::Result<bool>>> boxed(Task<core::Result<bool>> task) {
    // The result is set by the time the coroutine returns, so callers dereference the optional
    // without testing it.
    co_return co_await std::move(task);
}

// The program as far as the switch sees it: its data folder, the settings in use, the
// credential store and the runtime whose blocking pool does the file work. A restart is
// played by loading "settings.json" into the settings state again.
class AccountSwitchFlow : public ::testing::Test {
  protected:
    // Members are built in the order of their declaration, not of this list: `dir` and `clock`
    // must stay declared before `app` and `runtime`, which use them here.
    AccountSwitchFlow() : app(clock, core::Folders::under(dir.path())), runtime(clock) {
        app.set_runtime(&runtime);
        // The state starts from the defaults while no "settings.json" exists on disk.
        settings = std::make_shared<SettingsState>(data() / "settings.json",
                                                   autopilot::default_settings());
        app.states().manage(settings);
    }
    // `store` and `settings` are declared after `runtime` and so are destroyed before it. Shutting
    // down first keeps work in the pool from touching them.
    ~AccountSwitchFlow() override { runtime.shutdown(); }

    fs::path data() const { return app.folders().data; }

    core::Result<bool> sign_in(std::uint64_t id) {
        // Blocks the test's thread until the switch has finished, so checks on disk may follow at
        // once.
        return *core::block_on(runtime, boxed(switch_account_files(app, store, id)));
    }
    // What the restarted program would hold.
    void restart() {
        // An ASSERT in a helper ends only the helper; the test runs on, already marked as failed.
        auto parsed = autopilot::parse_settings_json(testing::read_file(data() / "settings.json"));
        ASSERT_TRUE(parsed.ok());
        replace_settings(*settings, std::move(parsed).value());
    }
    // The seller changes the settings in use (the file follows, as settings_save does).
    void use_settings(const Settings& tree) {
        // The state keeps a copy, since the caller goes on using its own tree to build the
        // expected result.
        replace_settings(*settings, autopilot::settings_clone(tree));
        ASSERT_TRUE(save_settings_file(data() / "settings.json", tree).ok());
    }

    testing::TempDir dir;
    core::VirtualClock clock;
    AppContext app;
    core::Runtime runtime;
    core::MemorySecretStore store;
    std::shared_ptr<SettingsState> settings;
};

// With no owner recorded, the first account takes over the files and entries already there.
// Nothing moves on either sign-in, so both answer false, and no "accounts" folder or settings file
// is made.
TEST_F(AccountSwitchFlow, FirstAndSameAccountOnlyRecordTheOwner) {
    testing::write_file(data() / "lots.json", "lots before anyone");
    ASSERT_TRUE(store.write("smm-secrets", "key").ok());

    auto first = sign_in(7);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_FALSE(first.value());
    EXPECT_EQ(read_owner_file(data()), 7u);

    auto again = sign_in(7);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());

    EXPECT_EQ(testing::read_file(data() / "lots.json"), "lots before anyone");
    EXPECT_FALSE(fs::exists(data() / "accounts"));
    EXPECT_FALSE(fs::exists(data() / "settings.json"));
    EXPECT_EQ(store.peek("smm-secrets"), "key");
}

TEST_F(AccountSwitchFlow, AnotherAccountAndBackEachGetTheirOwnFilesEntriesAndSettings) {
    ASSERT_TRUE(sign_in(7).ok());
    // Differs from the defaults both in `withdraw`, which belongs to the account, and in
    // `general`, which follows the machine. The two are thus told apart after each switch.
    Settings seven = autopilot::default_settings();
    seven.withdraw.wallet = "wallet of 7";
    seven.general.keep_online = true;
    use_settings(seven);
    testing::write_file(data() / "lots.json", "lots of 7");
    testing::write_file(data() / "finance-cache.json", "finance of 7");
    testing::write_file(data() / "roster.json", "shared roster");
    testing::write_file(data() / "catalog.json", "shared catalog");
    ASSERT_TRUE(store.write("smm-secrets", "smm of 7").ok());

    // 7 -> 8: 8 has never signed in here.
    auto to_eight = sign_in(8);
    ASSERT_TRUE(to_eight.ok()) << to_eight.error().message;
    EXPECT_TRUE(to_eight.value());
    EXPECT_EQ(read_owner_file(data()), 8u);
    EXPECT_FALSE(fs::exists(data() / "lots.json"));
    EXPECT_FALSE(fs::exists(data() / "finance-cache.json"));
    EXPECT_EQ(testing::read_file(data() / "accounts" / "7" / "lots.json"), "lots of 7");
    EXPECT_EQ(testing::read_file(data() / "roster.json"), "shared roster");
    EXPECT_EQ(testing::read_file(data() / "catalog.json"), "shared catalog");
    EXPECT_FALSE(store.peek("smm-secrets").has_value());
    EXPECT_EQ(store.peek("smm-secrets.7"), "smm of 7");
    {
        // The defaults, with the general section carried over from 7.
        Settings expected = autopilot::default_settings();
        expected.general = seven.general;
        EXPECT_EQ(testing::read_file(data() / "settings.json"),
                  autopilot::write_settings_pretty(expected));
    }
    restart();

    // Life as 8.
    Settings eight = snapshot_settings(*settings);
    // One general switch goes off and another goes on, so a merge that could only add switches
    // would be caught on the way back to 7.
    eight.withdraw.wallet = "wallet of 8";
    eight.general.keep_online = false;
    eight.general.auto_translate = true;
    use_settings(eight);
    testing::write_file(data() / "lots.json", "lots of 8");
    ASSERT_TRUE(store.write("smm-secrets", "smm of 8").ok());

    // 8 -> 7: 7's files, entries and settings come back; the general section is 8's.
    auto to_seven = sign_in(7);
    ASSERT_TRUE(to_seven.ok()) << to_seven.error().message;
    EXPECT_TRUE(to_seven.value());
    EXPECT_EQ(read_owner_file(data()), 7u);
    EXPECT_EQ(testing::read_file(data() / "lots.json"), "lots of 7");
    EXPECT_EQ(testing::read_file(data() / "finance-cache.json"), "finance of 7");
    EXPECT_EQ(testing::read_file(data() / "accounts" / "8" / "lots.json"), "lots of 8");
    // The files came back by a move, so no second copy stays in 7's folder to go stale.
    EXPECT_FALSE(fs::exists(data() / "accounts" / "7" / "lots.json"));
    EXPECT_EQ(store.peek("smm-secrets"), "smm of 7");
    EXPECT_EQ(store.peek("smm-secrets.8"), "smm of 8");
    EXPECT_FALSE(store.peek("smm-secrets.7").has_value());

    // The wallet is again "wallet of 7", while `keep_online` is false and `auto_translate` is
    // true, as 8 left them.
    Settings expected = seven;
    expected.general = eight.general;
    EXPECT_EQ(testing::read_file(data() / "settings.json"),
              autopilot::write_settings_pretty(expected));
    restart();
    // Loading the written file gives an equal tree, so the text form lost nothing.
    EXPECT_TRUE(autopilot::settings_equal(snapshot_settings(*settings), expected));
}

// An owner file that cannot be read leaves the owner of the folder's files unknown: they
// are kept aside for that owner, never handed to the account signing in, and the seller
// hears of it once. The upload history reads the owner first, so both orders are tried.
TEST_F(AccountSwitchFlow, ADamagedOwnerFileSetsTheFilesAsideForAnUnknownOwner) {
    auto notices = std::make_shared<NoticeState>(data() / "notices.json", std::vector<Notice>{});
    app.states().manage(notices);
    for (const bool read_first : {false, true}) {
        SCOPED_TRACE(read_first ? "owner read before the switch" : "owner read by the switch");
        // Both rounds share one fixture, so the folder, the entries and the feed are emptied by
        // hand. Removing an absent entry has to succeed, as it does in the first round. The
        // settings in memory are replaced by `use_settings` below.
        fs::remove_all(data());
        for (const char* entry : {"smm-secrets", "smm-secrets.unknown", "smm-secrets.unknown-2"}) {
            ASSERT_TRUE(store.remove(entry).ok());
        }
        notices->clear();

        ASSERT_TRUE(sign_in(7).ok());
        Settings seven = autopilot::default_settings();
        seven.withdraw.enabled = true;
        seven.withdraw.channel = "phone";
        seven.withdraw.wallet = "+79990001122";
        seven.general.keep_online = true;
        use_settings(seven);
        testing::write_file(data() / "lots.json", "lots of 7");
        testing::write_file(data() / "roster.json", "shared roster");
        ASSERT_TRUE(store.write("smm-secrets", "smm of 7").ok());
        // The closing brace is missing, so the text does not parse although a person can still see
        // the 7.
        testing::write_file(data() / "owner.json", "{\"id\":7");
        if (read_first) {
            // This read already renames the file to "owner.json.bad". The switch then finds no
            // "owner.json", and must not take that for a first sign-in, which would hand the files
            // of 7 to 8.
            EXPECT_FALSE(read_owner_file(data()).has_value());
        }

        auto to_eight = sign_in(8);
        ASSERT_TRUE(to_eight.ok()) << to_eight.error().message;
        EXPECT_TRUE(to_eight.value()) << "the program restarts for the clean account";
        EXPECT_EQ(read_owner_file(data()), 8u);
        {
            Settings expected = autopilot::default_settings();
            expected.general = seven.general;  // the machine's switches, as at every change
            EXPECT_EQ(testing::read_file(data() / "settings.json"),
                      autopilot::write_settings_pretty(expected));
        }
        EXPECT_FALSE(fs::exists(data() / "lots.json"));
        EXPECT_FALSE(store.peek("smm-secrets").has_value());
        EXPECT_EQ(testing::read_file(data() / "roster.json"), "shared roster");

        // Kept aside, where accounts keep their files, under no account's id.
        const fs::path aside = data() / "accounts" / "unknown";
        EXPECT_EQ(testing::read_file(aside / "lots.json"), "lots of 7");
        EXPECT_EQ(testing::read_file(aside / "settings.json"),
                  autopilot::write_settings_pretty(seven));
        // The damaged file goes aside with the files it belonged to. Left in the data folder, it
        // would mark the files of 8 as having an unknown owner too.
        EXPECT_EQ(testing::read_file(aside / "owner.json.bad"), "{\"id\":7");
        EXPECT_FALSE(fs::exists(data() / "owner.json.bad"));
        EXPECT_FALSE(fs::exists(data() / "accounts" / "7"));
        EXPECT_EQ(store.peek("smm-secrets.unknown"), "smm of 7");

        // In the incoming account's feed; the feed in memory is the previous owner's.
        EXPECT_TRUE(notices->list().empty());
        // Read from disk, because the notice is written for the next start and not pushed to the
        // state in memory.
        auto told = parse_notices(testing::read_file(data() / "notices.json")).value();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, NoticeKind::Problem);
        EXPECT_NE(told[0].body.find("owner.json"), std::string::npos) << told[0].body;
        EXPECT_NE(told[0].body.find("accounts/unknown"), std::string::npos) << told[0].body;

        // Signing in again as 8 is the same account now: nothing moves, nothing is told.
        restart();
        testing::write_file(data() / "lots.json", "lots of 8");
        auto again = sign_in(8);
        ASSERT_TRUE(again.ok());
        EXPECT_FALSE(again.value());
        EXPECT_EQ(testing::read_file(data() / "lots.json"), "lots of 8");
        told = parse_notices(testing::read_file(data() / "notices.json")).value();
        EXPECT_EQ(told.size(), 1u);

        // A second damaged file later finds the first place taken.
        testing::write_file(data() / "owner.json", "");
        ASSERT_TRUE(sign_in(9).ok());
        // "accounts/unknown" still holds the files of 7, so those of 8 go to "unknown-2" and the
        // two sets do not mix.
        EXPECT_EQ(testing::read_file(data() / "accounts" / "unknown-2" / "lots.json"), "lots of 8");
        EXPECT_EQ(testing::read_file(aside / "lots.json"), "lots of 7");
        EXPECT_EQ(parse_notices(testing::read_file(data() / "notices.json")).value().size(), 1u)
            << "the feed of 9, which starts clean";
        EXPECT_EQ(
            parse_notices(testing::read_file(data() / "accounts" / "unknown-2" / "notices.json"))
                .value()
                .size(),
            1u)
            << "the earlier notice went aside with its feed";
    }
}

// 7 keeps the tree held in memory. The unreadable file neither stops the switch nor reaches 7's
// folder.
TEST_F(AccountSwitchFlow, TheTreeInUseIsWhatTheLeavingAccountKeeps) {
    ASSERT_TRUE(sign_in(7).ok());
    // The file is behind the tree in use (say, a write still to come): the tree wins.
    Settings in_use = autopilot::default_settings();
    in_use.withdraw.wallet = "in use";
    replace_settings(*settings, autopilot::settings_clone(in_use));
    testing::write_file(data() / "settings.json", "not even json");

    ASSERT_TRUE(sign_in(8).ok());
    EXPECT_EQ(testing::read_file(data() / "accounts" / "7" / "settings.json"),
              autopilot::write_settings_pretty(in_use));
}

TEST_F(AccountSwitchFlow, AKeptTreeThatCannotBeReadGivesDefaultsAndIsSetAside) {
    ASSERT_TRUE(sign_in(7).ok());
    // Put there as if 8 had used this computer before. The broken tree must not block the sign-in.
    // The general section comes from 7, who never changed it, so the plain defaults are expected.
    testing::write_file(data() / "accounts" / "8" / "settings.json", "{broken");
    ASSERT_TRUE(sign_in(8).ok());
    EXPECT_EQ(testing::read_file(data() / "settings.json"),
              autopilot::write_settings_pretty(autopilot::default_settings()));
    EXPECT_EQ(testing::read_file(data() / "accounts" / "8" / "settings.json.bad"), "{broken");
}

// Leaving the file in place would show 8 the data of 7, and failing would keep 8 from signing in.
// It is renamed instead: "lots.json.bad" no longer ends in ".json", so it is not read as data, and
// its content is kept.
TEST_F(AccountSwitchFlow, AFileThatWillNotMoveNeverStaysForTheIncomingAccount) {
    ASSERT_TRUE(sign_in(7).ok());
    testing::write_file(data() / "lots.json", "lots of 7");
    testing::write_file(data() / "resale.json", "resale of 7");
    // A folder blocks the place of "lots.json" in 7's folder.
    testing::write_file(data() / "accounts" / "7" / "lots.json" / "x", "blocker");

    auto result = sign_in(8);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result.value());
    EXPECT_FALSE(fs::exists(data() / "lots.json"));
    EXPECT_EQ(testing::read_file(data() / "lots.json.bad"), "lots of 7");  // kept, not usable
    EXPECT_EQ(testing::read_file(data() / "accounts" / "7" / "resale.json"), "resale of 7");
}

// Without a settings state the leaving tree can come only from "settings.json", and without a
// runtime the file work has no pool to run on. The switch has to manage with both absent.
TEST_F(AccountSwitchFlow, WorksWithoutARuntimeOrSettingsState) {
    testing::TempDir other;
    core::VirtualClock other_clock;
    AppContext bare(other_clock, core::Folders::under(other.path()));
    const fs::path folder = bare.folders().data;
    ASSERT_TRUE(write_owner_file(folder, 1).ok());
    Settings one = autopilot::default_settings();
    one.general.notify_dump = true;
    ASSERT_TRUE(save_settings_file(folder / "settings.json", one).ok());

    boost::asio::io_context io;
    // A local `io_context` drives the coroutine. `run()` returns when no work is left, so
    // `future.get()` finds the result ready.
    auto future = boost::asio::co_spawn(io, boxed(switch_account_files(bare, store, 2)),
                                        boost::asio::use_future);
    io.run();
    auto result = *future.get();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result.value());
    Settings expected = autopilot::default_settings();
    // `notify_dump` is in the general section, so 2 inherits it, while 1 keeps its whole tree.
    expected.general.notify_dump = true;
    EXPECT_EQ(testing::read_file(folder / "settings.json"),
              autopilot::write_settings_pretty(expected));
    EXPECT_EQ(testing::read_file(folder / "accounts" / "1" / "settings.json"),
              autopilot::write_settings_pretty(one));
}

}  // namespace
}  // namespace zl::app
