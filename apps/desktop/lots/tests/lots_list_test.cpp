// Listing the seller's lots against the fake marketplace on the virtual clock.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "desktop/lots/tests/lots_fixture.hpp"
#include "tools/fakes/market/lots_scenario.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LotsHarness;
using testing::offers;
using testing::read_file;
using testing::VirtualSteps;
using testing::write_file;

// Sections 12 and 34 are in the fake catalogue; 900 is not.
void three_sections(LotsHarness& h) {
    // Gives lots 100 and 101 at 10 and 20, lot 200 at 10 and lot 300 at 10. Listings follow
    // section order, so when all pages are read lots[2] is lot 200, and several tests rely on that
    // index.
    h.store.put_section({12, "Аккаунты", 101, offers(100, 2)});
    h.store.put_section({34, "Предметы", 102, offers(200, 1)});
    h.store.put_section({900, "Свой раздел", 555, offers(300, 1)});
}

// Sections 1001.. that only the profile names, one offer each.
void numbered_sections(LotsHarness& h, std::size_t count) {
    // Multiplying the node by ten keeps lot ids apart: section 1001 holds lot 10010 and section
    // 1002 holds lot 10020.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t node = 1001 + i;
        h.store.put_section({node, "Раздел " + std::to_string(node), 7, offers(node * 10, 1)});
    }
}

std::vector<std::uint64_t> node_ids(const JsonValue& items, const char* key = "nodeId") {
    std::vector<std::uint64_t> out;
    for (const auto& item : items) out.push_back(item[key].get<std::uint64_t>());
    return out;
}

std::vector<std::uint64_t> lot_ids(const JsonValue& view) {
    return node_ids(view["lots"], "id");
}

// The same path serves to queue faults, to count requests and to compare the order of reads, so it
// must match what the program asks for.
std::string trade_page(std::uint64_t node) {
    return "/lots/" + std::to_string(node) + "/trade";
}

// When each own-offer page arrived at the fake, in virtual and in real time.
struct Arrivals {
    // Both times are needed: pacing runs on the virtual clock, while the fake's answer delay is
    // compared in real time.
    struct Arrival {
        std::uint64_t node;
        core::Clock::SteadyTime virtual_at;
        std::chrono::steady_clock::time_point real_at;
    };
    // The callback refers to this object and to the harness, so both must be alive while pages are
    // being read.
    void watch(LotsHarness& h) {
        h.store.on_trade_read([this, &h](std::uint64_t node) {
            std::lock_guard lock(mutex);
            list.push_back({node, h.clock().steady_now(), std::chrono::steady_clock::now()});
        });
    }
    // Hands out a copy made under the lock, so the caller can walk it while the callback stays
    // registered.
    std::vector<Arrival> taken() {
        std::lock_guard lock(mutex);
        return list;
    }
    std::mutex mutex;
    std::vector<Arrival> list;
};

