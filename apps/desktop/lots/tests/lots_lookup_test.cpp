// One section read again into the account's lots cache, and the profile's lots with the
// catalogue's names.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "desktop/lots/tests/lots_fixture.hpp"
#include "zuvelo/lots_records.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using core::AppError;
using core::ErrorKind;
using testing::LotsHarness;

// Checks the commands lots_section and lots_mine against a fake marketplace on a virtual clock.
// The section tests write an account's lots cache to disk, run the command and read the cache
// back, so they judge both the answer and what was left in the file. The fixture serves sections
// 12, 34 and 77 and signs in before each test, and the stored caches carry that account's key. The
// tests of the profile's lots compare the answer itself, with and without a catalogue to take
// names from. Lots made here have a title and price unlike the served ones, so a stale lot is easy
// to tell from a fresh one.
market::LotItem cached_lot(std::uint64_t id, std::uint64_t node) {
    market::LotItem lot;
    lot.id = id;
    lot.nodeId = node;
    lot.title = "старый " + std::to_string(id);
    lot.price = 1;
    lot.currency = "₽";
    return lot;
}

// Reduces lots to their ids in the order they are stored, because the tests check the order as
// well as the content.
std::vector<std::uint64_t> ids(const std::vector<market::LotItem>& lots) {
    std::vector<std::uint64_t> out;
    for (const auto& lot : lots) out.push_back(lot.id);
    return out;
}

// The ids follow from the offers calls: section 12 serves lots 100 and 101, section 34 serves 200,
// and 77 exists without lots. Expected lists further down are built from these numbers.
struct SectionLookup : ::testing::Test {
    void SetUp() override {
        h.store.put_section({12, "Аккаунты", 101, testing::offers(100, 2)});
        h.store.put_section({34, "Предметы", 102, testing::offers(200, 1)});
        h.store.put_section({77, "Пусто", 103, {}});
        h.sign_in();
    }

    std::string key() const { return market::account_key(h.key()); }

    // A cache of the account: lots of 12, 900 and 34 mixed, marks of 12 and 34.
    market::LotsCache stored_cache(std::vector<market::LotItem> lots) const {
        // The key must be that of the signed-in account, or the command leaves the cache alone.
        // fetched_at and full_at differ on purpose: a test that compares both would notice one
        // being written over the other.
        market::LotsCache cache;
        cache.key = key();
        cache.fetched_at = 1700000100;
        cache.full_at = 1700000000;
        cache.sections = {{12, 101, "Игра", std::nullopt, "Аккаунты", true, std::nullopt}};
        cache.lots = std::move(lots);
        cache.marks = {{12, "mark-12"}, {34, "mark-34"}};
        return cache;
    }

    LotsHarness h;
};

