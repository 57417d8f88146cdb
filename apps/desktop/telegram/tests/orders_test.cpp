// The order book: loaded once per run, interrupted payments repaired and announced.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/telegram/orders.hpp"
#include "desktop/telegram/secrets.hpp"

namespace zl::app::testing {
namespace {

using autopilot::Job;
using autopilot::JobStatus;
using core::ErrorKind;
using core::MemorySecretStore;

// Writes one job as JSON text by hand, so a test can hold the exact bytes it put on disk. The id,
// status and note go in unescaped and must not contain quotes or backslashes. Without a note the
// key is left out altogether, not written as null.
std::string job(const char* id, const char* status, bool test, const char* note = nullptr) {
    std::string text = std::string(R"({"orderId":")") + id +
                       R"(","buyer":"b","buyerId":1,"title":"t",)"
                       R"("product":{"kind":"stars","quantity":50},"status":")" +
                       status + R"(","test":)" + (test ? "true" : "false") +
                       R"(,"createdAt":1,"updatedAt":2,"seen":0)";
    if (note) text += std::string(R"(,"note":")") + note + "\"";
    return text + "}";
}

// One run of the program: the harness and its data folder.
struct BookWorld {
    std::filesystem::path file() { return h.app().folders().data / "telegram-orders.json"; }
    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the text is on disk before the next call reads it. Binary mode keeps the bytes as given
    // for the later comparisons.
    void put(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
    // Returns the raw bytes; a file that cannot be opened gives an empty string.
    std::string on_disk() {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    core::Result<void> restore() { return h.run(restore_telegram_orders(h.app())); }
    std::vector<Notice> notices() { return h.app().states().get<NoticeState>()->list(); }
    // Empty in two cases: the state has not been created yet, or it exists but holds no loaded
    // orders. An empty book is a vector without jobs, which is a different answer.
    std::optional<std::vector<Job>> book() {
        auto state = h.app().states().get<TelegramState>();
        return state ? state->orders() : std::nullopt;
    }

    // Owns the app with its states, so a new BookWorld is a new run in which nothing has been
    // loaded.
    CloudHarness h;
};

// Deriving from BookWorld lets the tests call its helpers directly, while the table tests can
// still build further worlds inside one test.
struct OrderBook : ::testing::Test, BookWorld {};

// A missing file counts as loaded: the book is present but empty, and the file is not created just
// to record that.
TEST_F(OrderBook, NoFileGivesAnEmptyBookAndWritesNothing) {
    ASSERT_TRUE(restore().ok());
    ASSERT_TRUE(book());
    EXPECT_TRUE(book()->empty());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(notices().empty());
}

// Each row is a file text with the notices and the file state it must lead to. A test job is
// repaired and rewritten like a real one but not announced. In a refused list the valid job A is
// not repaired either, because one bad entry rejects the whole text.
TEST_F(OrderBook, RepairsAnnouncesAndRewritesOnce) {
    const struct {
        const char* name;
        std::string text;
        // Jobs are announced in file order and each notice goes to the front, so A followed by B
        // gives orders/B/ before orders/A/.
        std::vector<std::string> links;  // of the notices, front of the feed first
        bool rewritten;
    } cases[] = {
        {"one delivering", "[" + job("A1", "delivering", false) + "]", {"orders/A1/"}, true},
        {"a test job: no notice", "[" + job("T", "delivering", true) + "]", {}, true},
        {"two: B's notice in front",
         "[" + job("A", "delivering", false) + "," + job("X", "delivered", false) + "," +
             job("B", "delivering", false) + "]",
         {"orders/B/", "orders/A/"},
         true},
        {"already unconfirmed: untouched",
         "[" + job("U", "unconfirmed", false, "старая заметка") + "]",
         {},
         false},
        {"a refused list (one job without test)",
         "[" + job("A", "delivering", false) + R"(,{"orderId":"Z"}])",
         {},
         false},
        {"not JSON", "{", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BookWorld one;  // a run of its own: the book loads once per run
        one.put(c.text);
        // Succeeds for the refused and the broken text as well: an unreadable book is not an error
        // of the restore.
        ASSERT_TRUE(one.restore().ok());
        const auto feed = one.notices();
        ASSERT_EQ(feed.size(), c.links.size());
        for (std::size_t i = 0; i < feed.size(); ++i) {
            EXPECT_EQ(feed[i].kind, NoticeKind::Problem);
            EXPECT_EQ(feed[i].title, "Проверьте выдачу Telegram");
            EXPECT_EQ(feed[i].body, interrupted_payment_note);
            EXPECT_EQ(feed[i].link, c.links[i]);
            EXPECT_FALSE(feed[i].read);
        }
        // One event per notice, so the rows without notices must not send any.
        EXPECT_EQ(one.h.count_events("notice-added"), c.links.size());
        if (!c.rewritten) {
            // Compared byte for byte, so even rewriting the same content in another form would
            // fail here.
            EXPECT_EQ(one.on_disk(), c.text);
            continue;
        }
        auto jobs = autopilot::read_job_list(one.on_disk());
        ASSERT_TRUE(jobs.ok());
        for (const Job& j : *jobs) {
            EXPECT_NE(j.status, JobStatus::Delivering);
            // X was already delivered and only shows that a job between two repaired ones does not
            // get their status or note.
            if (j.order_id != "X") {
                EXPECT_EQ(j.status, JobStatus::Unconfirmed);
                EXPECT_EQ(j.note, std::string(interrupted_payment_note));
            }
        }
        // Reading the file and writing it again must give the same bytes, which shows the file
        // came from the book's own writer. The next check ties the copy in memory to the one on
        // disk.
        EXPECT_EQ(autopilot::write_job_list(*jobs), one.on_disk());
        EXPECT_EQ(*one.book(), *jobs);
    }
}

// Only a payment cut off while delivering is in doubt; every other status is left as it
// stands, its note included, and the file is not written.
TEST_F(OrderBook, OnlyDeliveringIsRepairedOfTheEightStatuses) {
    const char* statuses[] = {"waiting",     "confirming", "delivering", "delivered",
                              "unconfirmed", "refunded",   "failed",     "funds"};
    for (const char* status : statuses) {
        SCOPED_TRACE(status);
        // The single status that is repaired; the expected status, note, notice count and file
        // text below all follow from this flag.
        const bool repaired = std::string_view(status) == "delivering";
        BookWorld one;
        const std::string text = "[" + job("S", status, false, "старая заметка") + "]";
        one.put(text);
        ASSERT_TRUE(one.restore().ok());
        const auto book = one.book();  // a copy: a reference into it must outlive this line
        ASSERT_TRUE(book);
        ASSERT_EQ(book->size(), 1u);
        const Job& held = (*book)[0];
        // Turns the status text into the enum through the program's own matcher, so the table can
        // stay in the words used in the file.
        const auto expected = autopilot::match_job_status(repaired ? "unconfirmed" : status);
        ASSERT_TRUE(expected.ok());
        EXPECT_EQ(held.status, *expected);
        // The repair replaces an existing note; it does not append to it.
        EXPECT_EQ(held.note,
                  repaired ? std::string(interrupted_payment_note) : std::string("старая заметка"));
        EXPECT_EQ(one.notices().size(), repaired ? 1u : 0u);
        EXPECT_EQ(one.h.count_events("notice-added"), repaired ? 1u : 0u);
        if (repaired) {
            EXPECT_EQ(one.on_disk(), autopilot::write_job_list(*book));
        } else {
            EXPECT_EQ(one.on_disk(), text);
        }
    }
}

// The second restore must not look at the file again. If it did, A2 would be repaired too, giving
// a second notice, a rewritten file and another book.
TEST_F(OrderBook, LoadedOnceEvenWhenTheFileChanges) {
    put("[" + job("A1", "delivering", false) + "]");
    ASSERT_TRUE(restore().ok());
    put("[" + job("A2", "delivering", false) + "]");
    ASSERT_TRUE(restore().ok());
    EXPECT_EQ(notices().size(), 1u);
    EXPECT_EQ(on_disk(), "[" + job("A2", "delivering", false) + "]");
    ASSERT_EQ(book()->size(), 1u);
    EXPECT_EQ((*book())[0].order_id, "A1");
}

// Both restores start before either has finished. The second must take over the result of the
// first; if each loaded for itself, the payment would be announced twice.
TEST_F(OrderBook, TwoRunsTogetherReadAndAnnounceOnce) {
    put("[" + job("A1", "delivering", false) + "]");
    // The coroutine reaches this through the lambda object, not through a copy in its own frame.
    // The lambda therefore has a name and lives until h.run returns; calling a temporary one here
    // could leave the coroutine with a dangling capture if it outlived the statement.
    auto both = [this]() -> Task<void> {
        using namespace boost::asio::experimental::awaitable_operators;
        auto [a, b] =
            co_await (restore_telegram_orders(h.app()) && restore_telegram_orders(h.app()));
        EXPECT_TRUE(a.ok());
        EXPECT_TRUE(b.ok());
    };
    h.run(both());
    EXPECT_EQ(notices().size(), 1u);
    EXPECT_EQ(h.count_events("notice-added"), 1u);
}

// The hundred pushes take ids 1 to 100 with the bodies "0" to "99". The repair's notice becomes id
// 101 at the front, the feed stays at 100, and the entry with body "0" falls off, so the last one
// reads "1".
TEST_F(OrderBook, AFullFeedDropsItsOldest) {
    auto feed = h.app().states().get<NoticeState>();
    for (int i = 0; i < 100; ++i) feed->push(NoticeKind::Order, "t", std::to_string(i), {}, i);
    put("[" + job("A1", "delivering", false) + "]");
    ASSERT_TRUE(restore().ok());
    const auto list = feed->list();
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front().link, "orders/A1/");
    EXPECT_EQ(list.front().id, 101u);
    EXPECT_EQ(list.back().body, "1");
}

// The restore needs the secret store before anything else. When that read fails, no TelegramState
// is created and no notice is pushed, so the failed attempt does not count as the one load of the
// run.
TEST_F(OrderBook, AStoreFailureEndsBeforeTheStateOrTheFile) {
    put("[" + job("A1", "delivering", false) + "]");
    h.secrets->fail(MemorySecretStore::Operation::Read, "locked");
    auto failed = restore();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Storage);
    EXPECT_FALSE(h.app().states().get<TelegramState>());
    EXPECT_TRUE(notices().empty());
    h.secrets->clear_failures();
    // The retry in the same run does the full repair, which it could not if the failure had been
    // remembered as loaded.
    ASSERT_TRUE(restore().ok());
    EXPECT_EQ(notices().size(), 1u);
}

}  // namespace
}  // namespace zl::app::testing
