/*
 * Checks two pure text functions on tables of cases, then the functions that read and write real
 * files. The text cases settle how a path is quoted for an Exec line and when an autostart entry
 * gets new text or none. The file tests use the TempHome fixture, whose XdgDirs point into a
 * temporary folder of their own, so the user's real settings are not touched. They work in
 * sequence: each step starts from the files the previous one left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/desktop_entry.hpp"

namespace zl::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, so texts can be compared byte for byte. A file that
// cannot be opened reads as an empty string.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The parent folder has to be made first, as an output stream creates only the file. The unnamed
// stream closes at the end of the statement, so the text is on disk before the next call reads it.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class TempHome : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name together keep tests that run at the same time in
        // separate folders.
        root_ = fs::temp_directory_path() /
                ("zl-entry-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder of the same name. Neither directory below
        // is created here, so the functions under test also have to cope with missing parents.
        fs::remove_all(root_);
        dirs_.config_home = root_ / "config";
        dirs_.data_home = root_ / "data";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    XdgDirs dirs_;
};

TEST(DesktopExecArg, QuotesSoAPathStaysOneArgumentWithoutFieldCodes) {
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/zl/zuvelo-launcher", R"("/opt/zl/zuvelo-launcher")"},
        {"/home/a b/zl", R"("/home/a b/zl")"},
        {"/x/100%/zl", R"("/x/100%%/zl")"},
        // Inside quotes "$", "`", "\"" and "\\" are escaped, then "\\" again for the key.
        {"/x/$HOME/zl", R"("/x/\\$HOME/zl")"},
        {"/x/a\"b/zl", R"("/x/a\\"b/zl")"},
        {"/x/a\\b", R"("/x/a\\\\b")"},
        {"/x/`id`", R"("/x/\\`id\\`")"},
    };
    // Two layers of escaping add up: "$" becomes "\$" for the quoted argument, and the key's own
    // escaping doubles that backslash, giving "\\$". A single backslash therefore ends up as four.
    // "%" is doubled instead, because alone it would start a field code.
    for (const auto& c : cases) EXPECT_EQ(desktop_exec_arg(c.path), c.exec) << c.path;
}

TEST(AutostartRepair, RewritesOnlyAnEntryThatNamesAnotherExecutable) {
    const std::string exe = "/home/seller/Apps/Zuvelo/zuvelo-launcher";
    const std::string head = "[Desktop Entry]\nType=Application\nName=Zuvelo Launcher\n";
    const std::string tail = "Terminal=false\n# keep me\n";
    // The whole Exec line is replaced, whatever arguments or spacing it had, while the lines
    // before and after it, the comment included, must come through unchanged.
    const std::string repaired =
        head + "Exec=\"/home/seller/Apps/Zuvelo/zuvelo-launcher\" --autostart\n" + tail;
    struct Case {
        const char* name;
        std::string entry;
        std::optional<std::string> expected;  // nothing: left byte for byte
    } cases[] = {
        {"old path", head + "Exec=\"/opt/old/zuvelo-launcher\" --autostart\n" + tail, repaired},
        {"already current, quoted", head + "Exec=\"" + exe + "\" --autostart\n" + tail, {}},
        {"current in other letter case",
         head + "Exec=/HOME/SELLER/apps/zuvelo/ZUVELO-LAUNCHER\n" + tail,
         {}},
        {"current with more arguments", head + "Exec=" + exe + " --autostart --x\n" + tail, {}},
        {"spaces around =", head + "Exec = /opt/old/zl\n" + tail, repaired},
        {"no Exec at all", head + tail, {}},
        {"Exec only in another group", head + tail + "[Desktop Action x]\nExec=/opt/old/zl\n", {}},
        {"CRLF lines", "[Desktop Entry]\r\nExec=/opt/old/zl\r\nName=Z\r\n",
         "[Desktop Entry]\r\nExec=\"" + exe + "\" --autostart\r\nName=Z\r\n"},
        {"not UTF-8", head + "Exec=/opt/\xff/zl\n", {}},
    };
    // An entry counts as current when its command names exe, quoted or not, in whatever letter
    // case and with further arguments. Without an Exec in the main group there is nothing to
    // repair, and an action's own Exec does not count. The byte 0xff cannot occur in UTF-8, so
    // that entry is refused as a whole.
    for (const auto& c : cases) {
        EXPECT_EQ(repair_autostart_text(c.entry, exe), c.expected) << c.name;
    }
}

TEST(AutostartRepair, LongEntriesAreComparedWhole) {
    const std::string exe = "/opt/zl/zuvelo-launcher";
    const std::string padding(5000, 'x');
    // exe stands behind more than 5000 other characters. A comparison that cut the command short
    // would miss it and return a rewritten entry instead of nothing.
    const std::string entry =
        "[Desktop Entry]\nExec=/opt/" + padding + " \"" + exe + "\" --autostart\n";
    EXPECT_EQ(repair_autostart_text(entry, exe), std::nullopt);
}

TEST_F(TempHome, AutostartRepairNeverCreatesAnEntryAndFixesAMovedOne) {
    const fs::path exe = "/opt/new place/zuvelo-launcher";
    // Autostart is still off here. Creating the entry would switch on something the user has not
    // asked for.
    repair_autostart(dirs_, exe);
    EXPECT_FALSE(fs::exists(autostart_entry_path(dirs_)));

    ASSERT_TRUE(enable_autostart(dirs_, "Zuvelo Launcher", "/opt/old/zuvelo-launcher").ok());
    EXPECT_TRUE(is_autostart_enabled(dirs_));
    repair_autostart(dirs_, exe);
    const std::string text = read(autostart_entry_path(dirs_));
    // The new path contains a space, so the quotes are what keep it one argument.
    EXPECT_NE(text.find("Exec=\"/opt/new place/zuvelo-launcher\" --autostart\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Name=Zuvelo Launcher"), std::string::npos);

    ASSERT_TRUE(disable_autostart(dirs_).ok());
    EXPECT_FALSE(is_autostart_enabled(dirs_));
}

TEST_F(TempHome, UrlSchemeEntryIsWrittenAndMadeTheDefaultKeepingOtherHandlers) {
    const fs::path list = dirs_.config_home / "mimeapps.list";
    // The scheme already has another handler among the added associations, and an unrelated
    // default stands beside it. Both have to survive the registration.
    write(list,
          "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n"
          "x-scheme-handler/zuvelo-launcher=other.desktop;\n");
    ASSERT_TRUE(
        register_url_scheme(dirs_, "zuvelo-launcher", "Zuvelo Launcher", "/opt/zl/zuvelo-launcher")
            .ok());

    const std::string entry = read(dirs_.data_home / "applications/zuvelo-launcher.desktop");
    EXPECT_NE(entry.find("Exec=\"/opt/zl/zuvelo-launcher\" %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/zuvelo-launcher;\n"), std::string::npos);
    EXPECT_NE(entry.find("NoDisplay=true"), std::string::npos);

    const std::string defaults = read(list);
    EXPECT_NE(defaults.find("text/html=firefox.desktop"), std::string::npos) << defaults;
    // The closing line break matters: it matches the default, which has one handler and no ";",
    // and not the association line, where a list follows.
    EXPECT_NE(defaults.find("x-scheme-handler/zuvelo-launcher=zuvelo-launcher.desktop\n"),
              std::string::npos)
        << defaults;
    // The program goes in front of the handler that was already listed, rather than replacing it.
    EXPECT_NE(defaults.find("zuvelo-launcher.desktop;other.desktop;"), std::string::npos)
        << defaults;

    // A moved program takes the links over at its next start.
    ASSERT_TRUE(register_url_scheme(dirs_, "zuvelo-launcher", "Zuvelo Launcher", "/srv/zl").ok());
    EXPECT_NE(
        read(dirs_.data_home / "applications/zuvelo-launcher.desktop").find("Exec=\"/srv/zl\" %u"),
        std::string::npos);
    // The list names the desktop file and not the executable, so a move changes only the Exec line
    // of the entry.
    EXPECT_EQ(read(list), defaults) << "an unchanged default is not written again";
}

TEST_F(TempHome, UnreadableMimeappsListIsLeftAlone) {
    const fs::path list = dirs_.config_home / "mimeapps.list";
    write(list, "this is [not an ini file\n");
    // The group header is never closed, so the text cannot be parsed. Registration has to fail
    // here, since writing a fresh list would lose what the user had in the file.
    EXPECT_FALSE(register_url_scheme(dirs_, "zuvelo-launcher", "Z", "/opt/zl").ok());
    EXPECT_EQ(read(list), "this is [not an ini file\n");
}

}  // namespace
}  // namespace zl::platform
