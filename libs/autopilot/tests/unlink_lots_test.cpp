/*
 * Tests that deleted lots disappear from the settings lists that refer to them. A table describes
 * each list by a pair of functions, one to fill it and one to read its ids back, so the same
 * checks run over entry lists and plain id lists. The return value of unlink_lots is tested apart
 * from the removal: it is true just when an entry list lost something.
 */
#include "autopilot/unlink_lots.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zl::autopilot {
namespace {

using Ids = std::vector<std::uint64_t>;

template <class Entry>
Ids ids_of(const std::vector<Entry>& entries) {
    Ids out;
    for (const auto& entry : entries) out.push_back(entry.lot_id);
    return out;
}

// Fields other than lot_id are value-initialised, since the tests compare lots by id. New entries
// go after those already there.
template <class Entry>
void bind(std::vector<Entry>& entries, Ids ids) {
    for (const auto id : ids) {
        Entry entry{};
        entry.lot_id = id;
        entries.push_back(entry);
    }
}

// One list the removal visits: how to fill it and read it back.
struct List {
    const char* name;
    std::function<void(Settings&, Ids)> fill;
    std::function<Ids(const Settings&)> read;
    // Also the expected return value when ids are removed from this list alone.
    bool binds;  // an entry list, as opposed to a list of skipped ids
};

// path is pasted after "s.", so it may name a nested member such as telegram.gifts.lots. The
// lambdas capture nothing.
#define ZL_ENTRY_LIST(label, path)                                         \
    List {                                                                 \
        label, [](Settings& s, Ids ids) { bind(s.path, std::move(ids)); }, \
            [](const Settings& s) { return ids_of(s.path); }, true         \
    }
#define ZL_ID_LIST(label, path)                                                                   \
    List {                                                                                        \
        label, [](Settings& s, Ids ids) { s.path.insert(s.path.end(), ids.begin(), ids.end()); }, \
            [](const Settings& s) { return s.path; }, false                                       \
    }

// A new list that refers to lots needs a row here, or these tests won't cover it.
const List lists[] = {
    ZL_ENTRY_LIST("dump", dump.lots),
    ZL_ENTRY_LIST("rent", rent.lots),
    ZL_ENTRY_LIST("smm", smm.lots),
    ZL_ENTRY_LIST("topup", topup.lots),
    ZL_ENTRY_LIST("fox", fox.lots),
    ZL_ENTRY_LIST("trade", trade.lots),
    ZL_ENTRY_LIST("telegram", telegram.lots),
    ZL_ENTRY_LIST("gifts", telegram.gifts.lots),
    ZL_ENTRY_LIST("nfts", telegram.gifts.nfts),
    ZL_ID_LIST("telegram skipped", telegram.skipped_lots),
    ZL_ID_LIST("gifts skipped", telegram.gifts.skipped_lots),
};

TEST(UnlinkLots, EachListLosesTheDeletedLotsAndKeepsTheRestInOrder) {
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        Settings settings;
        // 7 appears twice, so removal must take out repeats and not stop at the first match.
        list.fill(settings, {5, 7, 6, 7, 9});
        // Skipped lists lose their ids too, but the answer for them is false.
        EXPECT_EQ(unlink_lots(settings, {7, 9}), list.binds);
        EXPECT_EQ(list.read(settings), (Ids{5, 6}));
        // The other lists must still be empty, which also catches a row whose path points at
        // another row's list.
        for (const auto& other : lists) {
            if (&other != &list) {
                EXPECT_EQ(other.read(settings), Ids{}) << other.name;
            }
        }
    }
}

TEST(UnlinkLots, ShrinksOnlyWhenABoundLotWent) {
    Settings settings;
    for (const auto& list : lists) list.fill(settings, {1, 2});
    const Settings before = settings;
    // An unknown id and an empty request both leave the whole settings record equal to the copy.
    EXPECT_FALSE(unlink_lots(settings, {3}));
    EXPECT_EQ(settings, before);
    EXPECT_FALSE(unlink_lots(settings, {}));
    EXPECT_EQ(settings, before);
    // The last list that shrinks still counts: no list is skipped after the first.
    EXPECT_TRUE(unlink_lots(settings, {2}));
    for (const auto& list : lists) EXPECT_EQ(list.read(settings), Ids{1}) << list.name;
}

}  // namespace
}  // namespace zl::autopilot
