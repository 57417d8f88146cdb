// translate_text and translator_status against the fake translation service.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "desktop/chat/tests/translate_fixture.hpp"
#include "translator/service.hpp"

namespace zl::app::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* limit_text =
    "Дневной лимит бесплатного перевода на этом компьютере исчерпан. Завтра перевод "
    "заработает снова, а пока английскую версию можно заполнить вручную";

// The exact text of a saved file, members in order and without spaces. The day is the one on which
// the harness's clock starts.
std::string today_usage(std::uint64_t used, bool exhausted = false) {
    return R"({"day":"2025-01-01","used":)" + std::to_string(used) + R"(,"exhausted":)" +
           (exhausted ? "true" : "false") + "}";
}

// Waits (real time, bounded) for work on other threads; false when it never happens.
bool eventually(const std::function<bool()>& done) {
    // Uses the real clock because other threads make the awaited progress; the virtual clock would
    // not move while this loop spins.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(TranslateText, ShortcutsBeforeAnyRequest) {
    TranslateHarness h;
    // Without Cyrillic the text comes back byte for byte: the entity is not decoded and the final
    // line break stays.
    const std::string latin = "Steam &amp; CS2 | 🔥\n";
    EXPECT_EQ(h.translate(latin).value(), latin);
    EXPECT_EQ(h.translate("").value(), "");
    // 8000 characters are still accepted; the next one up, below, is refused even though Latin
    // text needs no translation.
    EXPECT_EQ(h.translate(std::string(8000, 'a')).value(), std::string(8000, 'a'));
    // Glossary terms only: nothing left to send.
    EXPECT_EQ(h.translate("кс го + акк").value(), "CS:GO + account");
    auto too_long = h.translate(std::string(8001, 'a'));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().kind_word(), "invalid");
    EXPECT_EQ(too_long.error().message, "Текст слишком длинный для автоперевода");
    EXPECT_TRUE(h.service.queries().empty());
    // None of these calls counted a character, so no usage file was created.
    EXPECT_FALSE(std::filesystem::exists(h.usage_file()));
}

TEST(TranslateText, OneRequestPerDistinctChunkAndCountSaved) {
    TranslateHarness h;
    h.service.script("Привет", fakes::FakeTranslate::translation("hello."));
    auto first = h.translate("Привет\n🔥 Привет");
    ASSERT_TRUE(first.ok()) << first.error().message;
    // The answer "hello." is fitted to its source: a capital first letter, and no full stop
    // because "Привет" has none. Both lines share the one translation.
    EXPECT_EQ(first.value(), "Hello\n🔥 Hello");
    EXPECT_EQ(h.service.queries(), std::vector<std::string>{"Привет"});
    EXPECT_EQ(h.service.last_langpair(), "ru|en");
    // Six characters, counted once for the two lines and not as the twelve bytes they take in
    // UTF-8.
    EXPECT_EQ(h.read_usage(), today_usage(6));
    // Served from memory even once the budget is spent.
    h.write_usage(today_usage(5000));
    // Forgets only the count, so the spent budget is read from the file while the translated
    // chunks stay in memory. restart() would clear both.
    h.state()->usage.reset();
    EXPECT_EQ(h.translate("Привет").value(), "Hello");
    EXPECT_EQ(h.service.queries().size(), 1u);
}

TEST(TranslateText, DailyBudget) {
    TranslateHarness h;
    h.write_usage(today_usage(4990));
    // 4990 + 10 = 5000, so reaching the limit exactly is allowed.
    EXPECT_TRUE(h.translate("абвгдежзий").ok());  // 10 characters: exactly the limit
    EXPECT_EQ(h.read_usage(), today_usage(5000));

    h.restart();
    h.write_usage(today_usage(4990));
    // Eleven characters would make 5001, one too many.
    auto refused = h.translate("абвгдежзийк");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind_word(), "limit");
    EXPECT_EQ(refused.error().message, limit_text);
    // The single query is the one from the accepted call; the budget is checked before anything is
    // sent.
    EXPECT_EQ(h.service.queries().size(), 1u);
    EXPECT_EQ(h.read_usage(), today_usage(4990));  // nothing saved

    // A count too large for any arithmetic still refuses.
    h.restart();
    // This count is five below the largest 64-bit value. Adding the six characters of "Привет"
    // would wrap round to 0 and look like an unused budget.
    h.write_usage(R"({"day":"2025-01-01","used":18446744073709551610,"exhausted":false})");
    EXPECT_EQ(h.translate("Привет").error().kind_word(), "limit");
    // The status caps the shown count at the limit, and a count at or past it reads as exhausted.
    EXPECT_EQ(h.status(),
              (JsonValue{{"used", 5000}, {"limit", 5000}, {"percent", 100}, {"exhausted", true}}));
}

