/*
 * Checks the automation journal from recording to the merged answer, along with the status report
 * and the filter for repeated failures. Local entries are recorded through the application harness
 * and observed both in Automation and as events at the main window. Server entries are built as
 * JSON, wrapped in an overview and merged by automation_journal. Tests that need no events build
 * an Automation directly on a virtual clock.
 */
#include <gtest/gtest.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include "desktop/bridge/command_table.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/permissions.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/startup/tests/app_harness.hpp"

namespace zl::app {
namespace {

using Json = nlohmann::ordered_json;

// Carries no id, since the merge computes one from the time and the message. The defaults form a
// valid element, so a test can spoil just one member.
Json server_entry(std::int64_t at, std::string message, std::string area = "orders",
                  std::string level = "info") {
    Json e = Json::object();
    e["at"] = at;
    e["area"] = std::move(area);
    e["level"] = std::move(level);
    e["message"] = std::move(message);
    return e;
}

Json overview_with_journal(Json journal) {
    Json overview = Json::object();
    overview["journal"] = std::move(journal);
    return overview;
}

// The fixed value catches a change in the computation, which would give known entries new ids. The
// range from 2^51 up to 2^52 keeps ids far above the small local counters and still exact in a
// double. The samples cover a negative time, empty and non-ASCII text, and the largest time.
TEST(ServerJournalId, MatchesTheKnownValueAndStaysInItsRange) {
    EXPECT_EQ(server_journal_id(0, "abc"), 3010522122690880ULL);
    for (const auto& [at, message] : std::vector<std::pair<std::int64_t, std::string>>{
             {-1, ""}, {1700000000, "Заказ оплачен"}, {INT64_MAX, "x"}}) {
        const auto id = server_journal_id(at, message);
        EXPECT_GE(id, 1ULL << 51);
        EXPECT_LT(id, 1ULL << 52);
    }
}

TEST(ServerJournalEntry, SkipsBrokenElementsOneByOne) {
    // Valid elements stand at both ends, so the test also fails if reading stops at the first
    // broken one. Between them are a fractional time, a missing message, an unknown area, a
    // numeric level and a time that is too large.
    Json journal = Json::array();
    journal.push_back(server_entry(10, "kept first"));
    journal.push_back(
        Json::parse(R"({"at":1700000000.5,"area":"orders","level":"info","message":"fraction"})"));
    journal.push_back(Json::parse(R"({"at":5,"area":"orders","level":"info"})"));
    journal.push_back(server_entry(6, "no area", "nowhere"));
    journal.push_back(Json::parse(R"({"at":7,"area":"orders","level":3,"message":"number"})"));
    // 2^64 - 1 fits an unsigned 64-bit integer but not the signed time, so it must be refused, not
    // wrapped to -1.
    journal.push_back(Json::parse(R"({"at":18446744073709551615,"area":"orders","level":"info",
                                      "message":"too big"})"));
    // The area may also be an object whose only key is the name, with null as its value; the
    // answer gives it back as plain "fox".
    journal.push_back(Json::parse(
        R"({"at":-3,"area":{"fox":null},"level":"warn","message":"kept last","id":99})"));

    core::VirtualClock clock;
    Automation state(clock);
    const Json overview = overview_with_journal(journal);
    const Json answer = core::record_to_ordered(automation_journal(state, &overview));
    // Newest first puts time 10 before -3, which here matches the input order.
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0]["message"], "kept first");
    EXPECT_EQ(answer[1]["message"], "kept last");
    EXPECT_EQ(answer[1]["area"], "fox");
    // The server's own id is not used.
    EXPECT_EQ(answer[1]["id"], server_journal_id(-3, "kept last"));
}

class JournalTest : public ::testing::Test {
  protected:
    testing::AppHarness h;
    // Dereferences without a check, so it depends on the harness having registered Automation.
    Automation& state() { return *h.app.states().get<Automation>(); }
};

TEST_F(JournalTest, EntriesAreNumberedStoredAndAnnounced) {
    record_journal_entry(h.app, JournalArea::Raise, JournalLevel::Success, "Лоты подняты вручную");
    record_journal_text(h.app, JournalArea::Lots, JournalLevel::Warn, "second");
    const auto entries = state().local_entries();
    ASSERT_EQ(entries.size(), 2u);
    // The list runs newest first while events arrive in the order of recording, so entry 1 is last
    // here but first among the events.
    EXPECT_EQ(entries[0].id, 2u);
    EXPECT_EQ(entries[1].id, 1u);
    const auto events = h.main_window->received();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "automation-entry");
    // Compared as text, so the order of the members and the compact form count too.
    EXPECT_EQ(
        events[0].payload,
        R"({"id":1,"at":1735689600,"area":"raise","level":"success","message":"Лоты подняты вручную"})");
}

