/*
 * Runs the notice feed end to end: files are placed in the harness's data folder, setup_app builds
 * the feed from them, and the results are read back from memory, disk and the main window's
 * events. Files must be written before set-up, because that is when they are loaded. The cases
 * cover numbering, the limit of 100, tolerant and refused input, and which reports reach the feed
 * or the desktop.
 */
#include <gtest/gtest.h>

#include "desktop/cloud/cloud.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/tests/app_harness.hpp"

namespace zl::app {
namespace {

using Json = nlohmann::ordered_json;
using testing::read_file;
using testing::write_file;

// `extra` is pasted in as raw text after the last fixed member, so it must start with a comma.
// That lets a test leave out the link, add unknown members or break the JSON on purpose.
std::string stored_notice(std::uint64_t id, std::string_view kind = "withdraw",
                          std::string_view extra = R"(,"link":null)") {
    return R"({"id":)" + std::to_string(id) + R"(,"at":100,"kind":")" + std::string(kind) +
           R"(","title":"t","body":"b","read":true)" + std::string(extra) + "}";
}

std::string stored_list(int count) {
    std::string text = "[";
    // Counts down so that the highest id comes first, as in a saved feed.
    for (int i = count; i >= 1; --i) {
        text += stored_notice(static_cast<std::uint64_t>(i));
        if (i > 1) text += ",";
    }
    return text + "]";
}

// A feed created by the set-up step from what the data folder holds.
class NoticeFeed : public ::testing::Test {
  protected:
    void start() { ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok()); }
    // Valid only after start(), which creates the feed.
    NoticeState& feed() { return *h.app.states().get<NoticeState>(); }
    std::filesystem::path file() const { return h.data_file("notices.json"); }
    Json stored() const { return Json::parse(read_file(file())); }
    void push(std::string title = "t") {
        push_notice(h.app, NoticeKind::Withdraw, std::move(title), "b", std::nullopt);
    }

    testing::AppHarness h;
};

TEST_F(NoticeFeed, IdsStartAtOneAndAgainAfterClear) {
    start();
    push();
    push();
    EXPECT_EQ(feed().list().front().id, 2u);
    notices_clear(feed());
    // Clearing writes an empty array and keeps the file. With no ids left to build on, the next
    // push starts from 1 again.
    EXPECT_EQ(read_file(file()), "[]");
    push();
    EXPECT_EQ(feed().list().front().id, 1u);
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(NoticeFeed, PushIsStoredAndAnnouncedWithNullLink) {
    start();
    push_notice(h.app, NoticeKind::Update, "Доступна версия 1.2.0",
                "Обновить можно в уведомлении внизу окна");
    // One text serves both checks: the file holds it inside brackets and the event carries it
    // alone. The link member is present as null, not left out.
    const std::string expected =
        R"({"id":1,"at":1735689600,"kind":"update","title":"Доступна версия 1.2.0",)"
        R"("body":"Обновить можно в уведомлении внизу окна","link":null,"read":false})";
    EXPECT_EQ(read_file(file()), "[" + expected + "]");
    const auto events = h.main_window->received();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "notice-added");
    EXPECT_EQ(events[0].payload, expected);
    // The temporary file must have taken the place of the real one, with nothing left behind.
    EXPECT_FALSE(std::filesystem::exists(h.data_file("notices.json.tmp")));
}

TEST_F(NoticeFeed, The101stPushDropsTheOldest) {
    start();
    // Titles carry the push number, so after 101 pushes the feed should run from "101" down to
    // "2".
    for (int i = 1; i <= 101; ++i) push(std::to_string(i));
    const auto list = feed().list();
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front().title, "101");
    EXPECT_EQ(list.back().title, "2");
    EXPECT_EQ(stored().size(), 100u);
}

TEST_F(NoticeFeed, A120NoticeFileLoadsWholeAndTheNextPushLeaves100) {
    write_file(file(), stored_list(120));
    start();
    EXPECT_EQ(feed().list().size(), 120u);
    push();
    // Loading does not trim, so the new id follows 120. The push then drops 21 entries and leaves
    // ids 121 down to 22.
    EXPECT_EQ(feed().list().front().id, 121u);
    EXPECT_EQ(stored().size(), 100u);
}

TEST_F(NoticeFeed, LoadDropsMessagesAndReadsMissingLinkAsNone) {
    // Three elements: a "message" to be dropped, an order with no link member, and a find with a
    // link and an unknown member that is ignored.
    write_file(file(), "[" + stored_notice(3, "message") + "," + stored_notice(2, "order", "") +
                           "," + stored_notice(1, "find", R"(,"link":"orders/7/","extra":1)") +
                           "]");
    start();
    const auto list = feed().list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, NoticeKind::Order);
    EXPECT_FALSE(list[0].link.has_value());
    EXPECT_EQ(list[1].link, "orders/7/");
    EXPECT_TRUE(h.main_window->received().empty());  // nothing to report
    // Nothing read at start is written back.
    EXPECT_NE(read_file(file()).find("message"), std::string::npos);
}

