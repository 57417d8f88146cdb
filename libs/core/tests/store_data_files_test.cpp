/*
 * Checks how records are kept as files: reading and writing them by name, replacing a file through
 * a temporary twin and a rename, setting unusable files aside, and choosing the folders. The
 * fixture gives each file test its own temporary root, and helpers that go round the code under
 * test plant or inspect raw bytes. Failures are provoked with real obstacles on disk, such as a
 * folder where a file belongs, so the expected messages are the system's own texts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "core/data_files.hpp"
#include "core/folders.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class DataFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X characters in place, so it needs a writable string; that
        // string then holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "zuvelo-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folders = Folders::under(root);
    }
    void TearDown() override {
        // The error_code overload keeps a failed clean-up from throwing out of the fixture.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Writes straight to the final name, without a twin, so a test can plant invalid or partial
    // bytes. The temporary stream closes at the end of the statement, so the bytes can be read
    // once this returns.
    static void put(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // A missing file also gives an empty string here; tests that care about the difference ask
    // fs::exists or read_data_file.
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root;
    Folders folders;
};

TEST_F(DataFilesTest, FirstWriteCreatesTheFolderAndTheRecordReadsBack) {
    // Naming the folders creates nothing on disk; the first write has to do that.
    ASSERT_FALSE(fs::exists(folders.data));
    EXPECT_EQ(read_data_file(folders, "telegram-orders"), std::nullopt);

    const std::string text = R"({"orders":[{"id":"Заказ №1"}]})";
    ASSERT_TRUE(write_data_file(folders, "telegram-orders", text).ok());
    EXPECT_EQ(read_data_file(folders, "telegram-orders"), text);
    EXPECT_EQ(contents(folders.data / "telegram-orders.json"), text);
    EXPECT_FALSE(fs::exists(folders.data / "telegram-orders.json.tmp"));

    // The second write goes over an existing record with a shorter text, so leftover bytes of the
    // longer one would show.
    ASSERT_TRUE(write_data_file(folders, "telegram-orders", "[]").ok());
    EXPECT_EQ(read_data_file(folders, "telegram-orders"), "[]");
    EXPECT_FALSE(fs::exists(folders.local)) << "the local folder is created only by its writers";
}

TEST_F(DataFilesTest, ReadingTellsEmptyApartFromUnusable) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;  // none: no file at all
        std::optional<std::string> read;
    };
    // An empty file is a valid record and reads as empty text, while bytes that are not UTF-8 read
    // the same as a missing file. The byte 0xFF cannot occur in UTF-8, and 0xD0 opens a two-byte
    // sequence whose second byte is absent here.
    const Case cases[] = {
        {"missing file", std::nullopt, std::nullopt},
        {"empty file", "", ""},
        {"UTF-8 text", "{\"name\":\"Звёзды ⭐\"}", "{\"name\":\"Звёзды ⭐\"}"},
        {"invalid UTF-8", "{\"a\":\"\xff\xfe\"}", std::nullopt},
        {"truncated sequence", "\xd0", std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path file = folders.data / "trade-session.json";
        // Removing a file that is not there is no error, so the first round works before the
        // folder exists.
        fs::remove(file);
        if (c.stored) put(file, *c.stored);
        EXPECT_EQ(read_data_file(folders, "trade-session"), c.read) << c.what;
    }

    fs::remove(folders.data / "trade-session.json");
    fs::create_directories(folders.data / "trade-session.json");
    EXPECT_EQ(read_data_file(folders, "trade-session"), std::nullopt) << "a folder in its place";
}

TEST_F(DataFilesTest, WritingNoBytesLeavesAnEmptyRecord) {
    ASSERT_TRUE(write_data_file(folders, "trade-account", "{\"login\":\"x\"}").ok());
    ASSERT_TRUE(write_data_file(folders, "trade-account", "").ok());
    EXPECT_EQ(read_data_file(folders, "trade-account"), "");
}

TEST_F(DataFilesTest, FailedReplacementKeepsWhatWasThereAndReportsTheSystemText) {
    // The rename fails: a non-empty folder stands where the record goes.
    fs::create_directories(folders.data / "lots.json" / "inside");
    auto renamed = write_data_file(folders, "lots", "[1]");
    ASSERT_FALSE(renamed.ok());
    // The twin was written in full; renaming a file onto a folder is what the system refuses, and
    // its text becomes the message.
    EXPECT_EQ(renamed.error(), (AppError{ErrorKind::Internal, "Is a directory"}));
    EXPECT_TRUE(fs::is_directory(folders.data / "lots.json" / "inside"));
    EXPECT_EQ(contents(folders.data / "lots.json.tmp"), "[1]")
        << "the twin stays after a failed rename";

    // The temporary write fails: the old record is untouched.
    put(folders.data / "cloud.json", "{\"old\":true}");
    // A folder under the twin's name makes opening the twin fail, so the rename that would replace
    // the record is not reached.
    fs::create_directories(folders.data / "cloud.json.tmp" / "inside");
    auto written = write_data_file(folders, "cloud", "{\"new\":true}");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), (AppError{ErrorKind::Internal, "Is a directory"}));
    EXPECT_EQ(read_data_file(folders, "cloud"), "{\"old\":true}");
}

TEST_F(DataFilesTest, UnknownOrBlockedDataFolder) {
    // With no data folder known, reading gives nothing, just like a missing record, but writing
    // must report an error or the text would be lost silently.
    const Folders unknown;
    EXPECT_EQ(read_data_file(unknown, "cloud"), std::nullopt);
    auto written = write_data_file(unknown, "cloud", "{}");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), (AppError{ErrorKind::Internal, "unknown path"}));

    // A file where the folder should be: the folder cannot be created.
    put(root / "blocked", "x");
    // The path leads through a regular file, so the system refuses to create the folder below it.
    auto blocked = write_data_file(Folders{root / "blocked" / "data", {}}, "cloud", "{}");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), (AppError{ErrorKind::Internal, "Not a directory"}));
}

TEST_F(DataFilesTest, SettingsStyleWriterCreatesParentsAndUsesTheJsonTmpTwin) {
    const fs::path target = root / "nested" / "deeper" / "settings.json";
    // The twin sits beside its target because a rename is atomic only within one file system.
    EXPECT_EQ(temp_twin(target), root / "nested" / "deeper" / "settings.json.tmp");
    ASSERT_TRUE(replace_file_atomically(target, "{\n  \"a\": 1\n}").ok());
    EXPECT_EQ(contents(target), "{\n  \"a\": 1\n}");
    EXPECT_FALSE(fs::exists(temp_twin(target)));
}

TEST_F(DataFilesTest, LeftoverTwinBlocksNothingAndTwoWritersLeaveOneWholeText) {
    const fs::path target = folders.data / "cloud.json";
    // A crash between the twin's write and the rename left a partial twin behind.
    put(temp_twin(target), "{\"userId\":12");
    // The writer must start the twin afresh. Appending to the leftover would put the partial text
    // in front of the new one.
    ASSERT_TRUE(replace_file_atomically(target, "{\"userId\":1}").ok());
    EXPECT_EQ(contents(target), "{\"userId\":1}");
    EXPECT_FALSE(fs::exists(temp_twin(target)));

    // Both writers share the one twin name; texts of different lengths show any mix-up.
    const std::string texts[] = {std::string(70000, 'a'), std::string(3, 'b')};
    // Set from both writer threads and read after they are joined.
    std::atomic<bool> failed{false};
    auto writer = [&](const std::string& text) {
        for (int round = 0; round < 100; ++round) {
            if (!replace_file_atomically(target, text).ok()) failed = true;
        }
    };
    std::thread first(writer, texts[0]);
    std::thread second(writer, texts[1]);
    // Reads while both writers are replacing the file. A rename swaps the name in one step and a
    // file already open keeps its old bytes, so each look must find one whole text. An empty
    // result fails too: the name may not vanish between two versions. The text from before the
    // threads started is allowed, as neither may have finished a round yet.
    for (int look = 0; look < 400; ++look) {
        const std::string now = contents(target);
        ASSERT_TRUE(now == texts[0] || now == texts[1] || now == "{\"userId\":1}")
            << "a mixed text of " << now.size() << " bytes";
    }
    first.join();
    second.join();
    EXPECT_FALSE(failed);
    const std::string last = contents(target);
    // Both writers have finished by now, so the starting text is no longer an acceptable answer.
    EXPECT_TRUE(last == texts[0] || last == texts[1]) << last.size() << " bytes";
}

TEST_F(DataFilesTest, UnusableFileIsMovedAsideNeverOverwritingEarlierCopies) {
    const fs::path file = folders.data / "notices.json";
    // Accepts a single text and fails on the rest; its error message should reappear as the reason
    // for setting a file aside.
    const auto parse = [](std::string_view text) -> Result<int> {
        if (text == "7") return 7;
        return make_app_error_kept(ErrorKind::Internal, "expected value at line 1 column 1");
    };

    // A missing file is an ordinary state: no value, but nothing to report either.
    auto missing = load_stored_file<int>(file, parse);
    EXPECT_FALSE(missing.value);
    EXPECT_FALSE(missing.bad);

    put(file, "7");
    auto good = load_stored_file<int>(file, parse);
    EXPECT_EQ(good.value, 7);
    EXPECT_FALSE(good.bad);

    // The plain .bad name is taken, so the broken file must go to .bad.2, and the next one below
    // to .bad.3.
    put(folders.data / "notices.json.bad", "older copy");
    put(file, "{broken");
    auto broken = load_stored_file<int>(file, parse);
    EXPECT_FALSE(broken.value);
    ASSERT_TRUE(broken.bad);
    EXPECT_EQ(broken.bad->reason, "expected value at line 1 column 1");
    ASSERT_TRUE(broken.bad->moved_to);
    EXPECT_EQ(*broken.bad->moved_to, folders.data / "notices.json.bad.2");
    EXPECT_EQ(contents(*broken.bad->moved_to), "{broken");
    EXPECT_EQ(contents(folders.data / "notices.json.bad"), "older copy");
    // The file is moved, not copied, so the same broken text is not found again on the next load.
    EXPECT_FALSE(fs::exists(file));
    // The notice names the files without their folders and gives the parser's reason.
    EXPECT_EQ(bad_file_notice(*broken.bad),
              "Файл «notices.json» не удалось прочитать (expected value at line 1 column 1). "
              "Он сохранён как «notices.json.bad.2», вместо него действуют значения по умолчанию");

    put(file, "\xff");
    auto not_text = load_stored_file<int>(file, parse);
    ASSERT_TRUE(not_text.bad);
    // The reason is not the parser's message, which shows that the encoding is checked before the
    // text is parsed.
    EXPECT_EQ(not_text.bad->reason, "stream did not contain valid UTF-8");
    EXPECT_EQ(not_text.bad->moved_to, folders.data / "notices.json.bad.3");
}

struct FolderCase {
    const char* what;
    FolderEnvironment environment;
    fs::path data;
    fs::path local;
};

TEST(Folders, ResolveFromTheEnvironment) {
    // An override wins over an XDG folder, and an absolute XDG folder wins over the default below
    // the home folder. The application's own subfolder is added in the last two cases but not to
    // an override. With nothing known the paths stay empty.
    const FolderCase cases[] = {
        {"home only",
         {.home = "/home/s"},
         "/home/s/.local/share/app.zuvelolauncher.desktop",
         "/home/s/.local/state/app.zuvelolauncher.desktop"},
        {"XDG homes",
         {.xdg_data_home = "/x/data", .xdg_state_home = "/x/state", .home = "/home/s"},
         "/x/data/app.zuvelolauncher.desktop",
         "/x/state/app.zuvelolauncher.desktop"},
        {"relative XDG homes are ignored",
         {.xdg_data_home = "rel/data", .xdg_state_home = "rel/state", .home = "/home/s"},
         "/home/s/.local/share/app.zuvelolauncher.desktop",
         "/home/s/.local/state/app.zuvelolauncher.desktop"},
        {"overrides win and are used as they are",
         {.zuvelo_data_dir = "/portable/data",
          .zuvelo_local_dir = "/portable/local",
          .xdg_data_home = "/x/data",
          .home = "/home/s"},
         "/portable/data",
         "/portable/local"},
        {"nothing known", {}, "", ""},
    };
    for (const auto& c : cases) {
        const Folders folders = Folders::resolve(c.environment);
        EXPECT_EQ(folders.data, c.data) << c.what;
        EXPECT_EQ(folders.local, c.local) << c.what;
    }
    // An empty folder path turns into an error when it is asked for, so a caller does not go on to
    // use it as a relative path.
    EXPECT_EQ(Folders{}.local_folder().error(), (AppError{ErrorKind::Internal, "unknown path"}));
}

}  // namespace
}  // namespace zl::core