TEST(TranslateText, ServiceQuotaIsSavedAndSurvivesARestart) {
    TranslateHarness h;
    // The service itself refuses here, while the local budget has not been touched.
    h.service.script("Привет", fakes::Response::text(429, "<html>Too many</html>", "text/html"));
    auto refused = h.translate("Привет");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind_word(), "limit");
    // The refused characters are not counted, but the mark is saved, so the day is over with a
    // count of 0.
    EXPECT_EQ(h.read_usage(), today_usage(0, true));
    h.restart();
    EXPECT_EQ(h.status(),
              (JsonValue{{"used", 0}, {"limit", 5000}, {"percent", 100}, {"exhausted", true}}));
    // The saved mark is enough to refuse a different text without asking the service again; the
    // query count stays at one.
    EXPECT_EQ(h.translate("Другое").error().kind_word(), "limit");
    EXPECT_EQ(h.service.queries().size(), 1u);
}

TEST(TranslateText, ServiceAnswersThatAreNoTranslation) {
    struct Case {
        const char* name;
        fakes::Response answer;
        const char* kind;
        std::string message_start;
    };
    // Two kinds of failure are told apart. A quota warning sent in place of a translation means
    // the daily limit, while a blank text, an error page or a lost connection means the service
    // did not answer.
    const Case cases[] = {
        {"warning text",
         fakes::FakeTranslate::translation("mymemory warning: you used all available free"),
         "limit", limit_text},
        {"blank translation", fakes::FakeTranslate::translation("   "), "network",
         "Сервис перевода не ответил: ответ 200"},
        {"html error page", fakes::Response::text(500, "<html>Server error</html>", "text/html"),
         "network", "Сервис перевода не ответил: ответ 500"},
        {"dropped connection",
         [] {
             fakes::Response r;
             // The connection is closed without an answer, so there is no status to report and the
             // test leaves the end of the message open.
             r.drop = true;
             return r;
         }(),
         "network", "Сервис перевода не ответил: "},
    };
    for (const auto& c : cases) {
        // A new harness for each case, since the exhausted mark left by the first would make all
        // later calls fail with "limit".
        TranslateHarness h;
        h.service.script("Привет", c.answer);
        auto result = h.translate("Привет");
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().kind_word(), c.kind) << c.name;
        EXPECT_TRUE(result.error().message.starts_with(c.message_start))
            << c.name << ": " << result.error().message;
        // Only the limit case has something to remember for the day. A network failure saves no
        // file, so the next call may try again.
        const bool saved = std::string_view(c.kind) == "limit";
        EXPECT_EQ(std::filesystem::exists(h.usage_file()), saved) << c.name;
    }
}

// The answer is cut off at the cap, so a huge one costs no more memory than the cap.
TEST(TranslateText, AnAnswerPastTheCapIsNoAnswer) {
    // Spaces after a JSON value do not change its meaning, so the padded answers differ in size
    // alone.
    const auto padded = [](std::size_t size) {
        fakes::Response r = fakes::FakeTranslate::translation("Hello");
        r.body += std::string(size - r.body.size(), ' ');
        return r;
    };
    // An answer of exactly the cap is read and one byte more is refused. The last size is 64 MiB.
    const struct {
        std::size_t size;
        bool read;
    } cases[] = {
        {translator::answer_body_limit, true},
        {translator::answer_body_limit + 1, false},
        {std::size_t{64} << 20, false},
    };
    for (const auto& c : cases) {
        TranslateHarness h;
        h.service.script("Привет", padded(c.size));
        auto result = h.translate("Привет");
        if (c.read) {
            ASSERT_TRUE(result.ok()) << c.size << ": " << result.error().message;
            EXPECT_EQ(*result, JsonValue("Hello")) << c.size;
        } else {
            ASSERT_FALSE(result.ok()) << c.size;
            EXPECT_EQ(result.error().kind_word(), "network") << c.size;
            EXPECT_TRUE(result.error().message.starts_with("Сервис перевода не ответил: "))
                << result.error().message;
        }
    }
}