TEST(LotsList, FirstListingAnnouncesItsStepsAndStoresTheResult) {
    LotsHarness h;
    three_sections(h);
    h.sign_in();
    // Taken before the listing, and now after it, to bracket the times the listing reports.
    const std::int64_t started = h.clock().unix_seconds();
    const auto listed = h.call("lots_list");
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    const std::int64_t now = h.clock().unix_seconds();

    // Five progress events are expected: one for the profile, one after each of the three
    // sections, and the closing one. Each section is announced before the progress that counts it.
    EXPECT_EQ(h.names(),
              (std::vector<std::string>{"lots-progress", "lots-partial", "lots-section",
                                        "lots-progress", "lots-section", "lots-progress",
                                        "lots-section", "lots-progress", "lots-progress"}));
    const auto progress = h.payloads("lots-progress");
    EXPECT_EQ(progress.front().dump(), R"({"done":0,"total":1,"stage":"profile"})");
    EXPECT_EQ(progress[1].dump(), R"({"done":1,"total":3,"stage":"sections"})");
    EXPECT_EQ(progress.back().dump(), R"({"done":3,"total":3,"stage":"done"})");

    // The first picture comes from the profile alone: nothing is cached yet.
    const JsonValue partial = h.payloads("lots-partial").at(0);
    // All sections and lots are present before a single section page was read. They are marked
    // unscanned, and a fullAt of 0 says there has been no complete listing yet.
    EXPECT_EQ(node_ids(partial["sections"]), (std::vector<std::uint64_t>{12, 34, 900}));
    EXPECT_EQ(lot_ids(partial), (std::vector<std::uint64_t>{100, 101, 200, 300}));
    EXPECT_EQ(partial["lots"][0]["server"], nullptr);
    EXPECT_EQ(partial["sections"][0]["scanned"], false);
    EXPECT_EQ(partial["fullAt"], 0);

    // Up to three reads overlap, so the order of the section events is not fixed and the ids are
    // sorted before comparing.
    std::vector<std::uint64_t> read_sections;
    for (const auto& section : h.payloads("lots-section")) {
        // The payload keeps its key order when parsed, so this checks which key was written first.
        EXPECT_EQ(section.begin().key(), "section");
        EXPECT_EQ(section["section"]["scanned"], true);
        read_sections.push_back(section["section"]["nodeId"]);
    }
    std::sort(read_sections.begin(), read_sections.end());
    EXPECT_EQ(read_sections, (std::vector<std::uint64_t>{12, 34, 900}));

    const JsonValue& view = *listed;
    EXPECT_EQ(node_ids(view["sections"]), (std::vector<std::uint64_t>{12, 34, 900}));
    EXPECT_EQ(lot_ids(view), (std::vector<std::uint64_t>{100, 101, 200, 300}));
    const JsonValue& known = view["sections"][0];
    EXPECT_EQ(known["gameId"], 101);
    EXPECT_EQ(known["name"], "Аккаунты");
    EXPECT_TRUE(known["game"].is_string());
    // Outside the catalogue: the profile names the section, its own page the game.
    EXPECT_EQ(view["sections"][2].dump(),
              R"({"nodeId":900,"gameId":555,"game":null,"region":null,"name":"Свой раздел",)"
              R"("scanned":true,"error":null})");
    // Complete as of when the reading began; fetched when it ended.
    EXPECT_GE(view["fullAt"].get<std::int64_t>(), started);
    // The two times may be equal, because the listing can finish within the same second.
    EXPECT_LE(view["fullAt"].get<std::int64_t>(), view["fetchedAt"].get<std::int64_t>());
    EXPECT_EQ(view["fetchedAt"], now);
    // Comparing the dump instead of the number checks that a whole price still goes out as a
    // decimal.
    EXPECT_EQ(view["lots"][1]["price"].dump(), "20.0");

    // The listing itself adds the sections it found to the remembered ones, without a
    // lots_remember call.
    EXPECT_EQ(read_file(h.lots->known_path()), R"({"sections":[12,34,900]})");
    const auto cache = h.lots->read_lots_cache(market::account_key(h.key()));
    ASSERT_TRUE(cache.has_value());
    // One mark is kept for each of the three sections. Later listings compare against these to
    // decide what to read again.
    EXPECT_EQ(cache->marks.size(), 3u);
    const auto cached = h.call("lots_cached");
    ASSERT_TRUE(cached.ok());
    // The cached answer must equal the listing just returned, times included.
    EXPECT_EQ(*cached, view);
}

