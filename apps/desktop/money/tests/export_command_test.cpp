// finance_export through the command table against the fake marketplace, on the virtual
// clock: the order, the downloads with their pauses, the saved file and its name.
#include <signal.h>
#include <sys/resource.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "desktop/money/export_rules.hpp"
#include "desktop/money/tests/export_fixture.hpp"
#include "desktop/money/tests/withdraw_fixture.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using core::ErrorKind;
using testing::ExportHarness;
using testing::read_file;
using testing::refusal;

TEST(ExportCommand, SavesTheMarketplacesFileByteForByteAndShowsIt) {
    ExportHarness h;
    auto saved = h.export_sales();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const auto path = h.downloads() / "zuvelo_sales.csv";
    EXPECT_EQ(*saved,
              (JsonValue{{"path", path.string()}, {"name", "zuvelo_sales.csv"}, {"rows", 2}}));
    EXPECT_EQ(saved->begin().key(), "path");
    EXPECT_EQ(read_file(path), fakes::fake_export_csv());
    EXPECT_EQ(h.shown, std::vector<std::filesystem::path>{path});

    const auto orders = h.orders();
    ASSERT_EQ(orders.size(), 1u);
    // The whole form is compared, so an extra or missing field fails the test as well as a wrong
    // value.
    EXPECT_EQ(orders[0], (fakes::FormPairs{{"type", "orders_seller"},
                                           {"from", "2026-01-01"},
                                           {"to", "2026-01-31"},
                                           {"format", "csv"},
                                           {"lot_fields", "on"},
                                           {"csrf_token", h.market.account().csrf_token}}));
    EXPECT_EQ(h.downloads_asked(), std::vector<std::string>{"/exports/download?id=exp-1"});
    EXPECT_EQ(h.market.count("/"), 0u) << "the session's token was at hand";
}

