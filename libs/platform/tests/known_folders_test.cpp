/*
 * Tests how a user folder such as Downloads is found and, when asked for, created. The first test
 * feeds text straight to the parser of user-dirs.dirs. The others build a home and a config folder
 * in a temporary place and pass both in as a UserDirsPlace, so the real ones play no part. Looking
 * up reports only folders that exist, while making one creates it at the place the same rules
 * name.
 */
#include "platform/made_folders.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zl::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserDirsFile, ReadsTheQuotedValueOfTheKey) {
    const fs::path home = "/home/продавец";
    struct Case {
        const char* text;
        std::optional<fs::path> folder;
    };
    // The last usable line wins: "/second" replaces "/first", but a relative value leaves "/kept"
    // in force. The key must match in full, and the value must be quoted and closed. "$HOME"
    // counts only as a whole name, so "$HOMEX" is refused, and "~" is not expanded. A trailing "/"
    // is dropped, as paths with and without it compare unequal.
    const std::vector<Case> cases = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n", "/home/продавец/Загрузки"},
        {"# comment\n  XDG_DOWNLOAD_DIR = \"/data/dl/\"", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/продавец"},
        {"XDG_DOWNLOAD_DIR=\"/a \\\"b\\\"\\\\c\"", "/a \"b\"\\c"},
        {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"\n", "/second"},
        {"XDG_DOWNLOAD_DIR=\"/kept\"\nXDG_DOWNLOAD_DIR=\"relative\"\n", "/kept"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", std::nullopt},
        {"XDG_DOWNLOAD_DIRS=\"/other\"", std::nullopt},
        {"# XDG_DOWNLOAD_DIR=\"/commented\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=/unquoted", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"/unclosed", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOMEX/a\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"~/Downloads\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_user_dir(c.text, "XDG_DOWNLOAD_DIR", home), c.folder) << c.text;
    }
    // With an empty home, "$HOME/x" would turn into "/x", a folder nobody named.
    EXPECT_EQ(read_user_dir("XDG_DOWNLOAD_DIR=\"$HOME/x\"", "XDG_DOWNLOAD_DIR", {}), std::nullopt)
        << "no home, no $HOME";
}

class KnownFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("zl-folders-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        place_.home = root_ / "home";
        place_.config_home = root_ / "config";
        // Only home is created. Until write_user_dirs is called there is no config folder, which
        // is the case of a user without the file.
        fs::create_directories(place_.home);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Replaces the whole file, so a second call leaves nothing of the first. The stream closes at
    // the end of the statement and the text can be read at once.
    void write_user_dirs(const std::string& text) {
        fs::create_directories(place_.config_home);
        std::ofstream(place_.config_home / "user-dirs.dirs", std::ios::binary) << text;
    }

    fs::path root_;
    UserDirsPlace place_;
};

TEST_F(KnownFolders, TheNamedFolderWhenItExists) {
    const fs::path named = root_ / "elsewhere" / "Загрузки";
    fs::create_directories(named);
    // The usual folder exists as well, so the result shows that the named one takes precedence
    // and, further down, that the usual one is not used in its place.
    fs::create_directories(place_.home / "Downloads");
    write_user_dirs("XDG_DOWNLOAD_DIR=\"" + named.string() + "\"\n");
    EXPECT_EQ(known_folder_path(KnownFolder::Downloads, place_), named);

    // A named folder that is gone is unknown; the usual name does not stand in for it.
    fs::remove(named);
    EXPECT_EQ(known_folder_path(KnownFolder::Downloads, place_), std::nullopt);
}

TEST_F(KnownFolders, TheUsualNameUnderHomeWithoutAnEntry) {
    // The file is there but names another folder, so Documents falls back to its usual name under
    // home.
    write_user_dirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    // The lookup has no side effect: a missing folder is reported as unknown and not created.
    EXPECT_EQ(known_folder_path(KnownFolder::Documents, place_), std::nullopt);
    fs::create_directories(place_.home / "Documents");
    EXPECT_EQ(known_folder_path(KnownFolder::Documents, place_), place_.home / "Documents");

    // No file at all, and a plain file where the folder should be.
    fs::remove_all(place_.config_home);
    std::ofstream(place_.home / "Downloads") << "x";
    EXPECT_EQ(known_folder_path(KnownFolder::Downloads, place_), std::nullopt);
    // An empty place has no home, and the answer must not become a path relative to the working
    // directory.
    EXPECT_EQ(known_folder_path(KnownFolder::Documents, UserDirsPlace{}), std::nullopt);
}

TEST_F(KnownFolders, AMissingFolderIsMadeWhereItIsNamed) {
    // Named in the file (parents too), else the usual name under home.
    const fs::path named = root_ / "elsewhere" / "Загрузки";
    write_user_dirs("XDG_DOWNLOAD_DIR=\"" + named.string() + "\"\n");
    // Neither "elsewhere" nor the folder in it exists yet, so both levels have to be made.
    EXPECT_EQ(make_known_folder(KnownFolder::Downloads, place_), named);
    EXPECT_TRUE(fs::is_directory(named));
    EXPECT_EQ(known_folder_path(KnownFolder::Downloads, place_), named);
    EXPECT_EQ(make_known_folder(KnownFolder::Downloads, place_), named);  // already there

    // With the file gone the name in it no longer applies, although the folder it named still
    // exists.
    fs::remove_all(place_.config_home);
    EXPECT_EQ(make_known_folder(KnownFolder::Downloads, place_), place_.home / "Downloads");
    EXPECT_TRUE(fs::is_directory(place_.home / "Downloads"));

    // No home to put it in, and a plain file in the folder's place.
    EXPECT_EQ(make_known_folder(KnownFolder::Downloads, UserDirsPlace{}), std::nullopt);
    std::ofstream(place_.home / "Documents") << "x";
    // The plain file is neither replaced nor returned as if it were a folder.
    EXPECT_EQ(make_known_folder(KnownFolder::Documents, place_), std::nullopt);
}

}  // namespace
}  // namespace zl::platform
