/*
 * Checks how events travel from the hub to the windows attached to it, and how progress reports
 * are thinned out on the way. Recording listeners stand in for the windows: a test emits, then
 * compares the names and the compact JSON texts that arrived. Routing tests share a fixture with
 * one listener under "main" and one under "tray". Throttling tests drive a virtual clock by hand,
 * so the intervals are exact and no real time passes.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "desktop/context/events.hpp"
#include "desktop/context/tests/events_fixture.hpp"

namespace zl::app {
namespace {

using testing::RecordingListener;
using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

TEST(EventTable, HasTwentySixDistinctValidNames) {
    std::set<std::string_view> names;
    for (const EventSpec& spec : event_table) {
        EXPECT_TRUE(is_valid_event_name(spec.name)) << spec.name;
        names.insert(spec.name);
    }
    // The set folds repeated names together, so a duplicate does not count towards the total.
    EXPECT_EQ(names.size(), 26u);
    EXPECT_EQ(find_event("navigate")->target, EventTarget::Main);
    EXPECT_EQ(find_event("tray-opened")->target, EventTarget::Tray);
    EXPECT_EQ(find_event("lots-progress")->target, EventTarget::All);
}

class EventRouting : public ::testing::Test {
  protected:
    // Every test gets a new fixture object, so both recordings start empty. The labels given here
    // are the ones that fixed targets and emit_to look for.
    void SetUp() override {
        hub.attach("main", main_window);
        hub.attach("tray", tray_window);
    }

    EventHub hub;
    std::shared_ptr<RecordingListener> main_window = std::make_shared<RecordingListener>();
    std::shared_ptr<RecordingListener> tray_window = std::make_shared<RecordingListener>();
};

TEST_F(EventRouting, FixedTargetsAndBroadcasts) {
    struct Case {
        const char* name;
        bool to_main;
        bool to_tray;
    };
    const Case cases[] = {
        {"navigate", true, false},
        {"tray-opened", false, true},
        {"notice-added", true, true},
        {"finance-progress", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recordings keep growing through the loop, so the counts are taken before each emit
        // and only the difference is compared.
        const auto main_before = main_window->received().size();
        const auto tray_before = tray_window->received().size();
        hub.emit(c.name, Json("x"));
        EXPECT_EQ(main_window->received().size() - main_before, c.to_main ? 1u : 0u);
        EXPECT_EQ(tray_window->received().size() - tray_before, c.to_tray ? 1u : 0u);
    }
}

TEST_F(EventRouting, EmitToReachesOnlyThatLabel) {
    hub.emit_to("tray", "lots-wait", Json(20));
    // A label with no window attached is no error; the event simply reaches nobody.
    hub.emit_to("nowhere", "lots-wait", Json(20));
    EXPECT_TRUE(main_window->received().empty());
    ASSERT_EQ(tray_window->received().size(), 1u);
    EXPECT_EQ(tray_window->received()[0].payload, "20");
}

TEST_F(EventRouting, PayloadIsCompactAndSignalsCarryNull) {
    // The ordered JSON type keeps the order of insertion, so the expected text can be compared
    // literally, with "downloaded" ahead of "total".
    Json payload = Json::object();
    payload["downloaded"] = 10;
    payload["total"] = nullptr;
    hub.emit("update-progress", payload);
    emit_signal(hub, "automation-status");
    const auto got = main_window->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].payload, R"({"downloaded":10,"total":null})");
    EXPECT_EQ(got[1].name, "automation-status");
    // A signal has no data but still arrives as the JSON text null, so a listener can parse every
    // payload alike.
    EXPECT_EQ(got[1].payload, "null");
}

TEST_F(EventRouting, FailuresAreDroppedWithoutHarm) {
    struct Throwing final : EventListener {
        void deliver(std::string_view, const std::string&) override {
            throw std::runtime_error("window gone");
        }
    };
    // This joins the recorder already attached as "main" and does not replace it, so the test also
    // shows that one throwing window does not keep the event from the others.
    hub.attach("main", std::make_shared<Throwing>());
    // A broken window, a bad name and a payload that cannot be serialised.
    EXPECT_NO_THROW(hub.emit("notice-added", Json(1)));
    EXPECT_NO_THROW(hub.emit("bad name!", Json(2)));
    // These two bytes are not valid UTF-8, and the JSON library throws when asked to serialise
    // them. The hub has to absorb that, so of the three emits just the first is recorded.
    EXPECT_NO_THROW(hub.emit("notice-added", Json(std::string("\xff\xfe"))));
    ASSERT_EQ(main_window->received().size(), 1u);
    EXPECT_EQ(tray_window->received().size(), 1u);
}

TEST_F(EventRouting, DetachedWindowHearsNothing) {
    auto extra = std::make_shared<RecordingListener>();
    // Several listeners may share a label, and the id returned names this one alone. After
    // detach(id) the fixture's listener goes on hearing events: it ends with two, the extra one
    // with one.
    const auto id = hub.attach("main", extra);
    hub.emit("notice-added", Json(1));
    hub.detach(id);
    hub.emit("notice-added", Json(2));
    EXPECT_EQ(extra->received().size(), 1u);
    EXPECT_EQ(main_window->received().size(), 2u);
}

struct ThrottleCase {
    const char* name;
    milliseconds interval;
};

class ProgressThrottle : public ::testing::TestWithParam<ThrottleCase> {};

// Runs once for each name and interval listed in the instantiation below.
TEST_P(ProgressThrottle, AtMostOncePerIntervalOnTheVirtualClock) {
    const ThrottleCase c = GetParam();
    core::VirtualClock clock;
    EventHub hub;
    auto window = std::make_shared<RecordingListener>();
    hub.attach("main", window);
    ThrottledEmitter emitter(hub, clock, c.name, c.interval);

    EXPECT_TRUE(emitter.emit(Json(1)));  // the first always goes out
    // Traced with 120 ms: report 1 goes out at 0, report 2 is held back at 119, report 3 goes out
    // at 120, and report 4 at the same instant is held back again. The interval runs from the last
    // report sent, and a report held back is dropped, not queued.
    clock.advance(c.interval - milliseconds(1));
    EXPECT_FALSE(emitter.emit(Json(2)));
    clock.advance(milliseconds(1));
    EXPECT_TRUE(emitter.emit(Json(3)));
    EXPECT_FALSE(emitter.emit(Json(4)));
    EXPECT_TRUE(emitter.emit(Json(5), /*always=*/true));  // a final report is never lost
    const auto got = window->received();
    ASSERT_EQ(got.size(), 3u);
    // Reports 2 and 4 never turn up later, so the second delivery is 3 and the third is the forced
    // 5.
    EXPECT_EQ(got[1].payload, "3");
    EXPECT_EQ(got[2].payload, "5");
}

INSTANTIATE_TEST_SUITE_P(Events, ProgressThrottle,
                         ::testing::Values(ThrottleCase{"update-progress", milliseconds(120)},
                                           ThrottleCase{"finance-partial", milliseconds(500)}));

// The clock is never advanced, so after the first report only the done flag can let another
// through. The middle report is dropped even though it is the first to know the total; the last
// one brings that total.
TEST(UpdateProgress, UnknownSizeIsNullAndDoneAlwaysGoesOut) {
    core::VirtualClock clock;
    EventHub hub;
    auto window = std::make_shared<RecordingListener>();
    hub.attach("main", window);
    UpdateProgressEmitter progress(hub, clock);
    EXPECT_TRUE(progress.emit({100, std::nullopt, false}));
    EXPECT_FALSE(progress.emit({200, 500, false}));
    EXPECT_TRUE(progress.emit({500, 500, true}));
    const auto got = window->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].payload, R"({"downloaded":100,"total":null,"done":false})");
    EXPECT_EQ(got[1].payload, R"({"downloaded":500,"total":500,"done":true})");
}

}  // namespace
}  // namespace zl::app