TEST_F(SectionLookup, BringsOneSectionOfTheCacheUpToDate) {
    // Lots of section 12 stand at both sides of a foreign lot, so replacing them has to filter the
    // whole list and not cut out one run. Lot 999 is no longer served and has to disappear.
    const std::vector<market::LotItem> mixed = {cached_lot(100, 12), cached_lot(300, 900),
                                                cached_lot(999, 12), cached_lot(500, 34)};
    // Each row gives the lots stored before and those expected after. In the first, 100 and 999 of
    // section 12 go, 300 and 500 keep their order, and the fresh 100 and 101 are appended: 300,
    // 500, 100, 101. The mark of the section that was read is dropped and the others stay. Section
    // 77 has no mark, so both marks survive there.
    const struct {
        const char* name;
        std::uint64_t node;
        std::vector<market::LotItem> stored;
        std::vector<std::uint64_t> lots;  // the cache's lots afterwards
        std::map<std::uint64_t, std::string> marks;
    } cases[] = {
        {"cached section replaced at the end", 12, mixed, {300, 500, 100, 101}, {{34, "mark-34"}}},
        {"new section appended", 34, {cached_lot(100, 12)}, {100, 200}, {{12, "mark-12"}}},
        {"no own offers left",
         77,
         {cached_lot(700, 77), cached_lot(100, 12)},
         {100},
         {{12, "mark-12"}, {34, "mark-34"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const market::LotsCache before = stored_cache(c.stored);
        // Written anew for each row, so that no row builds on the cache left by the one before.
        h.lots->write_lots_cache(before);
        const auto read = h.call("lots_section", {{"nodeId", c.node}});
        ASSERT_TRUE(read.ok()) << read.error().message;
        const auto after = h.lots->read_lots_cache(key());
        ASSERT_TRUE(after);
        EXPECT_EQ(ids(after->lots), c.lots);
        EXPECT_EQ(after->marks, c.marks);
        // A read of one section must not pass for a full one: the section list and both times stay
        // as they were, and only lots and marks change.
        EXPECT_EQ(after->sections, before.sections);
        EXPECT_EQ(after->fetched_at, before.fetched_at);
        EXPECT_EQ(after->full_at, before.full_at);
        // The answer is the section's fresh lots.
        std::vector<market::LotItem> fresh;
        // The expected answer is rebuilt from the cache just read: the lots of this node, in cache
        // order. Comparing the serialized text also pins the field order and the number format.
        for (const auto& lot : after->lots) {
            if (lot.nodeId == c.node) fresh.push_back(lot);
        }
        std::string written;
        market::serialize_lot_items(written, fresh);
        EXPECT_EQ(read->dump(), written);
    }
    // A section without lots answers with an empty array, not with null or an error. The last row
    // has already removed lot 700, so this holds with nothing of 77 in the cache too.
    EXPECT_EQ(h.call("lots_section", {{"nodeId", 77}}), CommandResult(JsonValue::array()));
}

TEST_F(SectionLookup, WithoutACacheNothingIsWritten) {
    const auto read = h.call("lots_section", {{"nodeId", 12}});
    ASSERT_TRUE(read.ok());
    // The lots are still answered, 100 and 101, even though there is no cache to bring up to date.
    EXPECT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0]["title"], "Лот 100");
    EXPECT_FALSE(std::filesystem::exists(h.lots->cache_path()));
    // Another account's cache is left alone too.
    market::LotsCache other = stored_cache({cached_lot(1, 12)});
    // Only the key differs from the account's own cache. The lookup must compare it before
    // writing, otherwise section 12 of another account would be filled with this one's lots. The
    // whole cache is compared afterwards, not just the lots.
    other.key = "another-account";
    h.lots->write_lots_cache(other);
    ASSERT_TRUE(h.call("lots_section", {{"nodeId", 12}}).ok());
    EXPECT_EQ(h.lots->read_lots_cache("another-account"), other);
}

TEST_F(SectionLookup, ReadsFreshAndWaitsWhileTheMarketplaceAsks) {
    h.lots->write_lots_cache(stored_cache({cached_lot(100, 12)}));
    // The section page sits in the client's page cache; the lookup reads it anyway.
    ASSERT_TRUE(h.call("lots_section", {{"nodeId", 12}}).ok());
    // The price changes after the page was cached, so an answer taken from the page cache would
    // show the old price and not 77.
    h.store.set_price(100, 77);
    h.market.fail_next(fakes::MarketFault::RateLimit, 3, "/lots/12/trade");
    // Clears the first lookup's requests, so the count below covers the second lookup alone.
    h.market.clear_log();
    const auto read = h.call("lots_section", {{"nodeId", 12}}, {.step = 500ms});
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ((*read)[0]["price"], 77.0);
    // Three refused reads and the one that succeeds.
    EXPECT_EQ(h.trade_reads().size(), 4u);
    // One event goes out per refusal, and the announced wait grows by 20 each time.
    EXPECT_EQ(h.payloads("lots-wait"), (std::vector<JsonValue>{20, 40, 60}));

    // A fourth refusal ends it, and the cache stays as it was.
    const auto before = h.lots->read_lots_cache(key());
    // The new price must not reach the cache: after four refusals in a row the command gives up
    // with a network error, and the stored lot still has the price from the last good read.
    h.store.set_price(100, 88);
    h.market.fail_next(fakes::MarketFault::RateLimit, 4, "/lots/12/trade");
    EXPECT_EQ(h.call("lots_section", {{"nodeId", 12}}, {.step = 500ms}),
              CommandResult(
                  AppError{ErrorKind::Network, "Zuvelo просит подождать: слишком много запросов"}));
    EXPECT_EQ(h.lots->read_lots_cache(key()), before);
}

// Each lookup has to put its section into the cache as it stands when the read ends. If it wrote
// back a copy taken before the request, whichever finished last would undo the other's section.
TEST_F(SectionLookup, TwoRefreshesAtOnceKeepEachOthersWork) {
    h.lots->write_lots_cache(
        stored_cache({cached_lot(100, 12), cached_lot(500, 34), cached_lot(300, 900)}));
    // Both reads are in flight together.
    h.store.set_trade_delay(50ms);
    // The contexts are held by pointer so that their addresses stay put when the vector grows; the
    // running tasks are given the context itself, and it has to outlive them.
    std::vector<std::shared_ptr<CommandContext>> calls;
    // Starts the command's task directly and returns a future without waiting. h.call hands back a
    // finished result, so it could not have two lookups open at once.
    auto start = [&](std::uint64_t node) {
        auto entry = h.table.find("lots_section");
        calls.push_back(std::make_shared<CommandContext>(
            "lots_section", entry.spec, CallBody{false, JsonValue{{"nodeId", node}}, {}},
            std::vector<IpcHeader>{}, "main", h.app().states(), h.app().events()));
        return boost::asio::co_spawn(h.runtime.executor(),
                                     testing::boxed((*entry.task)(*calls.back())),
                                     boost::asio::use_future);
    };
    auto first = start(12);
    auto second = start(34);
    // Waiting for the first future moves the virtual clock, and the second lookup progresses along
    // with it.
    ASSERT_TRUE(testing::finish_on_virtual_clock(h.clock(), std::move(first))->ok());
    ASSERT_TRUE(testing::finish_on_virtual_clock(h.clock(), std::move(second))->ok());
    const auto after = h.lots->read_lots_cache(key());
    ASSERT_TRUE(after);
    std::vector<std::uint64_t> got = ids(after->lots);
    ASSERT_EQ(got.size(), 4u);
    // Lot 300 belongs to neither section, so it is the only one that keeps its place, at the
    // front, while both fresh groups are appended behind it.
    EXPECT_EQ(got[0], 300u);
    // Which lookup finishes first is left open: the tail may be 100, 101, 200 or 200, 100, 101.
    // Sorting everything after the first lot accepts both.
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (std::vector<std::uint64_t>{300, 100, 101, 200}));
    // Each lookup drops the mark of its own section, so after both of them none is left.
    EXPECT_TRUE(after->marks.empty());
}

