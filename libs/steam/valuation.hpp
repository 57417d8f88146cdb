#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "steam/client.hpp"
#include "steam/inventory.hpp"
#include "steam/profile_link.hpp"
#include "steam/steam_error.hpp"

// The Steam side of a skins valuation: the profile, up to ten inventory pages, the items
// grouped by market hash name; and the result built around the server's prices.
namespace zl::steam {

inline constexpr std::size_t inventory_page_limit = 10;
inline constexpr std::size_t inventory_page_size = 1000;
inline constexpr std::size_t priced_group_limit = 5000;
inline constexpr std::string_view unknown_profile_text =
    "Профиль Steam не найден, проверьте ссылку";
inline constexpr std::string_view unavailable_inventory_text =
    "Инвентарь Steam закрыт или недоступен. Откройте инвентарь в настройках приватности Steam";

struct SteamProfile {
    std::uint64_t steam_id = 0;
    std::string name;
    std::string avatar;  // https only, else empty
    bool operator==(const SteamProfile&) const = default;
};

// The profile XML of `ref` read: its SteamID64 (a SteamID64 link keeps its own when the XML
// has none that counts; a custom name without one is "rejected"), name and avatar.
core::Result<SteamProfile, SteamError> read_profile_answer(const ProfileRef& ref,
                                                           std::string_view xml);
// "<profile page>?xml=1" fetched on a fresh client and read.
core::Task<core::Result<SteamProfile, SteamError>> read_steam_profile(core::Runtime& runtime,
                                                                      SteamTransport transport,
                                                                      ProfileRef ref);

struct SkinGroup {
    std::string title;
    std::string icon;
    std::uint32_t count = 0;
    std::uint32_t tradable = 0;
    bool marketable = false;
    bool operator==(const SkinGroup&) const = default;
};
// Keyed by market hash name; std::string orders by bytes.
struct SkinGroups {
    std::map<std::string, SkinGroup> groups;
    std::uint64_t unsellable = 0;  // items in groups that are not marketable
};
// Items folded into their groups as they are read, in reading order, so a page's items
// need not outlive the page.
class SkinTally {
  public:
    void add(const InventoryItem& item);
    std::size_t item_count() const { return items_; }
    SkinGroups finish() &&;

  private:
    std::size_t items_ = 0;
    SkinGroups groups_;
};
SkinGroups group_items(const std::vector<InventoryItem>& items);

// One page's address: "l=russian", "count=1000", then "start_assetid" when paging on.
std::string inventory_page_url(std::string_view community, std::uint64_t steam_id,
                               std::string_view cursor);
// Reads one page body: its items go to `tally`; yields the next page's cursor, empty when
// the reading ends here.
core::Result<std::string, SteamError> read_inventory_page(std::string_view body, SkinTally& tally);
// The items of up to ten pages, one after another on one fresh client.
core::Task<core::Result<SkinTally, SteamError>> read_steam_inventory(core::Runtime& runtime,
                                                                     SteamTransport transport,
                                                                     std::uint64_t steam_id);

// [{"count", "name"}] of the first 5000 marketable groups in key order.
nlohmann::json list_marketable_groups(const SkinGroups& groups);
// The price answer when nothing is marketable: no request is sent.
nlohmann::json empty_price_answer();
// A copy of the array (anything else: []), each object naming a group given its title,
// icon and tradable count.
nlohmann::json enrich_priced_items(const nlohmann::json* value, const SkinGroups& groups);

// The valuation as `skins_inventory` answers it; the members in byte order of their keys.
struct InventoryValue {
    std::string avatar;
    std::uint64_t count = 0;
    nlohmann::json items = nlohmann::json::array();  // the answer's, named groups enriched
    nlohmann::json missing = nlohmann::json::array();
    std::string name;
    std::string steam_id;  // in decimal: beyond a double's exact integers
    nlohmann::json total;  // the answer's, null when it has none
    std::uint64_t unsellable = 0;
    nlohmann::json updated_at;
};
InventoryValue inventory_value(const SteamProfile& profile, std::size_t item_count,
                               const SkinGroups& groups, const nlohmann::json& answer);

// The link read, the profile and the items of its inventory.
struct LinkedInventory {
    SteamProfile profile;
    std::size_t item_count = 0;
    SkinGroups groups;
};
core::Task<core::Result<LinkedInventory, SteamError>> read_linked_inventory(
    core::Runtime& runtime, SteamTransport transport, std::string link);

}  // namespace zl::steam

template <>
struct zl::core::JsonRecord<zl::steam::InventoryValue> {
    using R = zl::steam::InventoryValue;
    static constexpr std::string_view expecting = "struct InventoryValue";
    static constexpr auto fields = std::tuple{
        field("avatar", &R::avatar),
        field("count", &R::count),
        field("items", &R::items),
        field("missing", &R::missing),
        field("name", &R::name),
        field("steamId", &R::steam_id),
        field("total", &R::total),
        field("unsellable", &R::unsellable),
        field("updatedAt", &R::updated_at),
    };
    static R defaults() { return {}; }
};