// A stored feed that cannot be used is set aside, never overwritten, and the seller is told.
TEST_F(NoticeFeed, UnusableFileIsKeptAsideAndReported) {
    // Each text fails at a different step: parsing, the check for an array, a required member, the
    // kind name and the encoding. The third also lacks a link, but that is allowed, so only "read"
    // makes it fail.
    const std::string broken[] = {
        "[" + stored_notice(1, "withdraw", R"(,"read":)") + "]",       // not JSON
        R"({"notices":[]})",                                           // an object
        R"([{"id":1,"at":5,"kind":"order","title":"t","body":"b"}])",  // no "read"
        "[" + stored_notice(1, "no-such-kind") + "]",
        "\xff\xfe[]",  // not UTF-8
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        // Each text gets its own harness, so no feed or set-aside file carries over from the case
        // before.
        testing::AppHarness fresh;
        const auto path = fresh.data_file("notices.json");
        write_file(path, text);
        ASSERT_TRUE(setup_app(fresh.app, SetupSeams{}).ok());
        // The set-aside copy must match byte for byte, so nothing the seller had is lost.
        EXPECT_EQ(read_file(fresh.data_file("notices.json.bad")), text);
        const auto list = fresh.app.states().get<NoticeState>()->list();
        ASSERT_EQ(list.size(), 1u);
        // Nothing was taken from the broken file, so the report itself is the first notice.
        EXPECT_EQ(list[0].id, 1u);
        EXPECT_EQ(list[0].kind, NoticeKind::Problem);
        EXPECT_NE(list[0].body.find("notices.json.bad"), std::string::npos);
        // The new file holds just that notice.
        EXPECT_EQ(Json::parse(read_file(path)).size(), 1u);
    }
}

TEST_F(NoticeFeed, FilesSetAsideBeforeTheFeedExistsAreReportedOnceItDoes) {
    // Both texts are well-formed JSON that the loaders still refuse, so they test the checks on
    // content, not the parser.
    write_file(h.data_file("lots.json"), R"({"sections":[1,2],"sections":[3]})");
    write_file(h.data_file("cloud.json"), R"({"userId":7,"noticesSeen":1.5})");
    start();
    EXPECT_TRUE(std::filesystem::exists(h.data_file("lots.json.bad")));
    EXPECT_TRUE(std::filesystem::exists(h.data_file("cloud.json.bad")));
    const auto list = feed().list();
    ASSERT_EQ(list.size(), 2u);
    // The feed is newest first, so the report about lots.json, which was added first, comes
    // second.
    EXPECT_NE(list[1].body.find("lots.json"), std::string::npos);
    EXPECT_NE(list[0].body.find("cloud.json"), std::string::npos);
    // A refused cloud file leaves the default value, not a partly read one.
    EXPECT_EQ(h.app.states().get<CloudState>()->seen(), CloudState::Seen{});
}

TEST_F(NoticeFeed, ReadMarksEverythingAndRewritesTheFile) {
    start();
    push();
    push();
    notices_read(feed());
    for (const Notice& n : feed().list()) EXPECT_TRUE(n.read);
    EXPECT_EQ(stored()[0]["read"], true);
    // Already read: still rewritten (a file removed meanwhile comes back).
    std::filesystem::remove(file());
    // The file is rebuilt from memory, so both notices must come back although nothing changed.
    notices_read(feed());
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(h.main_window->received().size(), 2u);  // only the two pushes announced
}

TEST_F(NoticeFeed, AddNoticeFollowsTopicAndSetting) {
    start();
    // The transparent comparison allows a lookup by string_view without building a string. The
    // seams keep references to these locals, so they may only be called while the test body runs.
    std::map<std::string, bool, std::less<>> flags;
    std::vector<std::string> shown;
    h.app.seams().general_flag = [&](std::string_view key) {
        auto it = flags.find(key);
        return it != flags.end() && it->second;
    };
    h.app.seams().show_notification = [&](std::string_view title, std::string_view) {
        shown.emplace_back(title);
    };

    add_notice(h.app, JournalArea::Withdraw, "Вывод отправлен", "100 ₽");
    ASSERT_EQ(feed().list().size(), 1u);
    EXPECT_EQ(feed().list()[0].link, "account/balance");
    // No flag is set yet, so the withdrawal enters the feed without a desktop notification.
    EXPECT_TRUE(shown.empty());

    flags["notifyDump"] = true;
    // The reverse case: a notification is shown and the feed does not grow.
    add_notice(h.app, JournalArea::Dump, "Цена изменена", "");
    EXPECT_EQ(feed().list().size(), 1u);
    EXPECT_EQ(shown, std::vector<std::string>{"Цена изменена"});

    // Lots has no setting assigned in add_notice, so this flag is not consulted and the call has
    // no effect.
    flags["notifyLots"] = true;
    add_notice(h.app, JournalArea::Lots, "x", "y");
    EXPECT_EQ(feed().list().size(), 1u);
    EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
}  // namespace zl::app
