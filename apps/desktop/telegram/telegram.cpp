#include "desktop/telegram/telegram.hpp"

#include "desktop/telegram/tgproxy.hpp"
#include "desktop/telegram/wallet.hpp"

namespace zl::app {

void register_telegram_commands(CommandTable& table, AppContext& app) {
    register_tgproxy_commands(table, app);
    register_wallet_commands(table, app);
}

}  // namespace zl::app