TEST(ExportCommand, DatesGoAsTypedOrAreRefusedBeforeAnyRequest) {
    struct Case {
        std::string from, to;
        std::optional<std::pair<std::string, std::string>> sent;  // none: refused
    };
    // Blanks around a date are cut off and an empty date is sent empty. Only the form is checked,
    // not the calendar: 2026-02-30 goes out as typed, while slashes or a month of one digit are
    // refused.
    const std::vector<Case> cases = {
        {"  2026-01-01 ", "", std::pair<std::string, std::string>{"2026-01-01", ""}},
        {"", "2026-02-30", std::pair<std::string, std::string>{"", "2026-02-30"}},
        {"2026/01/01", "2026-01-31", std::nullopt},
        {"2026-01-01", "2026-1-31", std::nullopt},
    };
    for (const auto& c : cases) {
        ExportHarness h;
        auto result = h.export_sales(c.from, c.to);
        if (!c.sent) {
            EXPECT_EQ(refusal(result),
                      std::pair(ErrorKind::Invalid, std::string(export_date_error)));
            // The whole log is checked and not just the orders, so a refused date does not cause a
            // read of the session either.
            EXPECT_TRUE(h.market.log().empty()) << c.from << " " << c.to;
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().message;
        const auto orders = h.orders();
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_EQ(fakes::form_field(orders[0], "from"), c.sent->first);
        EXPECT_EQ(fakes::form_field(orders[0], "to"), c.sent->second);
    }
}

TEST(ExportCommand, OrderRefusalsComeBackWithoutADownload) {
    struct Case {
        std::string answer;
        std::pair<ErrorKind, std::string> refused;
    };
    // A message counts as a refusal even without an error flag, and its first letter is made a
    // capital. A message of blanks only is replaced by the program's own sentence. An answer that
    // is not JSON is a parse error, not a refusal by the marketplace.
    const std::vector<Case> cases = {
        {R"({"url":"/exports/?new=a.b","msg":"слишком много выгрузок"})",
         {ErrorKind::Rejected, "Слишком много выгрузок"}},
        {R"({"error":true,"msg":"   "})",
         {ErrorKind::Rejected, "Zuvelo не создал выгрузку продаж"}},
        {"<html>не JSON</html>",
         {ErrorKind::Parse,
          "Не удалось разобрать страницу Zuvelo: exports/create ответил не JSON"}},
    };
    for (const auto& c : cases) {
        ExportHarness h;
        h.exports.answer_next_order(c.answer);
        EXPECT_EQ(refusal(h.export_sales()), c.refused) << c.answer;
        EXPECT_TRUE(h.downloads_asked().empty());
        EXPECT_TRUE(ExportHarness::names_in(h.downloads()).empty());
    }
}

TEST(ExportCommand, WithoutATokenTheSessionIsReadAgainFirst) {
    ExportHarness h;
    // Only the token is emptied and the session stays signed in, so the export has to fetch a
    // token and not give up.
    h.slots().session->page->csrf_token.clear();
    auto saved = h.export_sales();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(h.market.count("/"), 1u);
    const auto orders = h.orders();
    ASSERT_EQ(orders.size(), 1u);
    // The form must carry the token just read; an empty one here would mean the order was built
    // before the session was read again.
    EXPECT_EQ(fakes::form_field(orders[0], "csrf_token"), h.market.account().csrf_token);
}

TEST(ExportCommand, SignedOutNothingIsAsked) {
    ExportHarness h;
    ASSERT_TRUE(h.call("auth_logout").ok());
    // Clears whatever signing out itself requested, so that an empty log below speaks for the
    // export alone.
    h.market.clear_log();
    EXPECT_EQ(refusal(h.export_sales()),
              std::pair(ErrorKind::Unauthorized, std::string("Сессия не найдена")));
    EXPECT_TRUE(h.market.log().empty());
}

// The virtual moments of the download requests, from the first.
struct DownloadTimes {
    // The callback keeps a pointer to this object, so it has to live until the last download of
    // the harness. The tests declare it after the harness and keep it to the end of the test.
    explicit DownloadTimes(ExportHarness& h) : harness(h) {
        h.exports.on_download([this] {
            // Guards the list between the download callback and gaps(), which may run on different
            // threads.
            std::lock_guard lock(mutex);
            at.push_back(harness.clock().steady_now());
        });
    }
    // Gives one gap fewer than there were requests: three downloads give two gaps, and one or none
    // gives an empty list.
    std::vector<core::Clock::Duration> gaps() {
        std::lock_guard lock(mutex);
        std::vector<core::Clock::Duration> out;
        for (std::size_t i = 1; i < at.size(); ++i) out.push_back(at[i] - at[i - 1]);
        return out;
    }
    ExportHarness& harness;
    std::mutex mutex;
    std::vector<core::Clock::SteadyTime> at;
};

TEST(ExportDownloads, TheArchiveAtTheThirdAttemptAfterTwoPauses) {
    ExportHarness h;
    DownloadTimes times(h);
    // The first two downloads bring no archive and the third does, which makes three requests with
    // two pauses between them.
    h.exports.set_preparing(2);
    auto saved = h.export_sales();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ((*saved)["rows"], 2);
    EXPECT_EQ(h.downloads_asked().size(), 3u);
    // The gaps are compared exactly, which works because they are measured on the virtual clock
    // and not in real time.
    EXPECT_EQ(times.gaps(), (std::vector<core::Clock::Duration>{3s, 3s}));
}

TEST(ExportDownloads, SixAnswersWithoutAnArchiveGiveUp) {
    ExportHarness h;
    DownloadTimes times(h);
    // Six is the number of attempts the export makes, so it never gets to an archive.
    h.exports.set_preparing(6);
    EXPECT_EQ(refusal(h.export_sales()),
              std::pair(ErrorKind::Rejected, std::string(export_still_preparing)));
    EXPECT_EQ(h.downloads_asked().size(), 6u);
    // Six requests have five pauses of 3 s between them, 15 s in all.
    EXPECT_EQ(times.gaps(), std::vector<core::Clock::Duration>(5, 3s));
    EXPECT_TRUE(ExportHarness::names_in(h.downloads()).empty());
    EXPECT_TRUE(h.shown.empty());
}

TEST(ExportDownloads, TheSignatureAloneIsAnArchiveThatCannotBeRead) {
    ExportHarness h;
    // These four bytes open a ZIP file's first entry, and nothing follows them. They are enough
    // for the answer to count as an archive, so the export stops with a parse error after one
    // download and does not wait as if the file were still being prepared.
    h.exports.set_archive(std::string("PK\x03\x04", 4));
    EXPECT_EQ(refusal(h.export_sales()),
              std::pair(ErrorKind::Parse,
                        std::string("Не удалось разобрать страницу Zuvelo: Zuvelo прислал "
                                    "повреждённый архив выгрузки")));
    EXPECT_EQ(h.downloads_asked().size(), 1u);
    EXPECT_TRUE(ExportHarness::names_in(h.downloads()).empty());
}

TEST(ExportDownloads, AFailedRequestIsNotRetried) {
    ExportHarness h;
    h.exports.set_preparing(1);
    // An answer without an archive leads to another attempt, but a failed request ends the export
    // at once, so the count stays at 1 although the fake still has an answer to give.
    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/exports/download");
    auto refused = h.export_sales();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Network);
    EXPECT_EQ(h.market.count("/exports/download"), 1u);
}