// With no sections there is nothing to read, so the events go from the first picture straight to
// the end, at 0 of 0. It still counts as complete, so fullAt is set and does not stay 0.
TEST(LotsList, ASellerWithNothingListedStillGetsTheFirstPictureAndAnEnd) {
    LotsHarness h;
    h.sign_in();
    const std::int64_t started = h.clock().unix_seconds();
    const auto listed = h.call("lots_list");
    ASSERT_TRUE(listed.ok()) << listed.error().message;

    EXPECT_EQ(h.names(),
              (std::vector<std::string>{"lots-progress", "lots-partial", "lots-progress"}));
    const JsonValue partial = h.payloads("lots-partial").at(0);
    EXPECT_TRUE(partial["lots"].empty());
    EXPECT_TRUE(partial["sections"].empty());
    EXPECT_EQ(h.payloads("lots-progress").back().dump(), R"({"done":0,"total":0,"stage":"done"})");
    EXPECT_TRUE((*listed)["lots"].empty());
    EXPECT_TRUE((*listed)["sections"].empty());
    EXPECT_GE((*listed)["fullAt"].get<std::int64_t>(), started);
}

// The sections read by the second of two listings, whichever order their reads took.
TEST(LotsList, LaterListingsReadOnlyWhatMayHaveChanged) {
    // How long after the last complete listing the second one starts.
    auto since_complete = [](LotsHarness& h, const JsonValue& first, std::int64_t seconds) {
        // Part of the interval has already gone by during the first listing. If fullAt lies 2
        // seconds back and 21600 are wanted, the clock moves by 21598.
        const std::int64_t passed = h.clock().unix_seconds() - first["fullAt"].get<std::int64_t>();
        h.clock().advance(std::chrono::seconds(seconds - passed));
    };
    struct Case {
        const char* name;
        // Runs between the two listings and receives the first result, because the timed cases
        // count from its fullAt.
        std::function<void(LotsHarness&, const JsonValue&)> change;
        bool full;
        std::vector<std::string> reads;
    };
    const std::vector<std::string> all{trade_page(12), trade_page(34), trade_page(900)};
    // Six hours are 21600 seconds. The case that starts at 21598 leaves a margin for the time the
    // listing itself takes. A price going from 10 to 10.001 rounds to the same cent and so must
    // not cause a read.
    const Case cases[] = {
        {"nothing changed", [](LotsHarness&, const JsonValue&) {}, false, {}},
        {"a price changed",
         [](LotsHarness& h, const JsonValue&) { h.store.set_price(200, 55); },
         false,
         {trade_page(34)}},
        {"a price changed below a cent",
         [](LotsHarness& h, const JsonValue&) { h.store.set_price(200, 10.001); },
         false,
         {}},
        {"an offer came",
         [](LotsHarness& h, const JsonValue&) {
             // Puts section 12 again with lots 100 to 102, so 102 is the new one.
             h.store.put_section({12, "Аккаунты", 101, offers(100, 3)});
         },
         false,
         {trade_page(12)}},
        {"full", [](LotsHarness&, const JsonValue&) {}, true, all},
        // The clock moves on during the listing itself, by well under a second.
        {"just under six hours",
         [&](LotsHarness& h, const JsonValue& first) { since_complete(h, first, 21598); },
         false,
         {}},
        {"six hours",
         [&](LotsHarness& h, const JsonValue& first) { since_complete(h, first, 21600); }, false,
         all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LotsHarness h;
        three_sections(h);
        h.sign_in();
        const auto first = h.call("lots_list");
        ASSERT_TRUE(first.ok());
        c.change(h, *first);
        // Cleared so that the reads counted below belong to the second listing.
        h.market.clear_log();
        const std::int64_t started = h.clock().unix_seconds();
        const auto second = h.call("lots_list", {{"full", c.full}});
        ASSERT_TRUE(second.ok()) << second.error().message;
        auto reads = h.trade_reads();
        std::sort(reads.begin(), reads.end());
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(h.market.count("/users/" + std::to_string(h.market.account().user_id) + "/"), 1u)
            << "the profile is read fresh every time";
        // Sections that were not read again keep the scanned state they had in the cache.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*second)["sections"][i]["scanned"], true);
        // Only a listing that read every section moves the time of the last complete one.
        if (c.reads.size() == 3) {
            EXPECT_GE((*second)["fullAt"].get<std::int64_t>(), started);
        } else {
            // A partial refresh must not move fullAt, or the six-hour full reading would be put
            // off each time a price changed.
            EXPECT_EQ((*second)["fullAt"], (*first)["fullAt"]);
        }
        if (std::string(c.name) == "a price changed") {
            // Lot 200 comes after the two lots of section 12, hence index 2.
            EXPECT_EQ((*second)["lots"][2]["price"].dump(), "55.0");
            EXPECT_EQ((*second)["lots"][0], (*first)["lots"][0]);
        }
    }
}

// Three parts: the normal pace, the pace once the slowed flag is set, and the limit on
// simultaneous reads. The first two measure the pacer's slots on the virtual clock, the third
// measures arrivals in real time.
TEST(LotsList, SectionReadsArePacedAndAtMostThreeAtATime) {
    // The gaps between the pacer's slots for the section reads, which come last.
    auto section_gaps = [](LotsHarness& h, std::size_t sections, VirtualSteps steps) {
        std::vector<core::Clock::SteadyTime> slots;
        const auto listed = h.call_noting_slots("lots_list", JsonValue::object(), slots, steps);
        EXPECT_TRUE(listed.ok());
        EXPECT_EQ(h.trade_reads().size(), sections);
        std::vector<core::Clock::Duration> gaps;
        // The first gap needs the slot before the first section read, hence one more slot than
        // sections. With fewer, the index i - 1 below would run out of range, so the helper
        // records a failure and returns no gaps.
        if (slots.size() < sections + 1) {
            ADD_FAILURE() << slots.size() << " slots";
            return gaps;
        }
        // With 8 sections and 10 slots this walks slots 2 to 9, and gaps[0] is the distance from
        // slot 1 to slot 2.
        for (std::size_t i = slots.size() - sections; i < slots.size(); ++i) {
            gaps.push_back(slots[i] - slots[i - 1]);
        }
        return gaps;
    };
    {
        SCOPED_TRACE("pace");
        LotsHarness h;
        numbered_sections(h, 8);
        h.sign_in();
        const auto gaps = section_gaps(h, 8, {.step = 10ms, .grace = 2ms});
        // 250 ms before each of the first six reads, 600 ms from the seventh on.
        for (std::size_t i = 1; i < gaps.size(); ++i) {
            const auto base = i < 6 ? 250ms : 600ms;
            EXPECT_GE(gaps[i], base) << i;
            // The clock moves in 10 ms steps, so a slot can come a little late; 100 ms is the
            // slack allowed.
            EXPECT_LT(gaps[i], base + 100ms) << i;
        }
    }
    {
        SCOPED_TRACE("slowed");
        LotsHarness h;
        numbered_sections(h, 4);
        h.sign_in();
        // Set before the listing, so the first section read must wait 1.2 s too, and the loop
        // starts at 0.
        h.lots->slowed = true;
        const auto gaps = section_gaps(h, 4, {.step = 20ms, .grace = 2ms});
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_GE(gaps[i], 1200ms) << i;
            EXPECT_LT(gaps[i], 1300ms) << i;
        }
    }
    {
        SCOPED_TRACE("in flight");
        LotsHarness h;
        numbered_sections(h, 9);
        h.sign_in();
        // The delay passes in real time while the virtual clock can run ahead. The pace alone
        // therefore does not keep reads apart, and the limit on open reads becomes visible.
        const auto delay = 150ms;
        h.store.set_trade_delay(delay);
        Arrivals arrivals;
        arrivals.watch(h);
        ASSERT_TRUE(h.call("lots_list", JsonValue::object(), {.step = 100ms}).ok());
        const auto got = arrivals.taken();
        ASSERT_EQ(got.size(), 9u);
        // A read is surely unanswered while its answer's delay has not passed.
        std::size_t most = 0;
        for (std::size_t k = 0; k < got.size(); ++k) {
            std::size_t open = 1;
            // Adds one for each earlier read whose answer is not yet due. With arrivals at 0, 10
            // and 20 ms and a delay of 150 ms, the third read finds two still open, so open is 3.
            for (std::size_t j = 0; j < k; ++j) open += got[j].real_at + delay > got[k].real_at;
            most = std::max(most, open);
        }
        // Equality checks both sides: the limit is never exceeded, and it is actually reached.
        EXPECT_EQ(most, 3u);
    }
}

