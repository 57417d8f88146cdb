/*
 * Checks the catalogue of sections in three stages: its JSON form, its reading from the main page,
 * and load_catalog's choice of source. The load tests expect memory first, then a file less than
 * 86400 s old, then the marketplace with two attempts, and last a stale file. They run against a
 * fake market and a virtual clock, and the count of requests for "/" shows whether the marketplace
 * was asked. Storing is a side effect that must not decide the answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/data_files.hpp"
#include "market_fixture.hpp"
#include "tools/fakes/market/pages_catalog.hpp"
#include "zuvelo/catalog.hpp"

namespace zl::market {
namespace {

// What the fake market's main page is expected to yield, in page order; a change to the fake's
// sections has to be repeated here. The fields are node id, game id, game, region and name.
const std::vector<CatalogSection> fake_catalog{
    {12, 101, "Mythic Quest", "Европа", "Аккаунты"},
    {34, 102, "Mythic Quest", "Америка", "Предметы"},
    {56, 103, "Mythic Quest", std::nullopt, "Услуги"},
    {78, 200, "Star Farm", std::nullopt, "Фермы"},
};

// The leading "x" shows that the writer appends to the string and does not replace it; substr(1)
// removes it again before reading back. A missing region is written as null, not left out.
TEST(CatalogSection, WritesCompactArrays) {
    std::string out = "x";
    serialize_catalog_sections(out,
                               {{12, 101, "G\"", std::nullopt, "Раздел"}, {3, 4, "", "EU", ""}});
    EXPECT_EQ(out, R"(x[{"nodeId":12,"gameId":101,"game":"G\"","region":null,"name":"Раздел"},)"
                   R"({"nodeId":3,"gameId":4,"game":"","region":"EU","name":""}])");
    const auto back = deserialize_catalog_section(out.substr(1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value()[0].region, std::nullopt);
    EXPECT_EQ(back.value()[1].region, "EU");
}

// Keys may come in any order, unknown ones are skipped, and region may be missing or null. A
// section may also be an array of its five values in order. Refused are repeated or missing keys,
// 1.0 or -1 as an id, null for a text, and anything after the list. One bad section fails the
// whole list.
TEST(CatalogSection, StrictReader) {
    struct Case {
        const char* json;
        bool ok;
    };
    const Case cases[] = {
        {R"([{"nodeId":1,"gameId":2,"game":"g","name":"n"}])", true},
        {R"([{"name":"n","extra":{"a":[1]},"game":"g","gameId":2,"nodeId":1,"region":null}])",
         true},
        {R"([[1,2,"g",null,"n"]])", true},
        {R"([[1,2,"g"]])", false},
        {R"([{"nodeId":1,"game":"g","name":"n"}])", false},
        {R"([{"nodeId":1,"nodeId":1,"gameId":2,"game":"g","name":"n"}])", false},
        {R"([{"nodeId":1.0,"gameId":2,"game":"g","name":"n"}])", false},
        {R"([{"nodeId":-1,"gameId":2,"game":"g","name":"n"}])", false},
        {R"([{"nodeId":1,"gameId":2,"game":null,"name":"n"}])", false},
        {R"([{"nodeId":1,"gameId":2,"game":"g","name":"n"}] x)", false},
        {R"([{"nodeId":1,"gameId":2,"game":"g","name":"n"},{}])", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deserialize_catalog_section(c.json).ok(), c.ok) << c.json;
    }
    const auto missing = deserialize_catalog_section(R"([{"nodeId":1,"game":"g","name":"n"}])");
    EXPECT_NE(missing.error().message().find("missing field `gameId`"), std::string::npos);
}

// The inline page carries data-id both on the title and on the list, yet must yield a single
// section. Node 5 comes from the /lots/5/ link, game 9 from "+9" with its plus accepted, and the
// empty title gives an empty game name.
TEST(Catalog, ReadsTheSecondGameListOnce) {
    fakes::FakeMarket market;
    EXPECT_EQ(parse_catalog(market.main_page_html(true)), std::vector<CatalogSection>{})
        << "the lead's main page has no catalogue of its own";
    const auto page = R"(<div class="promo-game-item"><div class="game-title" data-id="9"></div>
        <ul class="list-inline" data-id="+9"><li><a href="/lots/5/">A</a></li></ul></div>)";
    EXPECT_EQ(parse_catalog(page), (std::vector<CatalogSection>{{5, 9, "", std::nullopt, "A"}}));
}

class CatalogLoad : public testing::MarketFixture {
  protected:
    // The test name in the path keeps the tests' folders apart. current_test_info() is null
    // outside a running test, which holds here because gtest builds the fixture while its test is
    // current.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("zl-catalog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    CatalogCache cache;
    RequestPacer pacer{clock};

    void SetUp() override {
        // Clears what an interrupted run may have left. The folder is not created again, so the
        // first write has to create it.
        std::filesystem::remove_all(folder);
        cache.set_folder(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The age is counted back from the virtual clock, so a negative age makes a file saved in the
    // future.
    void write_file(std::int64_t age, const std::vector<CatalogSection>& sections) {
        ASSERT_TRUE(core::replace_file_atomically(
            folder / "catalog.json",
            serialize_stored_catalog({clock.unix_seconds() - age, sections})));
    }
    // Gives nothing both for a missing file and for one that cannot be read back.
    std::optional<StoredCatalog> stored() {
        std::ifstream in(folder / "catalog.json");
        if (!in) return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        auto read = read_stored_catalog(text.str());
        if (!read) return std::nullopt;
        return std::move(read).value();
    }
    std::vector<CatalogSection> load(MarketClient client) {
        return run(load_catalog(cache, pacer, std::move(client)));
    }
    // Both attempts fail; the second waits 1.2 s on the virtual clock.
    std::vector<CatalogSection> load_failing(MarketClient client) {
        // The faults are planned before the task starts, so that both attempts meet them. The
        // clock moves only after the retry is asleep; moved earlier, the sleep would begin after
        // the jump and get() would block.
        market.fail_next(fakes::MarketFault::ServerError, 2, "/");
        auto result = testing::start_task(runtime, load_catalog(cache, pacer, std::move(client)));
        EXPECT_TRUE(clock.wait_for_waiters(1));
        clock.advance(std::chrono::milliseconds(1200));
        return result.get();
    }
};

const std::vector<CatalogSection> old_list{{1, 2, "Old", std::nullopt, "Старый"}};

// The first load asks the marketplace and writes the file; the second must leave the count at 1.
// The absent .tmp file shows that the write was finished.
TEST_F(CatalogLoad, ReadsTheMarketplaceAndStoresTheFile) {
    const auto client = session_client();
    EXPECT_EQ(load(client), fake_catalog);
    EXPECT_EQ(market.count("/"), 1u);
    const auto file = stored();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->saved_at, clock.unix_seconds());
    EXPECT_EQ(file->sections, fake_catalog);
    EXPECT_FALSE(std::filesystem::exists(folder / "catalog.json.tmp"));
    // Served from memory now.
    EXPECT_EQ(load(client), fake_catalog);
    EXPECT_EQ(market.count("/"), 1u);
}

// The memory copy keeps the file's age instead of starting a new day. The file is 100 s old, so
// after 86299 s more its age is 86399 and it still answers; one second later it reaches 86400 and
// the marketplace is asked. The file is removed first so that only memory can give the old list.
TEST_F(CatalogLoad, FreshFileAnswersAndItsMemoryCopyExpiresWithIt) {
    write_file(100, old_list);
    const auto client = session_client();
    EXPECT_EQ(load(client), old_list);
    std::filesystem::remove(folder / "catalog.json");
    clock.advance(std::chrono::seconds(86400 - 100 - 1));
    EXPECT_EQ(load(client), old_list);
    EXPECT_EQ(market.count("/"), 0u);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(load(client), fake_catalog);
    EXPECT_EQ(market.count("/"), 1u);
}

TEST_F(CatalogLoad, FutureOrOldFilesAreStale) {
    for (const std::int64_t age : {-1, 86400}) {
        // A new cache each round, or the list loaded for age -1 would still answer from memory for
        // age 86400.
        CatalogCache fresh_cache;
        fresh_cache.set_folder(folder);
        write_file(age, old_list);
        EXPECT_EQ(run(load_catalog(fresh_cache, pacer, session_client())), fake_catalog) << age;
        // Past the pacer's gap, so the next read does not wait.
        clock.advance(std::chrono::seconds(1));
    }
}

// At 90000 s the file is past its day, but it is still better than nothing. Using it must not
// renew it, so saved_at stays the same. The two planned faults are used up by then, which lets the
// last load succeed.
TEST_F(CatalogLoad, StaleFileServesWhenTheMarketplaceFailsTwice) {
    write_file(90000, old_list);
    const auto before = stored();
    EXPECT_EQ(load_failing(session_client()), old_list);
    EXPECT_EQ(market.count("/"), 2u);
    EXPECT_EQ(stored()->saved_at, before->saved_at);
    // Nothing was kept in memory: the next call asks again.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(load(session_client()), fake_catalog);
}

// The file is only 10 s old, yet its empty list is no answer: the marketplace is still asked, and
// the result is empty because both attempts fail.
TEST_F(CatalogLoad, EmptyFileCountsAsNone) {
    write_file(10, {});
    EXPECT_EQ(load_failing(session_client()), std::vector<CatalogSection>{});
}

// A plain file at the folder's path makes storing impossible, and the load must return the
// sections regardless. The inner braces close the stream before the load starts.
TEST_F(CatalogLoad, UnwritableFolderStillAnswers) {
    std::filesystem::create_directories(folder.parent_path());
    { std::ofstream(folder) << "a file where the folder should be"; }
    EXPECT_EQ(load(session_client()), fake_catalog);
    std::filesystem::remove(folder);
}

}  // namespace
}  // namespace zl::market
