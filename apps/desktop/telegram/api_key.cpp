/*
 * Handles the command that sets or removes the Telegram section's API key. The owner check comes
 * first, then the stored secrets are changed, and only after that succeeds are they settled, whose
 * result is the answer.
 */
#include "desktop/telegram/api_key.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <utility>

#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/telegram/commands.hpp"
#include "desktop/telegram/orders.hpp"
#include "desktop/telegram/secrets.hpp"

namespace zl::app {

Task<CommandResult> telegram_api_key(AppContext& app, std::string key) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    // Stays empty for a blank key, so assigning it below clears the stored one: \" abc \" is kept
    // as \"abc\", \"  \" removes the key.
    std::optional<std::string> trimmed;
    if (const auto text = core::trim(key); !text.empty()) trimmed = std::string(text);
    // Named first: g++ 12 destroys a capturing lambda inside co_await twice.
    std::function<void(Secrets&)> change = [trimmed = std::move(trimmed)](Secrets& secrets) {
        secrets.api_key = trimmed;
    };
    auto changed = co_await change_telegram_secrets(app, std::move(change));
    if (!changed) co_return changed.error();
    co_return co_await settle_telegram_secrets(app);
}

void register_api_key_commands(CommandTable& table, AppContext& app) {
    table.add(decl::telegram_api_key, [&app](CommandContext& ctx) -> CommandTask {
        return telegram_api_key(app, ctx.text("key"));
    });
}

}  // namespace zl::app