TEST(LotsList, PleaseWaitStopsUnsentReadsAndReadsThemAgainOneByOne) {
    LotsHarness h;
    numbered_sections(h, 4);
    h.sign_in();
    // One refusal, for the first section's page.
    h.market.fail_next(fakes::MarketFault::RateLimit, 1, trade_page(1001));
    std::vector<core::Clock::SteadyTime> slots;
    const auto listed =
        h.call_noting_slots("lots_list", JsonValue::object(), slots, {.step = 20ms, .grace = 5ms});
    ASSERT_TRUE(listed.ok()) << listed.error().message;

    // The refused first read stops the others before they ask; after 5 s all four are read
    // one after another, the refused one first, slowly.
    EXPECT_EQ(h.trade_reads(),
              (std::vector<std::string>{trade_page(1001), trade_page(1001), trade_page(1002),
                                        trade_page(1003), trade_page(1004)}));
    EXPECT_EQ(h.payloads("lots-wait"), std::vector<JsonValue>{JsonValue(5)});
    // The last four slots are the re-reads and the one before them is the refused read. With fewer
    // than five slots the index below would wrap around.
    ASSERT_GE(slots.size(), 5u);
    const auto rereads = std::vector(slots.end() - 4, slots.end());
    // The 5 seconds announced in lots-wait must pass between the refused request and its repeat.
    EXPECT_GE(rereads[0] - slots[slots.size() - 5], 5s);
    for (std::size_t i = 1; i < rereads.size(); ++i) {
        EXPECT_GE(rereads[i] - rereads[i - 1], 2400ms) << "1.2 s, doubled while held back";
    }

    // Progress counts the first round only; the re-reads still announce their sections.
    const auto names = h.names();
    // Splits the events at the wait: the first round comes before this index, the re-reads after
    // it.
    const auto wait_at = std::find(names.begin(), names.end(), "lots-wait") - names.begin();
    // One for the profile and one for each of the four sections, although three of them were
    // stopped before their request was sent.
    EXPECT_EQ(std::count(names.begin(), names.begin() + wait_at, std::string("lots-progress")), 5);
    EXPECT_EQ(std::count(names.begin() + wait_at, names.end(), std::string("lots-section")), 4);
    EXPECT_EQ(names.back(), "lots-progress");

    for (const auto& section : (*listed)["sections"]) EXPECT_EQ(section["scanned"], true);
    EXPECT_TRUE(h.lots->slowed.load()) << "later listings read slowly";
}

