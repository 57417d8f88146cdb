// Grouping, the price request entries and the result object of a valuation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "steam/valuation.hpp"

namespace zl::steam {
namespace {

using nlohmann::json;

// The arguments come in a different order from the members filled in below: the hash first, then
// the flags, with marketable before tradable, while the members take tradable first. Both flags
// are bools, so swapping them would compile and silently change what a test checks.
InventoryItem item(std::string hash, bool marketable = true, bool tradable = true,
                   std::string name = "", std::string market_name = "", std::string icon = "") {
    return {std::move(name), std::move(market_name), std::move(hash), std::move(icon), tradable,
            marketable};
}

TEST(SkinGroups, GroupsByHashNameInByteOrder) {
    // The item with an empty hash belongs to no group, so seven items give five keys. Bytes decide
    // the order: "B" (0x42) precedes "a" (0x61), "a" precedes the longer "ab", and the UTF-8 "ä"
    // starts with 0xC3 and so follows the ASCII names.
    const std::vector<InventoryItem> items = {
        item("b"), item("ä"), item("B"), item("a"), item("ab"), item(""), item("a"),
    };
    const SkinGroups groups = group_items(items);
    std::vector<std::string> keys;
    for (const auto& [name, group] : groups.groups) keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "ä"}));
    EXPECT_EQ(list_marketable_groups(groups).dump(),
              R"([{"count":1,"name":"B"},{"count":2,"name":"a"},{"count":1,"name":"ab"},)"
              R"({"count":1,"name":"b"},{"count":1,"name":"ä"}])");
}

TEST(SkinGroups, TitleIconCountsAndUnsellable) {
    // Each hash name stands for one case: "Case" gets its title late and is never marketable, "AK"
    // mixes marketable and unmarketable items, the empty hash has no group, and "Sticker" has a
    // title but no icon.
    const std::vector<InventoryItem> items = {
        item("Case", false, true, "", "", "icon-0"),
        item("Case", false, false, "Кейс", "", "icon-1"),
        item("Case", false, true, "Кейс 2", "Кейс рынок", "icon-2"),
        item("AK", true, true, "AK name", "AK market", "ak-1"),
        item("AK", false, false, "other", "other", "ak-2"),
        item("", true, true, "no hash"),
        item("Sticker", false, true, "Наклейка", "", ""),
    };
    const SkinGroups groups = group_items(items);
    ASSERT_EQ(groups.groups.size(), 3u);
    // An item without a title leaves the group open for the next one.
    EXPECT_EQ(groups.groups.at("Case"), (SkinGroup{"Кейс", "icon-1", 3, 2, false}));
    // The market name wins over the plain name for the title. One marketable item marks the whole
    // group, and the unmarketable second one does not undo that.
    EXPECT_EQ(groups.groups.at("AK"), (SkinGroup{"AK market", "ak-1", 2, 1, true}));
    EXPECT_EQ(groups.groups.at("Sticker"), (SkinGroup{"Наклейка", "", 1, 1, false}));
    // Three "Case" items and one "Sticker" make four. The unmarketable "AK" item is left out
    // because its group can be sold, and the item without a hash because it is in no group.
    EXPECT_EQ(groups.unsellable, 4u);
    // The count is that of the whole group, so the unmarketable "AK" item is part of the 2.
    EXPECT_EQ(list_marketable_groups(groups), json::parse(R"([{"count":2,"name":"AK"}])"));
}

TEST(SkinGroups, PairsThatReadAlikeJoinedStayApart) {
    // (12, 3) and (1, 23) spell "123" run together; each asset keeps its own description.
    const json page = {
        {"success", 1},
        {"descriptions",
         {{{"classid", "12"}, {"instanceid", "3"}, {"market_hash_name", "Twelve"}},
          {{"classid", "1"}, {"instanceid", "23"}, {"market_hash_name", "One"}},
          {{"classid", 4}, {"instanceid", 56}, {"market_hash_name", "Four"}},
          {{"classid", "45"}, {"instanceid", "6"}, {"market_hash_name", "FortyFive"}}}},
        {"assets",
         {{{"classid", "12"}, {"instanceid", "3"}},
          {{"classid", "1"}, {"instanceid", "23"}},
          {{"classid", "1"}, {"instanceid", "23"}},
          {{"classid", "4"}, {"instanceid", "56"}},
          {{"classid", 45}, {"instanceid", 6}}}},
    };
    SkinTally tally;
    // The ids are written as numbers on one side and as strings on the other for (4, 56) and (45,
    // 6), in opposite directions, so a match must not depend on the JSON type.
    ASSERT_TRUE(read_inventory_page(page.dump(), tally).ok());
    const SkinGroups groups = std::move(tally).finish();
    std::vector<std::pair<std::string, std::uint32_t>> counts;
    for (const auto& [name, group] : groups.groups) counts.emplace_back(name, group.count);
    // Two assets share the pair (1, 23) and both count under "One". The expected pairs stand in
    // key order, "FortyFive" before "Four" because "r" sorts before "u".
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, std::uint32_t>>{
                          {"FortyFive", 1}, {"Four", 1}, {"One", 2}, {"Twelve", 1}}));
}

