#include "desktop/telegram/gifts.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <utility>

#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/links/links.hpp"

namespace zl::app {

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
    table.add_task("gifts_call", [&app](CommandContext& ctx) -> CommandTask {
        const JsonValue* args = ctx.opt_json("args");
        return gifts_call(app, ctx.text("name"), args ? *args : JsonValue(nullptr));
    });
    table.add_light("gifts_open_apps", [&app](CommandContext&) -> CommandResult {
        const auto& open = app.seams().open_link;
        auto opened =
            open ? open_external(telegram_apps_url, open) : open_external(telegram_apps_url);
        if (!opened) return std::move(opened).error();
        return JsonValue(nullptr);
    });
}

}  // namespace zl::app
