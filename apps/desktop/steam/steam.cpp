#include "desktop/steam/steam.hpp"

#include "desktop/context/app_context.hpp"
#include "desktop/steam/skins.hpp"
#include "desktop/steam/trade.hpp"

namespace zl::app {

std::shared_ptr<SteamLink> steam_link(AppContext& app) {
    return app.states().get_or_manage<SteamLink>(
        [] { return std::make_shared<SteamLink>(SteamLink{steam::process_steam_transport()}); });
}

void register_steam_commands(CommandTable& table, AppContext& app) {
    // Made now, so the whole run reaches Steam the same way.
    steam_link(app);
    register_skins_commands(table, app);
    register_trade_commands(table, app);
}

}  // namespace zl::app