TEST(LotsList, ASectionStillRefusedKeepsItsCachedLots) {
    LotsHarness h;
    three_sections(h);
    h.sign_in();
    const auto first = h.call("lots_list");
    ASSERT_TRUE(first.ok());

    // After a minute, a fullAt wrongly moved by the second listing would differ from the first
    // one.
    h.clock().advance(60s);
    // The new price makes the profile disagree with the cache, so section 34 has to be read again.
    h.store.set_price(200, 77);
    // Four refusals cover the first try and the three repeats after 5, 10 and 20 seconds, so the
    // section is still refused when the listing gives up on it.
    h.market.fail_next(fakes::MarketFault::RateLimit, 4, trade_page(34));
    const auto started = h.clock().steady_now();
    const auto second = h.call("lots_list");
    ASSERT_TRUE(second.ok()) << second.error().message;

    EXPECT_EQ(h.payloads("lots-wait"), (std::vector<JsonValue>{5, 10, 20}));
    EXPECT_EQ(h.market.count(trade_page(34)), 1u + 4u);  // the first listing and four refusals
    const JsonValue& section = (*second)["sections"][1];
    EXPECT_EQ(section["nodeId"], 34);
    EXPECT_EQ(section["scanned"], false);
    EXPECT_EQ(section["error"], "Zuvelo попросил подождать, раздел не обновлён");
    // The lot keeps the price of 10 from the first listing even though the profile already shows
    // 77.
    EXPECT_EQ((*second)["lots"][2], (*first)["lots"][2]) << "the cached price stays";
    EXPECT_EQ((*second)["fullAt"], (*first)["fullAt"]);
    // 5 + 10 + 20 s of passes, then the refused section holds everything back 20 s more.
    EXPECT_GE(h.clock().steady_now() - started, 35s);
    const auto hold = h.app().states().get<Automation>()->pacer().snapshot().not_before;
    ASSERT_TRUE(hold.has_value());
    // 35 s of waiting plus the final 20 s hold-back make 55 s from the start.
    EXPECT_GE(*hold - started, 55s);

    // Another command's request waits for that hold-back: there is one pacer.
    const auto before_raise = h.clock().steady_now();
    ASSERT_TRUE(h.call("lots_raise", {{"gameId", 101}, {"nodeIds", {12}}}).ok());
    EXPECT_GE(h.clock().steady_now(), *hold);
    // Little of the 20 s hold-back has passed when the listing returns, so the raise has to sit
    // out most of it.
    EXPECT_GT(h.clock().steady_now() - before_raise, 15s);
}

