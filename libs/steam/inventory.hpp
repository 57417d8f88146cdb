#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zl::steam {

// Steam's community image servers, the only hosts item pictures are fetched from.
inline constexpr std::array<std::string_view, 3> steam_image_hosts = {
    "community.cloudflare.steamstatic.com", "community.akamai.steamstatic.com",
    "steamcommunity-a.akamaihd.net"};
// Where inventory icons point: the first of them, so every icon can be drawn.
inline constexpr std::string_view steam_image_url = "https://community.cloudflare.steamstatic.com";
static_assert(steam_image_url.substr(8) == steam_image_hosts[0]);

// A Steam answer as JSON, each number read by its written form as the readers below need it
// (a whole number past 64 bits keeps its digits); discarded when the text is not JSON.
nlohmann::json parse_steam_json(std::string_view text);

// A JSON string as it is, a number as the JSON writer writes it, anything else (absence
// included) empty.
std::string read_steam_text(const nlohmann::json* value);
// true, a number above 0 written whole (no fraction, no exponent), "1" or "true"; false for
// anything else.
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
// Points into the page; the item of a description is read once, at its first asset.
struct DescriptionIndex {
    struct Entry {
        const nlohmann::json* description = nullptr;
        std::optional<InventoryItem> item;
    };
    // The two texts joined by a line feed, which neither holds as Steam writes them; the
    // classid's length goes first, so no two pairs share a key anyway.
    static std::string key(std::string_view classid, std::string_view instanceid);
    std::unordered_map<std::string, Entry> entries;
    bool empty() const { return entries.empty(); }
};
// From the page's "descriptions" (anything but an array counts as none).
DescriptionIndex index_descriptions(const nlohmann::json& page);

// The item of an asset with a description; nothing for an asset without one.
std::optional<InventoryItem> parse_inventory(const nlohmann::json& asset,
                                             DescriptionIndex& descriptions);
// The same item kept in the index (valid while the index lives), or null.
const InventoryItem* find_inventory_item(const nlohmann::json& asset,
                                         DescriptionIndex& descriptions);

}  // namespace zl::steam
