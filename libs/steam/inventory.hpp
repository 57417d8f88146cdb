#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zl::steam {

// The host that serves item pictures; one of the hosts the item image command fetches from.
inline constexpr std::string_view steam_image_url = "https://community.cloudflare.steamstatic.com";

// A JSON string as it is, a number as the JSON writer writes it, anything else (absence
// included) empty.
std::string read_steam_text(const nlohmann::json* value);
// true, a whole positive number, "1" or "true"; false for anything else.
bool read_steam_flag(const nlohmann::json* value);
// The member of an object, or nothing (also when `object` is no object).
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

struct InventoryItem {
    std::string name;
    std::string market_name;
    std::string market_hash_name;
    std::string icon;
    bool tradable = false;
    bool marketable = false;
    bool operator==(const InventoryItem&) const = default;
};

// The descriptions of one page by (classid, instanceid); a later one replaces an earlier.
using DescriptionIndex = std::map<std::pair<std::string, std::string>, const nlohmann::json*>;
// From the page's "descriptions" (anything but an array counts as none). Points into `page`.
DescriptionIndex index_descriptions(const nlohmann::json& page);

// The item of an asset with a description; nothing for an asset without one.
std::optional<InventoryItem> parse_inventory(const nlohmann::json& asset,
                                             const DescriptionIndex& descriptions);

}  // namespace zl::steam