TEST(LotsList, FullListingWithAFailedSectionFallsBackToTheProfile) {
    LotsHarness h;
    three_sections(h);
    h.sign_in();
    // A server error, unlike a refusal to be patient, is reported on the section and the page is
    // not tried again. The listing as a whole still succeeds.
    h.market.fail_next(fakes::MarketFault::ServerError, 1, trade_page(34));
    const auto listed = h.call("lots_list", {{"full", true}});
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ((*listed)["sections"][1]["error"], "Zuvelo ответил кодом 503");
    EXPECT_EQ((*listed)["sections"][1]["scanned"], false);
    // The failed section's offer is known from the profile only: it comes last.
    EXPECT_EQ(lot_ids(*listed), (std::vector<std::uint64_t>{100, 101, 300, 200}));
    EXPECT_EQ((*listed)["lots"][3]["server"], nullptr);
    EXPECT_EQ((*listed)["fullAt"], 0) << "nothing to keep and not every section read";
}

// Section 77 is neither in the profile nor set up in the fake, so it is known solely through
// lots_remember. It is read once, and since nothing about it changed, the second listing shows it
// without asking again.
TEST(LotsList, RememberedSectionsStayListedAndAreNotReadForNothing) {
    LotsHarness h;
    three_sections(h);
    h.sign_in();
    ASSERT_TRUE(h.call("lots_remember", {{"nodeId", 77}}).ok());
    ASSERT_TRUE(h.call("lots_list").ok());
    auto reads = h.trade_reads();
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{trade_page(12), trade_page(34), trade_page(77),
                                               trade_page(900)}));
    h.market.clear_log();
    const auto again = h.call("lots_list");
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(h.trade_reads().empty());
    EXPECT_EQ(node_ids((*again)["sections"]), (std::vector<std::uint64_t>{12, 34, 77, 900}));
}

