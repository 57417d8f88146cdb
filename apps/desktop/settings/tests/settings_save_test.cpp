/*
 * Runs settings_save and the calls around it against a store over a real file, and checks that
 * result, event, file and memory agree afterwards. A save validates the received tree, brings the
 * autostart entry in line, validates again, writes the file, and then stores and announces the
 * tree; a refusal or failure on the way leaves file, version and memory as they were. The harness
 * and its table walk through those steps one case at a time. The later tests cover changes made by
 * other commands in between, the replacement lock, racing writers and the reading of the argument
 * by the dispatcher.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/detached.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "autopilot/settings.hpp"
#include "autopilot/settings_currency.hpp"
#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/tests/dispatch_fixture.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/settings/tests/settings_fixture.hpp"

namespace zl::app {
namespace {

using autopilot::Settings;
using testing::FakeAutostart;
using testing::LogSink;
using testing::run_to_end;

// A settings store over a real file, with the autostart entry, the validator and the
// sign-in state under the test's control. The validator adds one to
// withdraw.intervalMinutes on every pass, so the saved tree shows which pass it came from.
struct SaveHarness {
    // State and file begin as the same tree, so a failed save can be checked against both.
    // `original` keeps the exact bytes for that.
    SaveHarness() : file(dir.path() / "data" / "settings.json"), state(file, base()) {
        original = autopilot::write_settings_pretty(base());
        testing::write_file(file, original);
        state.set_autostart(autostart);
        // The callbacks hold `this`, so a harness must stay where it was built for as long as
        // `state` may call them.
        state.set_validator([this](Settings s) -> core::Result<Settings> {
            // The count is at least 1 once raised, so refuse_at 0 matches no pass, and 2 lets the
            // first through and stops the second.
            if (++validations == refuse_at) {
                return core::make_app_error_kept(core::ErrorKind::Invalid, "лот пуст");
            }
            ++s.withdraw.interval_minutes;
            return s;
        });
        // An empty `account` means signed out. The flag is set even then, which lets a case tell
        // "asked and got nothing" from "not asked".
        state.set_account_currency([this]() -> Task<std::optional<std::string>> {
            account_asked = true;
            co_return account;
        });
    }

    static Settings base() { return autopilot::default_settings(); }

    CommandResult save(Settings received) {
        // The coroutine reaches its captures through the closure object, which therefore has to
        // live until run_to_end returns.
        auto task = [&]() -> Task<CommandResult> {
            CommandResult result = co_await settings_save(state, events, std::move(received));
            // Logged after the save has returned, so the log shows whether the event came before
            // the result. After a failed save it is the sole entry.
            events.mark_resolved();
            co_return result;
        };
        return run_to_end<CommandResult>(io, task());
    }

    // Order matters: `file` is built from `dir`, and `state` from `file`, and members are built in
    // the order they are declared.
    testing::TempDir dir;
    std::filesystem::path file;
    std::string original;
    SettingsState state;
    std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
    LogSink events;
    int validations = 0;
    int refuse_at = 0;  // the pass that refuses; 0: none
    std::optional<std::string> account;
    bool account_asked = false;
    boost::asio::io_context io;
};

struct SaveCase {
    const char* name;
    // Runs before the save and may change the harness, the tree to be sent, or both.
    std::function<void(SaveHarness&, Settings&)> arrange;
    std::optional<core::AppError> error;  // an empty message: any text
    // The exact sequence; an empty list means the entry was not even asked about.
    std::vector<std::string> autostart_calls;
    bool entry_after;
    // Called for successful saves alone, and may be left empty.
    std::function<void(const SaveHarness&, const Settings& saved)> check = {};
};

core::AppError internal(std::string message) {
    return core::make_app_error_kept(core::ErrorKind::Internal, std::move(message));
}
core::AppError invalid(std::string message) {
    return core::make_app_error_kept(core::ErrorKind::Invalid, std::move(message));
}

// The codes stand in the order checker, dump, steam; "" means the code was left unfilled.
void expect_codes(const Settings& s, const char* checker, const char* dump, const char* steam) {
    EXPECT_EQ(s.checker.currency, checker);
    EXPECT_EQ(s.dump.currency, dump);
    EXPECT_EQ(s.steam.currency, steam);
}

std::vector<SaveCase> save_cases() {
    using H = SaveHarness;
    // The cases start from the default tree, where autostart is off, so a case that does not set
    // the switch asks for no entry.
    return {
        // Autostart entry.
        {"wanted, entry absent: created before the file is written",
         [](H&, Settings& s) { s.general.autostart = true; },
         std::nullopt,
         {"query", "enable"},
         true,
         [](const H&, const Settings& saved) { EXPECT_TRUE(saved.general.autostart); }},
        {"not wanted, entry present: removed",
         [](H& h, Settings&) { h.autostart->present = true; },
         std::nullopt,
         {"query", "disable"},
         false},
        {"equal to the entry: only asked",
         [](H& h, Settings& s) {
             // Entry and wish agree, so one "query" is the whole trace: nothing is created a
             // second time.
             s.general.autostart = true;
             h.autostart->present = true;
         },
         std::nullopt,
         {"query"},
         true},
        {"question fails, wanted: created",
         [](H& h, Settings& s) {
             // An unknown answer does not stop the save: a wanted entry is created even though one
             // may exist already.
             s.general.autostart = true;
             h.autostart->query_fails = true;
         },
         std::nullopt,
         {"query", "enable"},
         true},
        {"question fails, not wanted: left alone",
         [](H& h, Settings&) {
             // The opposite of the case above: an unknown answer gives no ground to remove, so the
             // entry stays present.
             h.autostart->present = true;
             h.autostart->query_fails = true;
         },
         std::nullopt,
         {"query"},
         true},
        {"creating fails",
         [](H& h, Settings& s) {
             // The entry's own text "нет доступа к папке" gets the prefix "Автозапуск: " and a
             // capital letter, and the file is not written.
             s.general.autostart = true;
             h.autostart->enable_fails = true;
         },
         internal("Автозапуск: Нет доступа к папке"),
         {"query", "enable"},
         false},
        {"removing fails",
         [](H& h, Settings&) {
             h.autostart->present = true;
             h.autostart->disable_fails = true;
         },
         internal("Автозапуск: Файл занят"),
         {"query", "disable"},
         true},
        // Validation.
        {"refused at the first validation: entry untouched",
         [](H& h, Settings& s) {
             // Pass 1 runs before the autostart entry is touched, so `calls` stays empty although
             // autostart is wanted.
             s.general.autostart = true;
             h.refuse_at = 1;
         },
         invalid("Лот пуст"),
         {},
         false},
        {"refused at the second validation: entry already in line",
         [](H& h, Settings& s) {
             // The entry is not rolled back: it was created between the passes and stays, while
             // the file still says off.
             s.general.autostart = true;
             h.refuse_at = 2;
         },
         invalid("Лот пуст"),
         {"query", "enable"},
         true},
        {"file cannot be written: earlier file whole",
         [](H& h, Settings& s) {
             s.general.autostart = true;
             // A folder named settings.json.tmp occupies the name the write needs for its
             // temporary file. The text of the error comes from the write and is not pinned down,
             // hence the empty message.
             std::filesystem::create_directory(std::filesystem::path(h.file) += ".tmp");
         },
         internal(""),
         {"query", "enable"},
         true},
        // Currency of the amounts.
        {"signed in with a checker rule: empty codes take the account's",
         [](H& h, Settings& s) {
             // The one rule makes the currency matter. The account's "usd" goes into the two empty
             // codes, while "rub" was set already and stays: usd, rub, usd.
             s.checker.rules.emplace_back();
             s.dump.currency = "rub";
             h.account = "usd";
         },
         std::nullopt,
         {"query"},
         false,
         [](const H& h, const Settings& saved) {
             EXPECT_TRUE(h.account_asked);
             expect_codes(saved, "usd", "rub", "usd");
         }},
        {"signed out with a checker rule: nothing filled",
         [](H&, Settings& s) {
             // `account` is left empty here, so there is no code to fill in, and the save still
             // succeeds.
             s.checker.rules.emplace_back();
             s.dump.currency = "rub";
         },
         std::nullopt,
         {"query"},
         false,
         [](const H&, const Settings& saved) { expect_codes(saved, "", "rub", ""); }},
        {"signed in without amounts: the card is not consulted",
         [](H& h, Settings& s) {
             // A daily budget by itself does not count as an amount, so the account is not asked
             // and the codes stay empty.
             s.checker.daily_budget = 100;
             h.account = "usd";
         },
         std::nullopt,
         {"query"},
         false,
         [](const H& h, const Settings& saved) {
             EXPECT_FALSE(h.account_asked);
             expect_codes(saved, "", "", "");
         }},
        {"signed in, a Steam section at 0 only: not consulted",
         [](H& h, Settings& s) {
             // A new section has price 0, which is not an amount to give a currency to.
             s.steam.sections.emplace_back();
             h.account = "usd";
         },
         std::nullopt,
         {"query"},
         false,
         [](const H& h, const Settings& saved) {
             EXPECT_FALSE(h.account_asked);
             expect_codes(saved, "", "", "");
         }},
        {"signed in, a Steam section at 0.01: filled",
         [](H& h, Settings& s) {
             // 0.01 is above 0 and so enough. One amount in the Steam section fills the codes of
             // checker and dump as well.
             s.steam.sections.push_back(autopilot::SteamSection{.price = 0.01});
             h.account = "eur";
         },
         std::nullopt,
         {"query"},
         false,
         [](const H&, const Settings& saved) { expect_codes(saved, "eur", "eur", "eur"); }},
        {"signed in, a repricing floor above 0: filled",
         [](H& h, Settings& s) {
             // This amount lies in the rent section, yet it leads to the same three codes being
             // filled.
             s.rent.reprice_min = 1;
             h.account = "usd";
         },
         std::nullopt,
         {"query"},
         false,
         [](const H&, const Settings& saved) { expect_codes(saved, "usd", "usd", "usd"); }},
    };
}

TEST(SettingsSave, StepTable) {
    for (const SaveCase& c : save_cases()) {
        SCOPED_TRACE(c.name);
        SaveHarness h;
        Settings received = SaveHarness::base();
        c.arrange(h, received);
        const CommandResult result = h.save(std::move(received));

        EXPECT_EQ(h.autostart->calls, c.autostart_calls);
        EXPECT_EQ(h.autostart->present, c.entry_after);
        const Settings stored = snapshot_settings(h.state);
        const auto log = h.events.log();
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, c.error->kind);
            if (c.error->message.empty()) {
                EXPECT_FALSE(result.error().message.empty());
            } else {
                EXPECT_EQ(result.error().message, c.error->message);
            }
            // A failed save leaves file bytes, version and memory alone; the autostart entry is
            // the one thing here that may already have moved, and entry_after covers it.
            EXPECT_EQ(testing::read_file(h.file), h.original);
            EXPECT_EQ(h.state.version(), 0u);
            EXPECT_TRUE(autopilot::settings_equal(stored, SaveHarness::base()));
            EXPECT_EQ(log.size(), 1u) << "no event";
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(h.validations, 2);
        // The test validator adds 1 per pass, so two chained passes give +2; a second pass over
        // the received tree again would give +1.
        EXPECT_EQ(stored.withdraw.interval_minutes,
                  SaveHarness::base().withdraw.interval_minutes + 2)
            << "the second pass works on the first pass's tree and its result is kept";
        EXPECT_EQ(h.state.version(), 1u);
        // Result, event, file and store: one tree; the event before the result.
        ASSERT_EQ(log.size(), 2u);
        // The event is logged first, so a page that sees the result has been sent the new tree
        // already.
        EXPECT_EQ(log[0].name, "settings-updated");
        EXPECT_EQ(log[1].name, "resolved");
        EXPECT_EQ(log[0].payload, result.value());
        EXPECT_EQ(result.value(), settings_json(stored));
        EXPECT_EQ(testing::read_file(h.file), autopilot::write_settings_pretty(stored));
        if (c.check) c.check(h, stored);
    }
}

TEST(SettingsSave, RealValidatorNormalisesAndResultEventFileAndStoreAgree) {
    testing::TempDir dir;
    const auto file = dir.path() / "settings.json";
    // No validator, autostart or account is set here, so the state's own validator runs.
    SettingsState state(file, autopilot::default_settings());
    LogSink events;
    boost::asio::io_context io;

    Settings received = autopilot::default_settings();
    received.withdraw.wallet = "  4100 1234  ";
    // 1 is below the least interval kept and is raised to 5 rather than refused.
    received.withdraw.interval_minutes = 1;
    const CommandResult result =
        run_to_end<CommandResult>(io, settings_save(state, events, received));
    ASSERT_TRUE(result.ok()) << result.error().message;

    const Settings stored = snapshot_settings(state);
    EXPECT_EQ(stored.withdraw.wallet, "4100 1234");
    EXPECT_EQ(stored.withdraw.interval_minutes, 5u);
    auto reread = autopilot::parse_settings_json(testing::read_file(file));
    ASSERT_TRUE(reread.ok());
    EXPECT_TRUE(autopilot::settings_equal(reread.value(), stored));
    EXPECT_EQ(result.value(), settings_json(stored));
    ASSERT_EQ(events.count("settings-updated"), 1u);
    EXPECT_EQ(events.log()[0].payload, result.value());
}

// The wallet's version and scheme are the wallet commands' to set: a save from a copy taken
// before the wallet connected keeps what they stored, and the seller's own fields still go.
TEST(SettingsSave, TheWalletsVersionAndSchemeStayAsTheWalletCommandsSetThem) {
    testing::TempDir dir;
    const auto file = dir.path() / "settings.json";
    SettingsState state(file, autopilot::default_settings());
    LogSink events;
    boost::asio::io_context io;
    const Settings older = autopilot::default_settings();

    Settings connected = older;
    connected.telegram.version = autopilot::WalletVersion::V4r2;
    connected.telegram.scheme = autopilot::WalletScheme::Multichain;
    // This is how a command changes the tree: the lambda edits the current one, not a copy taken
    // earlier.
    const auto set = run_to_end<core::Result<Settings>>(
        io, update_settings_and_announce(state, events, [&](Settings& tree) {
            tree.telegram.version = connected.telegram.version;
            tree.telegram.scheme = connected.telegram.scheme;
        }));
    ASSERT_TRUE(set.ok());

    Settings received = older;
    received.telegram.order_limit = 45;
    // The received tree names another version and scheme than the stored V4r2 and Multichain. The
    // save neither takes them over nor fails on them, while order_limit 45 goes through.
    received.telegram.version = autopilot::WalletVersion::V5r1;
    received.telegram.scheme = autopilot::WalletScheme::Ton;
    const CommandResult result =
        run_to_end<CommandResult>(io, settings_save(state, events, received));
    ASSERT_TRUE(result.ok()) << result.error().message;
    const Settings stored = snapshot_settings(state);
    EXPECT_EQ(stored.telegram.version, autopilot::WalletVersion::V4r2);
    EXPECT_EQ(stored.telegram.scheme, autopilot::WalletScheme::Multichain);
    EXPECT_EQ(stored.telegram.order_limit, 45);
    EXPECT_EQ(result.value()["telegram"]["scheme"], "multichain");
    EXPECT_EQ(result.value()["telegram"]["version"], "v4r2");
    auto reread = autopilot::parse_settings_json(testing::read_file(file));
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread.value().telegram.scheme, autopilot::WalletScheme::Multichain);
}

// A command's change (here the account currency's conversion, as account_currency makes it)
// is not undone by a save from a copy read before it, whatever the seller changed on that
// copy; a copy read afterwards saves as usual, and so does any save when no command changed
// anything.
TEST(SettingsSave, ACopyReadBeforeACommandsChangeIsRefusedAsAConflict) {
    testing::TempDir dir;
    const auto file = dir.path() / "settings.json";
    Settings start = autopilot::default_settings();
    // 500 RUB converted at 0.01 becomes 5 USD, the value looked for after the refused saves.
    start.rent.reprice_min = 500;
    autopilot::set_settings_currency(start, "RUB");
    SettingsState state(file, start);
    LogSink events;
    boost::asio::io_context io;

    Settings unchanged = snapshot_settings(state);
    unchanged.orders.ticket_hours = 30;
    ASSERT_TRUE(run_to_end<CommandResult>(io, settings_save(state, events, unchanged)).ok())
        << "no command changed anything yet";

    // Taken after the first save and before the conversion: it still holds 500 and RUB.
    const Settings stale = snapshot_settings(state);
    ASSERT_TRUE(run_to_end<core::Result<Settings>>(
                    io, update_settings_and_announce(state, events,
                                                     [](Settings& tree) {
                                                         autopilot::convert_settings_currency(
                                                             tree, 0.01, "USD");
                                                     }))
                    .ok());
    const std::string converted_file = testing::read_file(file);

    // The refusal does not hang on what was edited: an untouched copy, one with a field the
    // conversion left alone and one with a converted amount meet the same conflict.
    const struct {
        const char* what;
        std::function<void(Settings&)> edit;
    } stale_saves[] = {
        {"as read", [](Settings&) {}},
        {"with another field changed", [](Settings& t) { t.orders.ticket_hours = 48; }},
        {"with a converted amount changed", [](Settings& t) { t.rent.reprice_min = 600; }},
    };
    for (const auto& c : stale_saves) {
        SCOPED_TRACE(c.what);
        Settings copy = autopilot::settings_clone(stale);
        c.edit(copy);
        const CommandResult result =
            run_to_end<CommandResult>(io, settings_save(state, events, copy));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, core::ErrorKind::Conflict);
        EXPECT_EQ(snapshot_settings(state).rent.reprice_min, 5);
        EXPECT_EQ(snapshot_settings(state).checker.currency, "USD");
        EXPECT_EQ(testing::read_file(file), converted_file);
    }

    // This copy holds 5 and USD, so the save goes through without a settings_get in between.
    Settings fresh = snapshot_settings(state);
    fresh.orders.ticket_hours = 48;
    const CommandResult saved = run_to_end<CommandResult>(io, settings_save(state, events, fresh));
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(snapshot_settings(state).orders.ticket_hours, 48u);
    EXPECT_EQ(snapshot_settings(state).rent.reprice_min, 5);
    EXPECT_EQ(snapshot_settings(state).dump.currency, "USD");
}

// A seller who sets a command's value back on purpose cannot be told from an old copy; the
// refusal sends the page to read afresh, and from that read on the save goes through.
TEST(SettingsSave, SettingACommandsValueBackGoesThroughAfterAFreshRead) {
    testing::TempDir dir;
    Settings start = autopilot::default_settings();
    start.telegram.enabled = true;
    SettingsState state(dir.path() / "settings.json", start);
    LogSink events;
    boost::asio::io_context io;
    ASSERT_TRUE(run_to_end<core::Result<Settings>>(
                    io, update_settings_and_announce(
                            state, events, [](Settings& tree) { tree.telegram.enabled = false; }))
                    .ok());

    // Read after the command, yet with the switch set back to what it was before it, so the tree
    // looks like an old copy and gets a conflict.
    Settings again = snapshot_settings(state);
    again.telegram.enabled = true;
    const CommandResult first = run_to_end<CommandResult>(io, settings_save(state, events, again));
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().kind, core::ErrorKind::Conflict);
    EXPECT_FALSE(snapshot_settings(state).telegram.enabled);

    (void)settings_get(state);
    // The same tree as the first time; the settings_get in between is what lets it pass.
    const CommandResult second = run_to_end<CommandResult>(io, settings_save(state, events, again));
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_TRUE(snapshot_settings(state).telegram.enabled);
}

TEST(SettingsSave, AnEqualTreeIsStillWrittenStoredAndAnnounced) {
    testing::TempDir dir;
    const auto file = dir.path() / "settings.json";
    SettingsState state(file, autopilot::default_settings());
    SettingsWatcher watcher(state);
    LogSink events;
    boost::asio::io_context io;

    const CommandResult result =
        run_to_end<CommandResult>(io, settings_save(state, events, autopilot::default_settings()));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(std::filesystem::exists(file));
    // An equal tree still counts as a replacement: the version goes from 0 to 1, and the watcher
    // sees it.
    EXPECT_EQ(state.version(), 1u);
    EXPECT_TRUE(watcher.has_changed());
    EXPECT_EQ(events.count("settings-updated"), 1u);
}

TEST(SettingsSave, SettingsGetShowsTheEntryOrElseTheStoredFlag) {
    struct Case {
        const char* name;
        bool stored;
        std::optional<bool> entry;  // none: the question fails
        bool with_autostart;
        bool shown;
    };
    // An answer from the entry wins over the stored flag in both directions. If the question fails
    // or there is nobody to ask, the stored flag is shown.
    const Case cases[] = {
        {"entry present", false, true, true, true},
        {"entry absent", true, false, true, false},
        {"question fails", true, std::nullopt, true, true},
        {"no autostart facility", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings tree = autopilot::default_settings();
        tree.general.autostart = c.stored;
        SettingsState state("settings.json", tree);
        auto autostart = std::make_shared<FakeAutostart>();
        autostart->present = c.entry.value_or(false);
        autostart->query_fails = !c.entry;
        // When this is left out, the fake's `present` (false) plays no part, and the stored true
        // is shown.
        if (c.with_autostart) state.set_autostart(autostart);

        const JsonValue shown = settings_json(settings_get(state));
        EXPECT_EQ(shown["general"]["autostart"], c.shown);
        EXPECT_EQ(snapshot_settings(state).general.autostart, c.stored) << "store untouched";
        EXPECT_EQ(state.version(), 0u);
    }
}

// `tree` is a value so that it lives in the coroutine's frame: the caller's loop variable is gone
// before the save runs. Detached spawning leaves no place for the result, so it is dropped.
Task<void> save_ignoring_result(SettingsState& state, EventSink& events, Settings tree) {
    (void)co_await settings_save(state, events, std::move(tree));
}

// The replacement lock covers the whole sequence: while it is held nothing is validated,
// written or announced, and queued saves then run one after the other in arrival order.
TEST(SettingsSave, SavesWaitForTheReplacementLockInOrder) {
    testing::TempDir dir;
    const auto file = dir.path() / "settings.json";
    SettingsState state(file, autopilot::default_settings());
    int validations = 0;
    state.set_validator([&](Settings s) -> core::Result<Settings> {
        ++validations;
        return s;
    });
    LogSink events;
    boost::asio::io_context io;

    auto held = state.replacement_lock().try_lock();
    ASSERT_TRUE(held);
    for (std::uint32_t hours : {30u, 40u}) {
        Settings tree = autopilot::default_settings();
        tree.orders.ticket_hours = hours;
        boost::asio::co_spawn(io, save_ignoring_result(state, events, std::move(tree)),
                              boost::asio::detached);
    }
    // poll() runs what is ready and returns. run() would not come back here, because both saves
    // wait for a lock this thread holds.
    io.poll();
    EXPECT_EQ(state.replacement_lock().waiting(), 2u);
    EXPECT_EQ(validations, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(events.count("settings-updated"), 0u);

    held->release();
    io.restart();
    io.run();
    const auto log = events.log();
    ASSERT_EQ(log.size(), 2u);
    // 30 was spawned first, so it is announced first, and 40 as the last one is what memory and
    // file end with.
    EXPECT_EQ(log[0].payload["orders"]["ticketHours"], 30);
    EXPECT_EQ(log[1].payload["orders"]["ticketHours"], 40);
    EXPECT_EQ(snapshot_settings(state).orders.ticket_hours, 40u);
    EXPECT_EQ(testing::read_file(file), autopilot::write_settings_pretty(snapshot_settings(state)));
}

// Adds one element per call, so the length of the list counts the changes that survived.
Task<void> add_excluded_node(SettingsState& state, EventSink& events) {
    auto result = co_await update_settings_and_announce(
        state, events, [](Settings& s) { s.raise.excluded_nodes.push_back(1); });
    EXPECT_TRUE(result.ok());
}

// Read-modify-write replacers racing on several threads: every change survives,
// and file, store and the last announcement end as the same tree.
TEST(SettingsSave, ConcurrentReplacersEndConsistent) {
    testing::TempDir dir;
    const auto file = dir.path() / "settings.json";
    SettingsState state(file, autopilot::default_settings());
    // Returns the tree unchanged, so the 16 equal elements stay just as they were appended.
    state.set_validator([](Settings s) -> core::Result<Settings> { return s; });
    LogSink events;
    core::VirtualClock clock;
    core::Runtime runtime(clock, core::Runtime::Options{4, 1});

    constexpr int increments = 16;
    std::vector<std::future<void>> done;
    for (int i = 0; i < increments; ++i) {
        done.push_back(boost::asio::co_spawn(runtime.executor(), add_excluded_node(state, events),
                                             boost::asio::use_future));
    }
    // Waits for each task and rethrows its exception; the checks below need them finished.
    for (auto& d : done) d.get();

    const Settings stored = snapshot_settings(state);
    EXPECT_EQ(stored.raise.excluded_nodes.size(), static_cast<std::size_t>(increments))
        << "no replacer lost another's change";
    EXPECT_EQ(state.version(), static_cast<std::uint64_t>(increments));
    EXPECT_EQ(testing::read_file(file), autopilot::write_settings_pretty(stored));
    // The last announcement matches the store if announcing keeps the order of the replacements;
    // two swapped ones would leave a shorter list here.
    EXPECT_EQ(events.log().back().payload, settings_json(stored));
}

// Step 1 happens in the dispatcher's argument extraction: a plain-text refusal, before
// anything else.
TEST(SettingsSave, ArgumentIsReadByKeysOrByPosition) {
    testing::TempDir dir;
    const auto file = dir.path() / "settings.json";
    testing::DispatchHarness harness(false);
    // The command finds its state through this registry, so it must be there before the first
    // call.
    harness.states.manage(std::make_shared<SettingsState>(file, autopilot::default_settings()));
    register_settings_commands(harness.table);

    const JsonValue by_keys = settings_json(autopilot::default_settings());
    JsonValue sections = JsonValue::array();
    // The sections are taken in the order settings_json lists them, which has to be the order
    // positions are read in.
    for (const auto& [key, value] : by_keys.items()) sections.push_back(value);
    // Holds the table's "sixteen" and "seventeen" to the real number of sections: a section added
    // later fails here first.
    ASSERT_EQ(sections.size(), 16u);
    JsonValue seventeen = sections;
    seventeen.push_back(JsonValue::object());

    struct Case {
        const char* name;
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        {"object", R"({"settings":{"orders":{"ticketHours":48}}})", true},
        {"array of sixteen", JsonValue{{"settings", sections}}.dump(), true},
        {"array of seventeen", JsonValue{{"settings", seventeen}}.dump(), false},
        {"null", R"({"settings":null})", false},
        {"number", R"({"settings":5})", false},
        {"missing", "{}", false},
        {"a section of the wrong kind", R"({"settings":{"general":[1]}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case leaves a file behind; removing it makes exists() below speak of this
        // case alone.
        std::filesystem::remove(file);
        const testing::Outcome outcome = harness.call("settings_save", c.body);
        EXPECT_EQ(outcome.resolved, c.accepted) << outcome.value.dump();
        EXPECT_EQ(std::filesystem::exists(file), c.accepted);
        if (!c.accepted) {
            ASSERT_TRUE(outcome.value.is_string()) << "a plain text, not an AppError";
            EXPECT_TRUE(outcome.value.get<std::string>().starts_with(
                "invalid args `settings` for command `settings_save`: "))
                << outcome.value.get<std::string>();
        }
    }
}

}  // namespace
}  // namespace zl::app
