#pragma once

#include <string>
#include <string_view>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "steam/valuation.hpp"

namespace zl::app {

class AppContext;

inline constexpr std::size_t skins_key_max_chars = 128;
inline constexpr std::size_t skins_quote_max_chars = 200;
inline constexpr std::size_t skins_search_max_chars = 100;
// The outside skins market's search page; its host is on the shell's link allow-list.
inline constexpr std::string_view skins_market_search_url = "https://csgo.com/ru/";

// The key as sent: trimmed, its first 128 characters.
std::string prepare_skins_key(std::string_view key);
// "<market>/ru/?search=<encoded name>".
std::string skins_market_link(std::string_view name);

// The Steam side (link, profile, pages, groups), the price request for the marketable
// groups, then the result object.
Task<core::Result<steam::InventoryValue>> value_inventory(AppContext& app, std::string link);

// skins_key, skins_key_save, skins_key_forget, skins_quote, skins_search, skins_inventory
// and skins_open.
void register_skins_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