TEST(ExportFiles, TakenNamesGetTheNextNumber) {
    ExportHarness h;
    testing::write_file(h.downloads() / "zuvelo_sales.csv", "mine");
    // Numbering begins at 2 and the number goes before the extension. The second round finds both
    // the plain name and (2) taken and moves on to (3).
    for (const char* expected : {"zuvelo_sales (2).csv", "zuvelo_sales (3).csv"}) {
        auto saved = h.export_sales();
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        EXPECT_EQ((*saved)["name"], expected);
        EXPECT_EQ((*saved)["path"], (h.downloads() / expected).string());
        EXPECT_EQ(read_file(h.downloads() / expected), fakes::fake_export_csv());
    }
    // The file that was there first keeps its content: an export takes a free name and does not
    // overwrite.
    EXPECT_EQ(read_file(h.downloads() / "zuvelo_sales.csv"), "mine");

    // A name without an extension gets its number at the end.
    h.exports.set_file("отчёт", "a\n1\n");
    testing::write_file(h.downloads() / "отчёт", "mine");
    auto plain = h.export_sales();
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ((*plain)["name"], "отчёт (2)");
    // The file has two lines, "a" and "1"; the first is the header and is not counted, which
    // leaves one row.
    EXPECT_EQ((*plain)["rows"], 1);
}

TEST(ExportFiles, AnUnsafeEntryNameIsSavedUnderTheUsualName) {
    ExportHarness h;
    // The entry name has a folder part and a line break. It is replaced as a whole and not
    // repaired, so no piece of it appears in the saved name.
    h.exports.set_file("export/line\nbreak.csv", fakes::fake_export_csv());
    auto saved = h.export_sales();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ((*saved)["name"], "zuvelo_sales.csv");
    EXPECT_EQ(ExportHarness::names_in(h.downloads()), std::vector<std::string>{"zuvelo_sales.csv"});
}

// Stores the result through a reference, so that two exports can be joined as plain Task<void> and
// each result read afterwards. The optional is needed because there is no result until the export
// ends, and it must outlive the coroutine.
Task<void> export_into(AppContext& app, std::optional<core::Result<SavedExport>>& out) {
    out = co_await finance_export(app, "2026-01-01", "2026-01-31");
}