TEST(TranslateText, FailureMidwayKeepsEarlierChunks) {
    TranslateHarness h;
    // The second of three chunks fails, so the third must not be sent.
    h.service.script("Два.", fakes::Response::text(500, "<html>", "text/html"));
    EXPECT_EQ(h.translate("Один.\nДва.\nТри.").error().kind_word(), "network");
    EXPECT_EQ(h.service.queries(), (std::vector<std::string>{"Один.", "Два."}));
    // Only the five characters of "Один." were translated, and they are saved although the call as
    // a whole failed.
    EXPECT_EQ(h.read_usage(), today_usage(5));

    h.service.clear_log();
    h.service.script("Два.", fakes::FakeTranslate::translation("Two"));
    // The fake puts "EN " before texts it has no script for. The scripted "Two" gains the full
    // stop of its source.
    EXPECT_EQ(h.translate("Один.\nДва.\nТри.").value(), "EN Один.\nTwo.\nEN Три.");
    // "Один." is missing here because it was kept from the failed call.
    EXPECT_EQ(h.service.queries(), (std::vector<std::string>{"Два.", "Три."}));
    // 5 from the first call plus 4 for each of the two chunks sent now.
    EXPECT_EQ(h.read_usage(), today_usage(13));
}

TEST(TranslateText, FullCacheIsEmptiedWhole) {
    TranslateHarness h;
    // Fills the cache to its bound directly, which spares 3000 translations.
    for (int i = 0; i < 3000; ++i) h.state()->chunk_cache["ключ " + std::to_string(i)] = "x";
    ASSERT_TRUE(h.translate("Привет").ok());
    // Adding to the full cache drops all of the old entries at once rather than the oldest one, so
    // only the new chunk is left.
    EXPECT_EQ(h.state()->chunk_cache.size(), 1u);
    EXPECT_EQ(h.state()->chunk_cache.count("Привет"), 1u);
}

TEST(TranslateText, TwoCallsRunOneAfterTheOther) {
    TranslateHarness h;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The fake holds back its answer until the promise is set, which keeps the first call in the
    // middle of its request for as long as the test needs.
    h.service.script("Первый", [released] {
        released.wait();
        return fakes::FakeTranslate::translation("First");
    });
    // Starts the call on the runtime's own executor and returns a future at once. The harness's
    // translate() would block until the call is finished, so two could never overlap.
    auto start = [&h](std::string text) {
        return boost::asio::co_spawn(h.runtime.executor(),
                                     boxed(translate_text(h.base.app, h.state(), std::move(text))),
                                     boost::asio::use_future);
    };
    auto first = start("Первый");
    // The second call may start only when the first is known to be at the service; otherwise
    // either could go first.
    ASSERT_TRUE(eventually([&] { return h.service.queries().size() == 1; }));
    auto second = start("Второй");
    // Waiting at the gate shows that the second call has started, so the query count below proves
    // that it was held back and not merely late.
    ASSERT_TRUE(eventually([&] { return h.state()->gate.waiting() == 1; }));
    EXPECT_EQ(h.service.queries().size(), 1u);
    release.set_value();
    EXPECT_EQ(first.get()->value(), "First");
    EXPECT_EQ(second.get()->value(), "EN Второй");
    EXPECT_EQ(h.service.queries(), (std::vector<std::string>{"Первый", "Второй"}));
}

