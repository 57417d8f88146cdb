#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/data_files.hpp"
#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/session/roster.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;
using egress::KnownAccount;

bool same_accounts(const std::vector<KnownAccount>& a, const std::vector<KnownAccount>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].username != b[i].username || a[i].avatar != b[i].avatar) {
            return false;
        }
    }
    return true;
}

class RosterFile : public ::testing::Test {
  protected:
    void SetUp() override { set_roster_path(file); }
    void TearDown() override { set_roster_path(std::nullopt); }

    testing::TempDir dir;
    fs::path file = dir.path() / "data" / "roster.json";
};

TEST_F(RosterFile, SavedRosterReadsBackAndIsReplacedWhole) {
    EXPECT_TRUE(load_roster().empty());  // no file yet

    const std::vector<KnownAccount> first = {{7, "seller7", "https://img/7.png"},
                                             {18446744073709551615ull, "Продавец", std::nullopt}};
    save_roster(first);  // creates the missing data folder
    EXPECT_EQ(testing::read_file(file),
              "{\n  \"accounts\": [\n    {\n      \"id\": 7,\n      \"username\": \"seller7\",\n"
              "      \"avatar\": \"https://img/7.png\"\n    },\n    {\n"
              "      \"id\": 18446744073709551615,\n      \"username\": \"Продавец\",\n"
              "      \"avatar\": null\n    }\n  ]\n}");
    EXPECT_TRUE(same_accounts(load_roster(), first));

    // Replaced whole: a second name of the old file keeps the old text, and no twin is left.
    const fs::path link = dir.path() / "link.json";
    fs::create_hard_link(file, link);
    const std::string old_text = testing::read_file(file);
    save_roster({{9, "nine", std::nullopt}});
    EXPECT_EQ(testing::read_file(link), old_text);
    EXPECT_FALSE(fs::exists(core::temp_twin(file)));
    EXPECT_TRUE(same_accounts(load_roster(), {{9, "nine", std::nullopt}}));
}

TEST_F(RosterFile, UnsetPathNeitherReadsNorWrites) {
    save_roster({{1, "one", std::nullopt}});
    const std::string before = testing::read_file(file);
    set_roster_path(std::nullopt);
    EXPECT_TRUE(load_roster().empty());
    save_roster({{2, "two", std::nullopt}});
    remember_account({.id = 3, .username = "three"});
    forget_roster_account(1);
    EXPECT_EQ(testing::read_file(file), before);
    EXPECT_FALSE(roster_path().has_value());
}

TEST_F(RosterFile, UnusableFileIsSetAsideAndGivesAnEmptyRoster) {
    const char* const cases[] = {
        "",
        "not json",
        "[]",
        "{}",
        "{\"accounts\": {}}",
        "{\"accounts\": [{\"id\": -1, \"username\": \"x\"}]}",
        "{\"accounts\": [{\"id\": 1.0, \"username\": \"x\"}]}",
        "{\"accounts\": [{\"id\": 1, \"username\": 5}]}",
        "{\"accounts\": [{\"id\": 1, \"username\": \"x\", \"avatar\": 5}]}",
        "{\"accounts\": [{\"id\": 1, \"username\": \"x\"}]} trailing",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        fs::remove_all(file.parent_path());
        testing::write_file(file, text);
        EXPECT_TRUE(load_roster().empty());
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(testing::read_file(fs::path(file) += ".bad"), text);
        // The next save starts afresh and leaves the set-aside copy alone.
        save_roster({{4, "four", std::nullopt}});
        EXPECT_TRUE(same_accounts(load_roster(), {{4, "four", std::nullopt}}));
        EXPECT_EQ(testing::read_file(fs::path(file) += ".bad"), text);
    }
}

TEST_F(RosterFile, ToleratesUnknownMembersAndMissingAvatar) {
    testing::write_file(file,
                        "{\"version\": 2, \"accounts\": [{\"username\": \"a\", \"id\": 5, "
                        "\"extra\": true}, {\"id\": 6, \"username\": \"b\", \"avatar\": null}]}");
    EXPECT_TRUE(same_accounts(load_roster(), {{5, "a", std::nullopt}, {6, "b", std::nullopt}}));
}

TEST_F(RosterFile, RememberAddsOrUpdatesInPlaceAndForgetDrops) {
    remember_account({.id = 7, .username = "seven", .avatarUrl = "https://img/a.png"});
    remember_account({.id = 8, .username = "eight"});
    remember_account({.id = 7, .username = "seven-renamed"});
    EXPECT_TRUE(same_accounts(load_roster(),
                              {{7, "seven-renamed", std::nullopt}, {8, "eight", std::nullopt}}));

    forget_roster_account(99);
    forget_roster_account(7);
    EXPECT_TRUE(same_accounts(load_roster(), {{8, "eight", std::nullopt}}));
}

}  // namespace
}  // namespace zl::app