TEST(LotsList, WithoutAUsableCacheEverySectionIsReadAndOnlyOwnKeysAreWritten) {
    {
        SCOPED_TRACE("another account's cache");
        LotsHarness h;
        three_sections(h);
        h.sign_in();
        ASSERT_TRUE(h.call("lots_list").ok());
        // Dereferenced at once: the listing just made must have stored a cache under this
        // account's key.
        auto cache = *h.lots->read_lots_cache(market::account_key(h.key()));
        // Everything but the key stays valid, so the key alone must make the listing ignore this
        // cache.
        cache.key = market::account_key("another session key");
        h.lots->write_lots_cache(cache);
        h.market.clear_log();
        ASSERT_TRUE(h.call("lots_list").ok());
        EXPECT_EQ(h.trade_reads().size(), 3u);
        // The foreign cache has been replaced by one under the signed-in account's key.
        EXPECT_TRUE(h.lots->read_lots_cache(market::account_key(h.key())).has_value());
    }
    {
        SCOPED_TRACE("no stored session");
        LotsHarness h;
        three_sections(h);
        h.sign_in();
        // The session in memory still works, so the listing succeeds. Without a stored session,
        // though, no cache file may be written and lots_cached has nothing to show.
        ASSERT_TRUE(h.secrets->remove(session_entry).ok());
        const auto listed = h.call("lots_list");
        ASSERT_TRUE(listed.ok());
        EXPECT_EQ(h.trade_reads().size(), 3u);
        EXPECT_FALSE(fs::exists(h.lots->cache_path()));
        EXPECT_EQ(*h.call("lots_cached"), JsonValue(nullptr));
    }
}

TEST(LotsList, AProfileThatCannotBeReadChangesNothing) {
    LotsHarness h;
    three_sections(h);
    h.sign_in();
    // Written after the sign-in, so the listing is the one thing that could change them. Neither
    // text is what a listing would write, so a write would show.
    write_file(h.lots->known_path(), R"({"sections":[5]})");
    write_file(h.lots->cache_path(), "kept");
    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/users/");
    const auto listed = h.call("lots_list");
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, core::ErrorKind::Network);
    EXPECT_EQ(listed.error().message, "Zuvelo ответил кодом 503");
    // The opening progress event goes out before the profile is read. After the failure there is
    // no first picture and no closing event.
    EXPECT_EQ(h.names(), std::vector<std::string>{"lots-progress"});
    EXPECT_EQ(read_file(h.lots->known_path()), R"({"sections":[5]})");
    EXPECT_EQ(read_file(h.lots->cache_path()), "kept");
    EXPECT_TRUE(h.trade_reads().empty());
}

TEST(LotsCommands, TheSessionGuardRefusesAlike) {
    const std::pair<const char*, JsonValue> calls[] = {
        {"lots_list", JsonValue::object()},
        {"zuvelo_catalog", JsonValue::object()},
        {"lots_raise", {{"gameId", 1}, {"nodeIds", {2}}}},
    };
    // Covers two ways of having no usable session: never signed in, and signed in with a client
    // marked as banned. The caller must not be able to tell them apart.
    for (const bool banned : {false, true}) {
        LotsHarness h;
        if (banned) {
            h.sign_in();
            h.slots().session->client->set_banned(true);
        }
        for (const auto& [name, args] : calls) {
            const auto refused = h.call(name, args);
            ASSERT_FALSE(refused.ok()) << name;
            EXPECT_EQ(refused.error().kind, core::ErrorKind::Unauthorized) << name;
            EXPECT_EQ(refused.error().message, "Сессия не найдена") << name;
        }
        EXPECT_TRUE(h.trade_reads().empty());
    }
}

TEST(LotsCommands, CancelSetsTheStopFlagWhichTheListingLeavesAlone) {
    LotsHarness h;
    three_sections(h);
    h.sign_in();
    EXPECT_EQ(*h.call("lots_cancel"), JsonValue(nullptr));
    // The flag is set with no listing running. The listing below must then complete despite it and
    // must not reset it, so clearing it is not the listing's job.
    EXPECT_TRUE(h.lots->stop.load());
    ASSERT_TRUE(h.call("lots_list").ok());
    EXPECT_TRUE(h.lots->stop.load());
}