TEST_F(SectionLookup, MineNamesEachProfileLotFromTheCatalogue) {
    // Added after the sign-in, and absent from the catalogue the names are taken from.
    h.store.put_section({900, "Свой раздел", 555, testing::offers(300, 1)});
    const auto mine = h.call("lots_mine");
    ASSERT_TRUE(mine.ok()) << mine.error().message;
    // Lots 100 and 101 of section 12, 200 of section 34 and 300 of section 900; section 77 adds
    // nothing.
    ASSERT_EQ(mine->size(), 4u);
    EXPECT_EQ((*mine)[0].dump(),
              R"({"id":100,"nodeId":12,"nodeName":"Аккаунты","title":"Лот 100","price":10.0,)"
              R"("currency":"₽","gameId":101,"game":"Mythic Quest","region":"Европа",)"
              R"("section":"Аккаунты"})");
    // A section the catalogue does not know keeps its lot in the list: nodeName is still filled,
    // and the four catalogue fields are null instead of being left out.
    EXPECT_EQ((*mine)[3].dump(),
              R"({"id":300,"nodeId":900,"nodeName":"Свой раздел","title":"Лот 300","price":10.0,)"
              R"("currency":"₽","gameId":null,"game":null,"region":null,"section":null})");
}

TEST(LotsMine, WithoutACatalogueOrLots) {
    LotsHarness h;
    h.store.put_section({12, "Аккаунты", 101, testing::offers(100, 1)});
    h.sign_in();
    // No catalogue can be had: the main page fails, and the one the sign-in read is kept
    // only five minutes.
    h.market.page(
        "GET", "/",
        [](const fakes::Request&) {
            return fakes::fault_response(fakes::MarketFault::ServerError);
        },
        false);
    // One second past the five minutes, so the catalogue from the sign-in can no longer be used
    // and the failing main page is asked.
    h.clock().advance(301s);
    const auto mine = h.call("lots_mine", JsonValue::object(), {.step = 500ms});
    ASSERT_TRUE(mine.ok()) << mine.error().message;
    ASSERT_EQ(mine->size(), 1u);
    // A missing catalogue only costs the names. The command still succeeds and lists the lot.
    for (const char* key : {"gameId", "game", "region", "section"}) {
        EXPECT_TRUE((*mine)[0][key].is_null()) << key;
    }
    h.store.remove_section(12);
    // Past the profile page's short cache.
    h.clock().advance(31s);
    EXPECT_EQ(h.call("lots_mine"), CommandResult(JsonValue::array()));
    // A second harness that has not signed in. It gets an error, unlike a signed-in seller without
    // lots, who gets an empty array.
    LotsHarness signed_out;
    EXPECT_EQ(signed_out.call("lots_mine"),
              CommandResult(AppError{ErrorKind::Unauthorized, "Сессия не найдена"}));
}

}  // namespace
}  // namespace zl::app
