#pragma once

#include <memory>
#include <string_view>

#include "desktop/bridge/command_table.hpp"
#include "steam/client.hpp"

namespace zl::app {

class AppContext;

// How this run reaches Steam (ZUVELO_CONNECT_TO and ZUVELO_CA_FILE, read at start-up); a
// test puts its own in place before the commands run.
struct SteamLink {
    static constexpr std::string_view state_name = "SteamLink";
    steam::SteamTransport transport;
};
std::shared_ptr<SteamLink> steam_link(AppContext& app);

// Every command of this folder: the skins commands and the item image.
void register_steam_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
