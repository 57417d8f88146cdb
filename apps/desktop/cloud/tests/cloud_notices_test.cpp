/*
 * Tests what an incoming overview sets off: notices merged into the feed, desktop notifications,
 * window signals and the currency feature check. Most tests build an overview by hand and pass it
 * to one step of the link; the price change test goes through whole sync rounds against the fake
 * server instead. Times matter throughout, so they are set relative to the harness's virtual
 * clock. What counts as new depends on marks kept for one account, which is why several tests
 * first set or use up such a mark.
 */
#include <gtest/gtest.h>

#include "desktop/cloud/sync_loop.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"

namespace zl::app::testing {
namespace {

// The table test gives "at" relative to now and shifts it later; the other tests pass a value that
// already includes now.
JsonValue notice(std::int64_t at, std::string kind, std::string title) {
    return {{"at", at}, {"kind", std::move(kind)}, {"title", std::move(title)}, {"body", "b"}};
}

// Journal and status are present but empty, so only the notices can bring news.
JsonValue overview_with(std::vector<JsonValue> notices) {
    JsonValue overview = {{"journal", JsonValue::array()}, {"status", JsonValue::object()}};
    overview["notices"] = JsonValue::array();
    for (auto& n : notices) overview["notices"].push_back(std::move(n));
    return overview;
}

std::vector<std::string> feed_titles(AppContext& app) {
    std::vector<std::string> titles;
    for (const auto& n : app.states().get<NoticeState>()->list()) titles.push_back(n.title);
    return titles;
}

struct MergeCase {
    const char* name;
    std::vector<JsonValue> notices;  // "at" relative to now
    // A switch that is not listed reads as off, because the harness answers false for unknown
    // keys.
    std::map<std::string, bool> flags;
    std::vector<std::string> feed;   // newest first
    std::vector<std::string> shown;  // desktop notifications, in order
    std::int64_t seen_after;         // relative to now
};

// In the first case the notices arrive newest first, yet "a" at -10 is announced before "b" at -5,
// while the feed lists "b" on top. With four fresh notices the oldest three are shown and the
// fourth reaches only the feed. An age of exactly 300 s still notifies, 301 s does not. A notice
// of a skipped or unknown kind, or with no kind at all, leaves no trace but still moves the mark,
// so it is not looked at again.
TEST(CloudNotices, MergeTable) {
    const MergeCase cases[] = {
        {"oldest first, seen raised to the newest",
         {notice(-5, "problem", "b"), notice(-10, "find", "a")},
         {},
         {"b", "a"},
         {"a", "b"},
         -5},
        {"skipped kinds and unknown kinds still raise the mark",
         {notice(-9, "message", "m"), notice(-8, "delivered", "d"), notice(-7, "stage", "s"),
          notice(-3, "bogus", "x"), JsonValue{{"at", -2}, {"title", "no kind"}}},
         {},
         {},
         {},
         -2},
        {"at most three desktop notifications",
         {notice(-5, "purchase", "1"), notice(-4, "refund", "2"), notice(-3, "call", "3"),
          notice(-2, "find", "4")},
         {},
         {"4", "3", "2", "1"},
         {"1", "2", "3"},
         -2},
        {"older than 300 s goes to the feed only",
         {notice(-301, "problem", "old"), notice(-300, "problem", "edge")},
         {},
         {"edge", "old"},
         {"edge"},
         -300},
        {"quiet kinds and withdraw without its switch",
         {notice(-4, "review", "r"), notice(-3, "update", "u"), notice(-2, "confirmed", "c"),
          notice(-1, "withdraw", "w")},
         {},
         {"w", "c", "u", "r"},
         {},
         -1},
        {"withdraw with its switch",
         {notice(-1, "withdraw", "w")},
         {{"notifyWithdraw", true}},
         {"w"},
         {"w"},
         -1},
        {"non-integer and already seen times are left out",
         {JsonValue{{"at", 1.5}, {"kind", "problem"}}, JsonValue{{"at", "7"}, {"kind", "problem"}},
          notice(-1000, "problem", "seen")},
         {},
         {},
         {},
         -900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHarness h;
        h.flags = c.flags;
        const std::int64_t now = h.clock().unix_seconds();
        // The mark lies 900 s back, so the notice at -1000 counts as seen while the one at -301 is
        // still new to the feed.
        h.cloud->set_seen({42, now - 900});
        std::vector<JsonValue> notices = c.notices;
        for (auto& n : notices) {
            // Only integer times are shifted. The 1.5 and the "7" have to reach the merge as they
            // are, since that case tests how it treats them.
            if (n["at"].is_number_integer()) n["at"] = now + n["at"].get<std::int64_t>();
        }
        // False because no case holds a notice of kind "order".
        EXPECT_FALSE(merge_cloud_notices(h.app(), overview_with(notices), 42));
        EXPECT_EQ(feed_titles(h.app()), c.feed);
        EXPECT_EQ(h.shown_titles(), c.shown);
        EXPECT_EQ(h.cloud->seen().notices_seen, now + c.seen_after);
        // The file has to agree with the mark in memory, even in the last case, where no notice
        // moves it.
        EXPECT_EQ(read_file(h.base.data_file("cloud.json")),
                  serialize_cloud_file({42, now + c.seen_after}));
    }
}

// The stored mark belongs to account 7 and says nothing about account 42, which therefore starts
// at now. The notice from one second earlier falls below that new mark and stays out of the feed,
// so signing in to another account does not bring up its old notices.
TEST(CloudNotices, AnotherAccountStartsFromNow) {
    CloudHarness h;
    const std::int64_t now = h.clock().unix_seconds();
    h.cloud->set_seen({7, now - 900});
    EXPECT_FALSE(
        merge_cloud_notices(h.app(), overview_with({notice(-1 + now, "problem", "p")}), 42));
    EXPECT_TRUE(feed_titles(h.app()).empty());
    EXPECT_EQ(h.cloud->seen(), (CloudState::Seen{42, now}));
    EXPECT_EQ(read_file(h.base.data_file("cloud.json")),
              R"({"userId":42,"noticesSeen":)" + std::to_string(now) + "}");
}

TEST(CloudNotices, OrderAnnouncesOrdersAndTheOverviewSignals) {
    CloudHarness h;
    const std::int64_t now = h.clock().unix_seconds();
    h.cloud->set_seen({42, now - 900});
    h.flags["notifyOrders"] = true;
    // The status is empty and has no sales count, so the one "orders-updated" below must come from
    // the order notice. The other three signals are sent although journal and status hold nothing.
    h.run(apply_cloud_overview(h.app(), overview_with({notice(now - 1, "order", "Новый заказ")}),
                               42));
    EXPECT_EQ(feed_titles(h.app()), std::vector<std::string>{"Новый заказ"});
    EXPECT_EQ(h.count_events("orders-updated"), 1u);
    EXPECT_EQ(h.count_events("automation-status"), 1u);
    EXPECT_EQ(h.count_events("automation-journal"), 1u);
    EXPECT_EQ(h.count_events("cloud-changed"), 1u);
    // The overview is kept whole after the merge, with its notices still inside.
    ASSERT_TRUE(h.cloud->overview());
    EXPECT_EQ((*h.cloud->overview())["notices"].size(), 1u);
}

TEST(CloudNotices, SalesCountChangeAnnouncesOrdersAfterTheFirst) {
    CloudHarness h;
    // These overviews carry no notices, so only the sales count can raise "orders-updated".
    auto with_sales = [](int sales) {
        return JsonValue{
            {"status",
             {{"counters", {{"sales", sales}, {"unread", 2}}}, {"cloud", {{"checker", 4}}}}}};
    };
    // The first count of 3 only sets the reference and the second equals it, so neither announces
    // orders. The counters signal is sent both times all the same.
    h.run(apply_cloud_overview(h.app(), with_sales(3), 42));
    h.run(apply_cloud_overview(h.app(), with_sales(3), 42));
    EXPECT_EQ(h.count_events("orders-updated"), 0u);
    EXPECT_EQ(h.count_events("counters-updated"), 2u);
    // The checker count did not change the second time.
    EXPECT_EQ(h.count_events("checker-status"), 1u);
    // Going from 3 to 4 is the first difference, and it gives exactly one signal.
    h.run(apply_cloud_overview(h.app(), with_sales(4), 42));
    EXPECT_EQ(h.count_events("orders-updated"), 1u);
}

// One server journal entry, as the overview carries it (the fake server keeps plain json).
template <class Json = JsonValue>
Json journal_entry(std::int64_t at, std::string area, std::string level, std::string message) {
    return {{"at", at},
            {"area", std::move(area)},
            {"level", std::move(level)},
            {"message", std::move(message)}};
}

// The server's undercutting reports each price it changed in its journal; the program hears
// of it through the overview the link fetches.
TEST(CloudNotices, APriceTheServerChangedRaisesOneDesktopNotification) {
    for (const bool wanted : {true, false}) {
        SCOPED_TRACE(wanted ? "notifyDump on" : "notifyDump off");
        CloudHarness h;
        h.flags["notifyDump"] = wanted;
        const std::int64_t now = h.clock().unix_seconds();
        auto overview = h.server.overview();
        using Plain = nlohmann::json;
        overview["journal"] = Plain::array();
        // At 30 s old this entry is recent enough to notify; only the rule for the first overview
        // keeps it quiet.
        overview["journal"].push_back(
            journal_entry<Plain>(now - 30, "dump", "success", "Лот 1: 100 → 99 ₽"));
        h.server.set_overview(overview);
        h.run(cloud_sync_round(h.app()));
        // The first overview only marks what is already there.
        EXPECT_TRUE(h.shown_titles().empty());

        overview["journal"].push_back(
            journal_entry<Plain>(now, "dump", "success", "Лот 2: 50 → 48 ₽"));
        // Neither this entry nor the next may notify: one has the right area with the wrong level,
        // the other the right level with the wrong area.
        overview["journal"].push_back(
            journal_entry<Plain>(now, "dump", "warn", "Лот 3: упёрлись в минимум"));
        overview["journal"].push_back(
            journal_entry<Plain>(now, "raise", "success", "Лоты подняты"));
        h.server.set_overview(overview);
        h.run(cloud_sync_round(h.app()));
        // The third round fetches the same journal again. An entry already announced must not be
        // announced twice, so the list below still holds a single title.
        h.run(cloud_sync_round(h.app()));
        EXPECT_EQ(h.shown_titles(),
                  wanted ? std::vector<std::string>{"Цена изменена"} : std::vector<std::string>{});
        // Shows that the rounds really fetched the overview, so the missing second notification is
        // not down to a skipped request.
        EXPECT_GE(h.server.count("GET", "/api/v1/cloud/overview"), 3u);
    }
}

TEST(CloudNotices, PriceChangesTable) {
    struct Case {
        const char* name;
        std::vector<JsonValue> journal;  // "at" relative to now
        // Only the number is compared, since every price change has the same title.
        std::size_t shown;
    };
    const Case cases[] = {
        {"300 s old is still news, 301 s is not",
         {journal_entry(-300, "dump", "success", "a"), journal_entry(-301, "dump", "success", "b")},
         1},
        {"at most three at once",
         {journal_entry(-4, "dump", "success", "1"), journal_entry(-3, "dump", "success", "2"),
          journal_entry(-2, "dump", "success", "3"), journal_entry(-1, "dump", "success", "4")},
         3},
        {"one entry twice is one change",
         {journal_entry(-1, "dump", "success", "a"), journal_entry(-1, "dump", "success", "a")},
         1},
        {"broken entries are skipped",
         {JsonValue{{"at", 1.5}, {"area", "dump"}, {"level", "success"}, {"message", "x"}},
          JsonValue{{"at", -1}, {"area", "dump"}, {"level", "success"}}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHarness h;
        h.flags["notifyDump"] = true;
        const std::int64_t now = h.clock().unix_seconds();
        // An empty journal uses up the account's first overview, which only marks what is there.
        // Without this call the entries below would be marked silently and each case would show
        // nothing.
        announce_price_changes(h.app(), JsonValue{{"journal", JsonValue::array()}}, 42);
        JsonValue overview = {{"journal", JsonValue::array()}};
        for (auto entry : c.journal) {
            // The fractional time stays as it is so that the entry remains broken; the other
            // broken entry has a proper time but no message.
            if (entry["at"].is_number_integer())
                entry["at"] = now + entry["at"].get<std::int64_t>();
            overview["journal"].push_back(std::move(entry));
        }
        announce_price_changes(h.app(), overview, 42);
        // The limits match those for notices: 300 s is the last age that counts, and four changes
        // give three notifications. Two identical entries count as one change.
        EXPECT_EQ(h.shown_titles().size(), c.shown);
    }
}

TEST(CloudNotices, AnotherAccountsPriceChangesAreNotNews) {
    CloudHarness h;
    h.flags["notifyDump"] = true;
    const std::int64_t now = h.clock().unix_seconds();
    announce_price_changes(h.app(), JsonValue{{"journal", JsonValue::array()}}, 42);
    const JsonValue overview = {{"journal", {journal_entry(now, "dump", "success", "a")}}};
    // Account 42 has used up its first overview, but for account 7 this one is the first. The
    // entry is therefore only marked, though it is fresh and the switch is on.
    announce_price_changes(h.app(), overview, 7);
    EXPECT_TRUE(h.shown_titles().empty());
}

// The server counts as lacking the feature only once an enabled overview has arrived; with none
// yet, or with the link disabled, the answer is false. After that "features" has to be an array
// containing "currency": a missing list, an array without it, or the bare string "currency" all
// count as lacking.
TEST(CloudNotices, CurrencyFeatureTable) {
    struct Case {
        std::optional<JsonValue> overview;
        bool lacks;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {JsonValue{{"enabled", false}}, false},
        {JsonValue{{"enabled", true}}, true},
        {JsonValue{{"enabled", true}, {"status", {{"cloud", {{"features", "currency"}}}}}}, true},
        {JsonValue{{"enabled", true}, {"status", {{"cloud", {{"features", {"a"}}}}}}}, true},
        {JsonValue{{"enabled", true}, {"status", {{"cloud", {{"features", {"currency"}}}}}}},
         false},
    };
    for (const auto& c : cases) {
        CloudHarness h;
        // The first case sets nothing, which leaves the state as it is before any overview was
        // received.
        if (c.overview) h.cloud->set_overview(*c.overview);
        EXPECT_EQ(server_lacks_currency_feature(h.app()), c.lacks)
            << (c.overview ? c.overview->dump() : "none");
    }
}

}  // namespace
}  // namespace zl::app::testing