TEST(LotsCommands, CatalogueInTheMarketplacesOrder) {
    {
        LotsHarness h;
        h.sign_in();
        const auto catalog = h.call("zuvelo_catalog");
        ASSERT_TRUE(catalog.ok()) << catalog.error().message;
        EXPECT_EQ(node_ids(*catalog), (std::vector<std::uint64_t>{12, 34, 56, 78}));
        // The key order is part of what the interface receives, so nodeId must come first.
        EXPECT_EQ((*catalog)[0].begin().key(), "nodeId");
    }
    {
        LotsHarness h;
        h.sign_in();
        // The main page the sign-in read is kept five minutes.
        h.clock().advance(std::chrono::seconds(301));
        // The kept page is 301 seconds old, just past its 300, so the catalogue has to be fetched
        // and runs into these faults.
        h.market.fail_next(fakes::MarketFault::ServerError, 2, "/");
        const auto empty = h.call("zuvelo_catalog");
        ASSERT_FALSE(empty.ok());
        EXPECT_EQ(empty.error().kind, core::ErrorKind::Network);
        // The user sees a message about the catalogue instead of the bare status code.
        EXPECT_EQ(empty.error().message, "Не удалось получить каталог Zuvelo");
    }
}

// The interface's runs describe the seller's lots to the fake-market program as data; the
// program must list, find and name them as it does the marketplace's.
TEST(LotsCommands, ListsTheLotsAndCatalogueOfAScenario) {
    LotsHarness h;
    fakes::load_lots_scenario(h.market, h.store, nlohmann::json::parse(R"({
      "games": [
        {"id": 1, "name": "Dota 2", "sections": [
          {"node": 101, "name": "Предметы", "offers": [
            {"id": 5001, "title": "Зелёный курьер", "price": 101, "amount": 10, "auto": true},
            {"id": 5002, "title": "Аркана", "price": 102.5, "active": false}]}]},
        {"id": 9, "name": "Counter-Strike 2", "sections": [
          {"node": 201, "name": "Скины", "profile": false, "offers": [
            {"id": 9001, "title": "Нож", "price": 900, "active": false}]}]}],
      "tradeDelayMs": 0, "tradeDelays": {"101": 0}})"));
    // Before the sign-in: it reads the main page, and with it the catalogue.
    h.sign_in();

    const auto catalog = h.call("zuvelo_catalog");
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    // Just the scenario's sections appear; the fake's usual 12, 34, 56 and 78 are gone.
    EXPECT_EQ(node_ids(*catalog), (std::vector<std::uint64_t>{101, 201}));
    EXPECT_EQ((*catalog)[1]["game"], "Counter-Strike 2");
    EXPECT_EQ((*catalog)[1]["gameId"], 9);

    // The section of switched-off lots is not in the profile, so the listing misses it.
    const auto list = h.call("lots_list", {{"full", true}});
    ASSERT_TRUE(list.ok()) << list.error().message;
    // Section 201 is marked "profile": false in the scenario and has no other way into a listing,
    // even a full one.
    EXPECT_EQ(node_ids((*list)["sections"]), std::vector<std::uint64_t>{101});
    EXPECT_EQ((*list)["sections"][0]["game"], "Dota 2");
    EXPECT_EQ(node_ids((*list)["lots"], "id"), (std::vector<std::uint64_t>{5001, 5002}));
    EXPECT_EQ((*list)["lots"][0]["amount"], 10);
    EXPECT_EQ((*list)["lots"][0]["auto"], true);
    EXPECT_EQ((*list)["lots"][1]["price"], 102.5);
    EXPECT_EQ((*list)["lots"][1]["active"], false);

    // Asking for the section by its number still finds the switched-off lot that the listing could
    // not show.
    const auto found = h.call("lots_section", {{"nodeId", 201}});
    ASSERT_TRUE(found.ok()) << found.error().message;
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0]["id"], 9001);
    EXPECT_EQ((*found)[0]["active"], false);

    // A description of the wrong shape must throw, so that a mistake in a scenario does not pass
    // as an empty market.
    EXPECT_THROW(fakes::load_lots_scenario(h.market, h.store, {{"sections", 1}}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace zl::app