TEST(ExportFiles, TwoExportsAtOnceWriteTwoFiles) {
    ExportHarness h;
    std::optional<core::Result<SavedExport>> first, second;
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // variable that lives until the run is over.
    auto both = [&]() -> Task<void> {
        using namespace boost::asio::experimental::awaitable_operators;
        // The operator starts both exports and resumes once both are done, so they compete for the
        // same file name.
        co_await (export_into(h.app(), first) && export_into(h.app(), second));
    };
    h.run(both());
    ASSERT_TRUE(first && first->ok() && second && second->ok());
    // Which of the two gets the plain name is left open; they only must not share one.
    EXPECT_NE((*first)->path, (*second)->path);
    // The numbered name comes first because a space sorts before a dot.
    EXPECT_EQ(ExportHarness::names_in(h.downloads()),
              (std::vector<std::string>{"zuvelo_sales (2).csv", "zuvelo_sales.csv"}));
    for (const auto& name : ExportHarness::names_in(h.downloads())) {
        EXPECT_EQ(read_file(h.downloads() / name), fakes::fake_export_csv()) << name;
    }
}

// Files may grow no further than a few bytes while this lives, and going past that is an
// error instead of a signal.
class FileSizeLimit {
  public:
    // The limit and the signal setting belong to the whole process, so an object of this class
    // should live only around the write under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Has to come before the limit is lowered: by default SIGXFSZ ends the process, while with
        // the signal ignored the write fails with EFBIG.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit changes. The hard limit stays as it was, because a process without
        // privileges could not raise it again in the destructor.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the steps in reverse: the limit goes back up first, so no write can meet the low
    // limit with the signal's former handling in place.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

TEST(ExportFiles, AFailedWriteLeavesNoFile) {
    ExportHarness h;
    // Declared outside the block so that the checks run after the limit is lifted; otherwise the
    // test's own file output could run into it.
    CommandResult result = JsonValue(nullptr);
    {
        FileSizeLimit limit(8);
        result = h.export_sales();
    }
    // This is the system's text for EFBIG, passed on as the message of the error.
    EXPECT_EQ(refusal(result), std::pair(ErrorKind::Internal, std::string("File too large")));
    // The limit of 8 bytes stops the write and not necessarily the creation of the file, so an
    // empty folder means nothing half-written was left behind.
    EXPECT_TRUE(ExportHarness::names_in(h.downloads()).empty());
    EXPECT_TRUE(h.shown.empty());
}

TEST(ExportFiles, DocumentsWhenDownloadsIsUnknownAndAnErrorWithoutEither) {
    ExportHarness h;
    h.downloads_known = false;
    auto saved = h.export_sales();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ((*saved)["path"], (h.documents() / "zuvelo_sales.csv").string());
    EXPECT_TRUE(ExportHarness::names_in(h.downloads()).empty());

    h.documents_known = false;
    // With neither folder known the export fails, and the documents folder still holds only the
    // file from the first call.
    EXPECT_EQ(refusal(h.export_sales()),
              std::pair(ErrorKind::Internal, std::string("Unknown path")));
    EXPECT_EQ(ExportHarness::names_in(h.documents()), std::vector<std::string>{"zuvelo_sales.csv"});
}

TEST(ExportFiles, WithoutEitherFolderTheDownloadsFolderIsMade) {
    ExportHarness h;
    h.downloads_known = false;
    h.documents_known = false;
    // The same two flags led to "Unknown path" in the test before; here the downloads folder can
    // be made, and that alone turns the error into a saved file.
    h.downloads_makeable = true;
    auto saved = h.export_sales();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ((*saved)["path"], (h.made_downloads() / "zuvelo_sales.csv").string());
    EXPECT_EQ(ExportHarness::names_in(h.made_downloads()),
              std::vector<std::string>{"zuvelo_sales.csv"});
    EXPECT_TRUE(ExportHarness::names_in(h.documents()).empty());
}

TEST(ExportFiles, AFailingFileManagerChangesNothing) {
    ExportHarness h;
    h.file_manager_fails = true;
    auto saved = h.export_sales();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ((*saved)["rows"], 2);
    // The file manager was asked once, after the file had been saved, so its failure neither fails
    // the export nor removes the file.
    EXPECT_EQ(h.shown.size(), 1u);
    EXPECT_EQ(read_file(h.downloads() / "zuvelo_sales.csv"), fakes::fake_export_csv());
}

}  // namespace
}  // namespace zl::app
