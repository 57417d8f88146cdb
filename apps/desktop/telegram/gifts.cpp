/*
 * Passes the listed gifts actions to the server as remote commands, and builds a key text for
 * those that send a gift or settle an order. gifts_call checks the name first, so an unlisted one
 * ends before cloud_command; gifts_once_key looks only in the shorter table gifts_writes and gives
 * no key for other names. The registered handlers hold the AppContext by reference, so it must
 * outlive them.
 */
#include "desktop/telegram/gifts.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <utility>

#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/links/links.hpp"
#include "desktop/telegram/commands.hpp"

namespace zl::app {

namespace {

// The gifts actions that send a gift or settle an order, with the arguments each reads.
struct GiftsWrite {
    std::string_view action;
    // Unused places stay empty and end the key loop, so a real name must not follow an empty one.
    std::array<std::string_view, 4> keys;
};
constexpr GiftsWrite gifts_writes[] = {
    {"gifts.test", {"giftId", "gift", "stars", "username"}},
    {"gifts.retry", {"orderId"}},
    {"gifts.resolve", {"orderId", "delivered"}},
};

}  // namespace

std::optional<std::string> decl::gifts_once_key(const CommandContext& context) {
    const std::string action = context.text("name");
    const auto write = std::find_if(std::begin(gifts_writes), std::end(gifts_writes),
                                    [&](const GiftsWrite& w) { return w.action == action; });
    if (write == std::end(gifts_writes)) return std::nullopt;
    // For gifts.retry the text starts as "gifts_call\ngifts.retry", then takes in the orderId
    // value.
    std::string key = "gifts_call\n" + action;
    const JsonValue* args = context.opt_json("args");
    for (const std::string_view member : write->keys) {
        if (member.empty()) break;
        // Stays null when args is no object or lacks this member; append_once_value is still
        // called, once for each listed name in table order.
        const JsonValue* value = nullptr;
        if (args && args->is_object()) {
            const auto found = args->find(member);
            if (found != args->end()) value = &*found;
        }
        append_once_value(key, value);
    }
    return key;
}

bool is_gifts_action(std::string_view name) {
    return std::find(gifts_actions.begin(), gifts_actions.end(), name) != gifts_actions.end();
}

Task<CommandResult> gifts_call(AppContext& app, std::string name, JsonValue args) {
    if (!is_gifts_action(name)) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid,
                                                "Неизвестная команда подарков");
    }
    if (args.is_null()) args = JsonValue::object();
    co_return co_await cloud_command(app, std::move(name), std::move(args));
}

void register_gifts_commands(CommandTable& table, AppContext& app) {
    table.add(decl::gifts_call, [&app](CommandContext& ctx) -> CommandTask {
        const JsonValue* args = ctx.opt_json("args");
        return gifts_call(app, ctx.text("name"), args ? *args : JsonValue(nullptr));
    });
    table.add(decl::gifts_open_apps, [&app](CommandContext&) -> core::Result<void> {
        // An opener set in the seams replaces the default way of opening links.
        const auto& open = app.seams().open_link;
        return open ? open_external(telegram_apps_url, open) : open_external(telegram_apps_url);
    });
}

}  // namespace zl::app