// An unusable file is set aside with the notice the other files give: counting from zero
// over it would lose the day's count and the exhausted mark.
TEST(TranslatorStatus, ReadsTheFileStrictly) {
    struct Case {
        std::string file;
        std::uint64_t used;
        bool exhausted;
        bool set_aside;
    };
    // Yesterday's count is simply out of date: it reads as zero and the file stays. A wrong type,
    // a repeated member, text that is not JSON or bytes that are not UTF-8 make the file unusable.
    // A positional array and missing members are accepted.
    const Case cases[] = {
        {"", 0, false, false},  // no file
        {R"({"day":"2024-12-31","used":4000,"exhausted":true})", 0, false, false},
        {"not json", 0, false, true},
        {R"({"day":"2025-01-01","used":"40"})", 0, false, true},
        {R"({"day":"2025-01-01","day":"2025-01-01","used":40})", 0, false, true},
        {R"(["2025-01-01",40,false])", 40, false, false},
        {R"({"day":"2025-01-01"})", 0, false, false},  // missing members take defaults
        {"\xff\xfe{}", 0, false, true},
        {today_usage(4999), 4999, false, false},
        {today_usage(10, true), 10, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TranslateHarness h;
        if (!c.file.empty()) h.write_usage(c.file);
        // The first status call is what loads the file, so the set-aside copy and the notice are
        // looked for after it.
        const JsonValue status = h.status();
        EXPECT_EQ(status["used"], c.used);
        EXPECT_EQ(status["exhausted"], c.exhausted);
        const auto bad = h.usage_file().string() + ".bad";
        EXPECT_EQ(std::filesystem::exists(bad), c.set_aside);
        const auto reports = h.base.app.take_bad_file_reports();
        EXPECT_EQ(reports.size(), c.set_aside ? 1u : 0u);
        // The remaining checks need a report and a .bad file, which the readable cases do not
        // have.
        if (!c.set_aside) continue;
        EXPECT_EQ(read_file(bad), c.file);
        EXPECT_NE(reports[0].find("«translator-usage.json» не удалось прочитать"),
                  std::string::npos)
            << reports[0];
        // The next save writes a fresh file beside the one set aside.
        h.service.script("Привет", fakes::FakeTranslate::translation("hello."));
        ASSERT_TRUE(h.translate("Привет").ok());
        // Saving the new count must not touch the copy, which still holds the original bytes.
        EXPECT_EQ(read_file(bad), c.file);
        EXPECT_EQ(h.read_usage(), today_usage(6));
    }
}

TEST(TranslatorStatus, DayChangesAtUtcMidnightNotLocal) {
    TranslateHarness h;
    h.base.clock.set_utc_offset(3h);  // local midnight comes at 21:00 UTC
    h.base.clock.advance(20h);
    ASSERT_TRUE(h.translate("Привет").ok());
    h.base.clock.advance(1h + 30min);  // 21:30 UTC, local 00:30 the next day
    // The local date has already changed, so a count kept by local days would show 0 here.
    EXPECT_EQ(h.status()["used"], 6);
    h.base.clock.advance(2h + 29min);  // 23:59 UTC
    EXPECT_EQ(h.status()["used"], 6);
    h.base.clock.advance(1min);  // 00:00 UTC
    // One minute later the UTC date changes and the count starts again, without the program being
    // restarted.
    EXPECT_EQ(h.status()["used"], 0);
    ASSERT_TRUE(h.translate("Другое").ok());
    // The new day begins from zero: the 6 are those of "Другое", not a sum with the day before.
    EXPECT_EQ(h.read_usage(), R"({"day":"2025-01-02","used":6,"exhausted":false})");
}

TEST(TranslatorStatus, UnwritableFolderCountsForTheRunOnly) {
    TranslateHarness h;
    const auto local = h.base.app.folders().local;
    std::filesystem::remove_all(local);
    // With a plain file in the folder's place the usage file cannot be created there, whatever
    // rights the test runs with.
    write_file(local, "a file where the folder should be");
    // Failing to save the count must not cost the user the translation.
    ASSERT_TRUE(h.translate("Привет").ok());
    EXPECT_EQ(h.status()["used"], 6);
    h.restart();
    // Nothing reached the disk, so forgetting the state loses the count.
    EXPECT_EQ(h.status()["used"], 0);
}

TEST(TranslatorStatus, FirstLoadClearsModelsButNeverFollowsALink) {
    TranslateHarness h;
    const auto local = h.base.app.folders().local;
    const auto outside = h.base.dir.path() / "outside";
    // Lies beside the local folder and stands for data that the clean-up must not reach.
    write_file(outside / "keep.bin", "seller data");
    write_file(local / "models" / "model.bin", "old");
    h.status();
    // The old folder is removed in the background, so the status call may return before it is
    // gone.
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(local / "models"); }));

    // The clean-up belongs to the first load, so the count has to be forgotten before it runs
    // again.
    h.restart();
    std::filesystem::create_directory_symlink(outside, local / "models");
    h.status();
    // Looks at the link itself and not at its target: the link has to go, while the folder it
    // points to keeps its file.
    ASSERT_TRUE(eventually([&] { return !std::filesystem::is_symlink(local / "models"); }));
    EXPECT_EQ(read_file(outside / "keep.bin"), "seller data");
}

}  // namespace
}  // namespace zl::app::testing
