/*
 * Registers the commands of the server link. Each team command, and each bot command except
 * bot_open, becomes one HTTP request sent through ask, and the server's answer or error goes back
 * to the caller as it came. cloud_overview works differently: it feeds the fresh overview into the
 * shared CloudState first and then replies from that state, so a failed request still gives a
 * status. Most handlers hold a reference to the AppContext, which therefore has to outlive the
 * table.
 */
#include "desktop/cloud/team.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/automation_commands.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/cloud/commands.hpp"
#include "desktop/cloud/remote_commands.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/cloud/sheet_commands.hpp"
#include "desktop/cloud/sync_loop.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/links/links.hpp"

namespace zl::app {

namespace {

using core::HttpMethod;

// Path and body are taken by value because the coroutine can suspend in the owner check; its frame
// has to own them until server_request takes them over.
Task<CommandResult> ask(AppContext& app, HttpMethod method, std::string path,
                        std::optional<JsonValue> body, bool owner_only) {
    if (owner_only) {
        // The check comes before the request, so a refused caller gets the check's own error and
        // nothing is sent.
        auto owner = co_await require_cloud_owner(app);
        if (!owner) co_return owner.error();
    }
    co_return co_await server_request(app, method, std::move(path), std::move(body));
}

JsonValue object_of(std::initializer_list<std::pair<const char*, JsonValue>> members) {
    JsonValue value = JsonValue::object();
    for (const auto& [key, member] : members) value[key] = member;
    return value;
}

// The view of the server link: the overview read now, or the last status with the error.
Task<core::Result<std::optional<CloudStatus>>> cloud_overview(AppContext& app) {
    auto state = app.states().get<CloudState>();
    // With no CloudState managed there is no status to give, so the reply is an empty optional and
    // not an error.
    if (!state) co_return std::optional<CloudStatus>();
    auto session = co_await read_server_session(app);
    // Without a session both the request and the failure note are skipped: being signed out does
    // not count as a failed refresh.
    if (session) {
        auto overview = co_await server_request(app, HttpMethod::Get, "/api/v1/cloud/overview");
        if (overview) {
            // This has to finish before the status is read below, or the reply would still carry
            // the previous overview.
            co_await apply_cloud_overview(app, std::move(*overview), session->account_id);
        } else {
            // The error goes into the link's state instead of the reply, so the command itself
            // succeeds.
            note_cloud_failure(app, overview.error());
        }
    }
    co_return std::optional<CloudStatus>(cloud_status(*state));
}

}  // namespace

core::Result<void> bot_open(std::string_view url) {
    // The slash after the host is part of the test. Without it, a longer host name that only
    // begins the same way would pass.
    if (!url.starts_with("https://t.me/")) {
        return core::make_app_error_from_str(core::ErrorKind::Invalid, cannot_open_text);
    }
    return open_external(url);
}

void register_cloud_commands(CommandTable& table, AppContext& app) {
    register_automation_commands(table);
    register_sheet_commands(table, app);
    table.add(decl::cloud_overview,
              [&app](CommandContext&) -> Task<core::Result<std::optional<CloudStatus>>> {
                  co_return co_await cloud_overview(app);
              });
    // Reading the list is open to members too; the four commands below that change the team pass
    // true for the owner check.
    table.add(decl::team_list, [&app](CommandContext&) -> CommandTask {
        co_return co_await ask(app, HttpMethod::Get, "/api/v1/team", std::nullopt, false);
    });
    table.add(decl::team_invite, [&app](CommandContext& ctx) -> CommandTask {
        JsonValue body = object_of({{"name", ctx.text("name")}});
        co_return co_await ask(app, HttpMethod::Post, "/api/v1/team/invite", std::move(body), true);
    });
    table.add(decl::team_cancel, [&app](CommandContext& ctx) -> CommandTask {
        JsonValue body = object_of({{"id", ctx.text("id")}});
        co_return co_await ask(app, HttpMethod::Post, "/api/v1/team/cancel", std::move(body), true);
    });
    table.add(decl::team_rename, [&app](CommandContext& ctx) -> CommandTask {
        JsonValue body = object_of({{"id", ctx.text("id")}, {"name", ctx.text("name")}});
        co_return co_await ask(app, HttpMethod::Post, "/api/v1/team/rename", std::move(body), true);
    });
    table.add(decl::team_remove, [&app](CommandContext& ctx) -> CommandTask {
        JsonValue body = object_of({{"id", ctx.text("id")}});
        co_return co_await ask(app, HttpMethod::Post, "/api/v1/team/remove", std::move(body), true);
    });
    table.add(decl::bot_link, [&app](CommandContext&) -> CommandTask {
        co_return co_await ask(app, HttpMethod::Post, "/api/v1/bot/link", JsonValue::object(),
                               false);
    });
    table.add(decl::bot_links, [&app](CommandContext&) -> CommandTask {
        co_return co_await ask(app, HttpMethod::Get, "/api/v1/bot/links", std::nullopt, false);
    });
    table.add(decl::bot_unlink, [&app](CommandContext& ctx) -> CommandTask {
        // Passed on as a JSON value, unlike the team ids, which are read as text.
        JsonValue body = object_of({{"tgId", ctx.json("tgId")}});
        co_return co_await ask(app, HttpMethod::Post, "/api/v1/bot/unlink", std::move(body), false);
    });
    table.add(decl::bot_open,
              [](CommandContext& ctx) -> core::Result<void> { return bot_open(ctx.text("url")); });
    register_remote_commands(table, app);
}

}  // namespace zl::app
