/*
 * Registers the Telegram commands in one call, passing the same table and AppContext to five
 * functions that each add their own group, so a new group needs a call here.
 */
#include "desktop/telegram/telegram.hpp"

#include "desktop/telegram/api_key.hpp"
#include "desktop/telegram/fragment.hpp"
#include "desktop/telegram/gifts.hpp"
#include "desktop/telegram/tgproxy.hpp"
#include "desktop/telegram/wallet.hpp"

namespace zl::app {

void register_telegram_commands(CommandTable& table, AppContext& app) {
    register_tgproxy_commands(table, app);
    register_gifts_commands(table, app);
    register_api_key_commands(table, app);
    register_wallet_commands(table, app);
    register_fragment_commands(table, app);
}

}  // namespace zl::app