// A clock 5000 seconds before the epoch must give 0, not a negative time.
TEST_F(JournalTest, ClockBefore1970RecordsZero) {
    h.clock.set_system_time(core::Clock::SystemTime(std::chrono::seconds(-5000)));
    record_journal_text(h.app, JournalArea::Online, JournalLevel::Info, "early");
    EXPECT_EQ(state().local_entries().at(0).at, 0);
}

TEST_F(JournalTest, The301stEntryDropsTheOldestAndIdsKeepGrowing) {
    for (int i = 1; i <= 301; ++i) {
        record_journal_text(h.app, JournalArea::Lots, JournalLevel::Info, std::to_string(i));
    }
    const auto entries = state().local_entries();
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(entries.front().id, 301u);
    // Entry 1 has made room, so "2" is now the oldest. The next id is 302 although only 300
    // entries are held, which shows that ids do not come from the size.
    EXPECT_EQ(entries.back().message, "2");
    record_journal_text(h.app, JournalArea::Lots, JournalLevel::Info, "next");
    EXPECT_EQ(state().local_entries().front().id, 302u);
}

TEST_F(JournalTest, MergeSortsNewestFirstServerBeforeLocalAndCapsAt300) {
    for (int i = 0; i < 300; ++i) {
        record_journal_text(h.app, JournalArea::Lots, JournalLevel::Info, "local");
    }
    // Relies on the virtual clock standing still, so that all 300 local entries share this second.
    const std::int64_t now = h.clock.unix_seconds();
    Json journal = Json::array();
    // These run from one to 300 seconds before the local entries, so the cap should cut every one
    // of them.
    for (int i = 0; i < 300; ++i) journal.push_back(server_entry(now - 1 - i, "old server"));
    journal.push_back(server_entry(now, "same second"));
    journal.push_back(server_entry(now + 10, "newest"));
    const Json overview = overview_with_journal(journal);

    const Json answer = core::record_to_ordered(automation_journal(state(), &overview));
    // Of 602 entries the first 300 are "newest", "same second" and 298 local ones, with ids from
    // 300 down to 3.
    ASSERT_EQ(answer.size(), 300u);
    EXPECT_EQ(answer[0]["message"], "newest");
    EXPECT_EQ(answer[1]["message"], "same second");  // larger id than any local entry
    EXPECT_EQ(answer[2]["message"], "local");
    EXPECT_EQ(answer[2]["id"], 300);
    EXPECT_EQ(answer[299]["message"], "local");
    for (std::size_t i = 1; i < answer.size(); ++i) {
        EXPECT_GE(answer[i - 1]["at"].get<std::int64_t>(), answer[i]["at"].get<std::int64_t>());
    }
}

TEST(AutomationStatus, ServerStatusWithoutCloudElseLocalRecord) {
    core::VirtualClock clock;
    Automation state(clock);
    // What a fresh Automation reports. The cases below expect it whenever the overview offers no
    // status object.
    const std::string empty_local =
        R"({"support":{"sentAt":null,"orders":0,"note":null},)"
        R"("withdraw":{"checkedAt":null,"available":null,"total":null,"unit":null,"note":null},)"
        R"("raise":[],"dump":[],"online":{"active":false,"lastAt":null,"note":null},)"
        R"("reviews":{"checkedAt":null,"replied":0,"note":null},)"
        R"("replies":{"active":false,"replied":0,"lastAt":null,"note":null},"promo":[]})";
    struct Case {
        const char* overview;  // null: no overview yet
        std::string expected;
    };
    // A server status is passed on with only "cloud" taken out and no absent member filled in. A
    // status that is an array, a string or missing falls back to the local record.
    const Case cases[] = {
        {nullptr, empty_local},
        {R"({"status":{"cloud":{"checker":3},"online":{"active":true}}})",
         R"({"online":{"active":true}})"},
        {R"({"status":{"raise":[],"online":{"active":false}}})",
         R"({"raise":[],"online":{"active":false}})"},
        {R"({"status":[1,2]})", empty_local},
        {R"({"status":"text"})", empty_local},
        {R"({"journal":[]})", empty_local},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overview ? c.overview : "none");
        std::optional<Json> overview;
        if (c.overview) overview = Json::parse(c.overview);
        // The null pointer stands for no overview at all, which is a different case from an
        // overview without a status.
        EXPECT_EQ(core::record_to_ordered(automation_status(state, overview ? &*overview : nullptr))
                      .dump(),
                  c.expected);
    }
}

TEST(JournalFailures, RepeatedTextIsNewOnlyOnceUntilCleared) {
    core::VirtualClock clock;
    Automation state(clock);
    // True means the text differs from the last one noted under this key, so the caller can report
    // it once. A new text counts as new, and clearing the key makes even the same text new again.
    EXPECT_TRUE(state.note_failure("cloud-sync", "no connection"));
    EXPECT_FALSE(state.note_failure("cloud-sync", "no connection"));
    EXPECT_TRUE(state.note_failure("cloud-sync", "timeout"));
    state.clear_failure("cloud-sync");
    EXPECT_TRUE(state.note_failure("cloud-sync", "timeout"));
}

}  // namespace
}  // namespace zl::app
