// What the program finds in its folders at start: the temporary twins a killed write left
// behind are removed, and the shared files it cannot read are set aside with a notice, as
// every other stored file is.
#include <filesystem>
#include <string>

#include "desktop/bridge/tests/browser_fixture.hpp"
#include "desktop/session/roster.hpp"
#include "zuvelo/catalog.hpp"

namespace zl::app {
namespace {

using namespace browser_test;
namespace fs = std::filesystem;

class StoredFilesAtStart : public BrowserFixture {
  protected:
    fs::path local() const { return dir_.path() / "local"; }
    std::vector<std::string> notice_bodies() {
        const Reply list = invoke("notices_list");
        EXPECT_EQ(list.status, 200u) << list.body;
        std::vector<std::string> bodies;
        for (const Json& notice : list.json()) bodies.push_back(notice["body"]);
        return bodies;
    }
};

TEST_F(StoredFilesAtStart, LeftoverTemporariesOfItsOwnWritesAreRemoved) {
    const fs::path leftovers[] = {
        data() / "notices.json.tmp",           data() / "settings.json.tmp",
        data() / "open-after-update.tmp",      data() / "accounts" / "7" / "settings.json.tmp",
        local() / "translator-usage.json.tmp",
    };
    const fs::path others[] = {
        data() / "notes.tmp",                  // not a twin of a file the program writes
        data() / "notices.json.tmp.bak",       // nor this
        data() / "cache.json.tmp" / "inside",  // a folder of that name is not a twin
        data() / "accounts" / "7" / "lots.json",
        data() / "browser-profiles" / "x.json.tmp",  // nor a browser's own files
    };
    for (const fs::path& file : leftovers) testing::write_file(file, "[{\"id\":1");
    for (const fs::path& file : others) testing::write_file(file, "kept");
    start();
    for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : others) EXPECT_EQ(testing::read_file(file), "kept") << file;
    // Nothing of the twin was taken for the file itself.
    EXPECT_TRUE(notice_bodies().empty());
    EXPECT_FALSE(fs::exists(data() / "notices.json.bad"));
}

TEST_F(StoredFilesAtStart, ADamagedRosterOrCatalogueIsSetAsideWithANotice) {
    testing::write_file(data() / "roster.json", R"({"accounts":[{"id":7})");
    testing::write_file(data() / "catalog.json", "not json");
    start();
    EXPECT_EQ(testing::read_file(data() / "roster.json.bad"), R"({"accounts":[{"id":7})");
    EXPECT_EQ(testing::read_file(data() / "catalog.json.bad"), "not json");
    const auto bodies = notice_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    for (const char* name : {"«roster.json»", "«catalog.json»"}) {
        EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(),
                                [&](const std::string& body) {
                                    return body.find(name) != std::string::npos;
                                }),
                  1)
            << name;
    }
}

TEST_F(StoredFilesAtStart, AReadableRosterAndCatalogueStayAndTellNothing) {
    const std::string roster = write_roster_json({{7, "seller", std::nullopt}});
    const std::string catalog =
        market::serialize_stored_catalog({1, {{5, 1, "Игра", std::nullopt, "Аккаунты"}}});
    testing::write_file(data() / "roster.json", roster);
    testing::write_file(data() / "catalog.json", catalog);
    start();
    EXPECT_TRUE(notice_bodies().empty());
    EXPECT_EQ(testing::read_file(data() / "roster.json"), roster);
    EXPECT_EQ(testing::read_file(data() / "catalog.json"), catalog);
}

}  // namespace
}  // namespace zl::app
