#include "desktop/telegram/telegram.hpp"

#include "desktop/telegram/fragment.hpp"
#include "desktop/telegram/tgproxy.hpp"

namespace zl::app {

void register_telegram_commands(CommandTable& table, AppContext& app) {
    register_tgproxy_commands(table, app);
    register_fragment_commands(table, app);
}

}  // namespace zl::app