// A page's flags count a whole number only as it is written: past 64 bits still, never with
// an exponent or a fraction.
TEST(SkinGroups, PageFlagsAreReadFromTheWrittenNumbers) {
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds. A double could
    // no longer tell it from the fractional spelling beside it, so the outcome depends on the
    // written digits.
    const std::string page =
        R"({"success":18446744073709551616,"more_items":1e20,"last_assetid":"9",)"
        R"("descriptions":[)"
        R"({"classid":"1","instanceid":"0","market_hash_name":"Big","tradable":1,)"
        R"("marketable":18446744073709551616},)"
        R"({"classid":"2","instanceid":"0","market_hash_name":"Exponent","tradable":1,)"
        R"("marketable":1e20},)"
        R"({"classid":"3","instanceid":"0","market_hash_name":"Fraction","tradable":1,)"
        R"("marketable":18446744073709551616.5}],)"
        R"("assets":[{"classid":"1","instanceid":"0"},{"classid":"2","instanceid":"0"},)"
        R"({"classid":"3","instanceid":"0"}]})";
    SkinTally tally;
    const auto next = read_inventory_page(page, tally);
    ASSERT_TRUE(next.ok()) << next.error().text;
    // The page does carry a last_assetid of "9", but it is consulted only when more_items counts
    // as set.
    EXPECT_EQ(*next, "") << "1e20 asked for another page";
    const SkinGroups groups = std::move(tally).finish();
    EXPECT_EQ(list_marketable_groups(groups), json::parse(R"([{"count":1,"name":"Big"}])"));
    // "Exponent" and "Fraction" hold one item each and neither is marketable; both still form
    // groups.
    EXPECT_EQ(groups.unsellable, 2u);

    SkinTally refused;
    // With no "Error" member the sentence ends without a colon and a reason.
    const auto failed = read_inventory_page(R"({"success":1e20})", refused);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), SteamError::rejected("Steam не отдал инвентарь"));
}

TEST(SkinGroups, NothingMarketableSendsNoEntry) {
    const SkinGroups groups = group_items({item("x", false), item("y", false), item("")});
    EXPECT_TRUE(list_marketable_groups(groups).empty());
    EXPECT_EQ(groups.unsellable, 2u);
    // The 3 is the item count handed in and includes the item without a hash, while unsellable is
    // 2 because only "x" and "y" have groups. The zeros for total and updatedAt come from the
    // empty price answer.
    const auto value = core::record_to_ordered(
        inventory_value({76561197960265729ull, "n", ""}, 3, groups, empty_price_answer()));
    EXPECT_EQ(value.dump(),
              R"({"avatar":"","count":3,"items":[],"missing":[],"name":"n",)"
              R"("steamId":"76561197960265729","total":0,"unsellable":2,"updatedAt":0})");
}

TEST(SkinGroups, AtMostFiveThousandGroupsArePriced) {
    // One below the limit, exactly at it and one above it.
    for (const std::size_t marketable : {4999u, 5000u, 5001u}) {
        SCOPED_TRACE(marketable);
        std::vector<InventoryItem> items;
        for (std::size_t i = 0; i < marketable; ++i) {
            char name[24];  // room for any size_t, which the compiler cannot rule out
            // The zero padding makes byte order agree with numeric order; unpadded, "g10" would
            // come before "g2" and the last priced name would not follow from the count.
            std::snprintf(name, sizeof name, "g%05zu", i);
            items.push_back(item(name));
        }
        // This name sorts after every "g" name. With 4999 marketable groups there is still one
        // place left, so its absence shows that the marketable flag, not the limit, kept it out.
        items.push_back(item("unsold", false));
        const json entries = list_marketable_groups(group_items(items));
        ASSERT_EQ(entries.size(), std::min<std::size_t>(marketable, priced_group_limit));
        // For 4999 groups the last entry is "g04998", for 5000 it is "g04999", and for 5001 it
        // stays "g04999" because "g05000" is cut off.
        EXPECT_EQ(entries.back()["name"], marketable > priced_group_limit
                                              ? "g04999"
                                              : items[marketable - 1].market_hash_name);
    }
}

TEST(SkinGroups, PricedElementsAreEnriched) {
    const SkinGroups groups = group_items({
        item("AK", true, true, "AK", "", "ak-icon"),
        item("AK", true, false, "AK 2", "", "ak-2"),
    });
    // Only the first element names a known group: its "old" title and its tradable 9 give way to
    // the group's "AK" and 1, while the price stays. The other elements must come through
    // unchanged, and "missing" is an object rather than an array, so it becomes [].
    const json answer = json::parse(R"({
        "total": 12.5, "updatedAt": "2026-12-18",
        "items": [{"name": "AK", "price": 6.25, "title": "old", "tradable": 9},
                  {"name": "Unknown", "price": 1}, {"name": 5}, "text", null],
        "missing": {"name": "AK"}
    })");
    const auto value = core::record_to_ordered(
        inventory_value({76561197960265729ull, "Имя", "https://a/b.jpg"}, 2, groups, answer));
    EXPECT_EQ(value.dump(),
              R"({"avatar":"https://a/b.jpg","count":2,"items":[{"icon":"ak-icon","name":"AK",)"
              R"("price":6.25,"title":"AK","tradable":1},{"name":"Unknown","price":1},)"
              R"({"name":5},"text",null],"missing":[],"name":"Имя",)"
              R"("steamId":"76561197960265729","total":12.5,"unsellable":0,)"
              R"("updatedAt":"2026-12-18"})");
    // An answer without the keys passes nulls and empty lists.
    EXPECT_EQ(inventory_value({}, 0, groups, json::object()).total, nullptr);
    EXPECT_EQ(inventory_value({}, 0, groups, json::array()).items, json::array());
}

}  // namespace
}  // namespace zl::steam
