/*
 * Runs the settings store through its free functions and through a watcher coroutine driven by
 * hand. The first test follows the version number across replacements. The watcher tests call
 * poll() on an io_context, which runs whatever is ready and returns without blocking, so the wake
 * count can be checked between replacements. The last test checks who still owns the state once
 * the loop is gone.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "autopilot/settings.hpp"
#include "core/runtime.hpp"
#include "desktop/settings/settings.hpp"

namespace zl::app {
namespace {

using autopilot::Settings;

TEST(SettingsStore, SnapshotsAreCopiesAndReplaceHandsBackTheOldTree) {
    SettingsState state("settings.json", autopilot::default_settings());
    Settings copy = snapshot_settings(state);
    // Changes the local copy alone; the store must still answer 24 afterwards.
    copy.orders.ticket_hours = 99;
    EXPECT_EQ(snapshot_settings(state).orders.ticket_hours, 24u) << "the store is not shared";

    Settings old = replace_settings(state, copy);
    EXPECT_EQ(old.orders.ticket_hours, 24u);
    EXPECT_EQ(snapshot_settings(state).orders.ticket_hours, 99u);
    EXPECT_EQ(state.version(), 1u);
    replace_settings(state, snapshot_settings(state));
    EXPECT_EQ(state.version(), 2u) << "an equal tree is a replacement too";
    EXPECT_EQ(state.value()["orders"]["ticketHours"], 99);
}

// Counts the wake-ups of one watcher until `limit`.
Task<void> count_wakes(SettingsWatcher& watcher, int& wakes, int limit) {
    // The coroutine keeps references to the caller's watcher and counter, so both must outlive it.
    // With a limit of 3 it finishes on the third wake-up.
    while (wakes < limit) {
        co_await watcher.changed();
        ++wakes;
    }
}

TEST(SettingsStore, WatcherWakesOncePerReplacement) {
    boost::asio::io_context io;
    SettingsState state("settings.json", autopilot::default_settings());
    replace_settings(state, autopilot::default_settings());  // before anyone watches

    SettingsWatcher watcher(state);
    // A watcher starts from the version current at its construction, so the replacement above is
    // already seen.
    EXPECT_FALSE(watcher.has_changed());
    int wakes = 0;
    boost::asio::co_spawn(io, count_wakes(watcher, wakes, 3), boost::asio::detached);
    io.poll();
    EXPECT_EQ(wakes, 0) << "an earlier replacement does not count";

    replace_settings(state, autopilot::default_settings());
    // poll() may leave the context stopped when it runs out of work, and a stopped context runs
    // nothing until restart() is called.
    io.restart();
    io.poll();
    EXPECT_EQ(wakes, 1);
    io.restart();
    io.poll();
    EXPECT_EQ(wakes, 1) << "no second wake-up without a second replacement";

    // Two replacements before the watcher looks again wake it once, at the newest version.
    replace_settings(state, autopilot::default_settings());
    // The version goes from 2 to 4 here, yet the count rises only from 1 to 2.
    replace_settings(state, autopilot::default_settings());
    io.restart();
    io.poll();
    EXPECT_EQ(wakes, 2);
    EXPECT_FALSE(watcher.has_changed());

    replace_settings(state, autopilot::default_settings());
    io.restart();
    io.poll();
    EXPECT_EQ(wakes, 3);
}

TEST(SettingsStore, WatcherSeesAReplacementMadeBeforeItWaits) {
    boost::asio::io_context io;
    SettingsState state("settings.json", autopilot::default_settings());
    SettingsWatcher watcher(state);
    replace_settings(state, autopilot::default_settings());
    EXPECT_TRUE(watcher.has_changed());
    int wakes = 0;
    boost::asio::co_spawn(io, count_wakes(watcher, wakes, 1), boost::asio::detached);
    io.poll();
    EXPECT_EQ(wakes, 1);
}

// A task parked on the settings that holds the state itself, as the server link's does.
Task<void> watch_holding(std::shared_ptr<SettingsState> state) {
    SettingsWatcher watcher(*state);
    for (;;) co_await watcher.changed();
}

TEST(SettingsStore, WatchersParkedAtShutdownAreLetGo) {
    std::weak_ptr<SettingsState> left;
    {
        boost::asio::io_context io;
        auto state =
            std::make_shared<SettingsState>("settings.json", autopilot::default_settings());
        // The weak pointer observes the state without keeping it alive.
        left = state;
        boost::asio::co_spawn(io, watch_holding(state), boost::asio::detached);
        io.poll();
        io.stop();
        // The coroutine frame owns a shared pointer to the state, so the state must let go of its
        // waiters for both to be freed.
        state->drop_watchers();
    }
    EXPECT_TRUE(left.expired()) << "the parked task and the state keep each other alive";
}

}  // namespace
}  // namespace zl::app
