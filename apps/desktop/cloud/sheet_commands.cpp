/*
 * Binds the spreadsheet and ledger commands to server requests. Each forwarding handler builds at
 * most a small JSON body and returns what server_request gives, so no state is kept here. Only
 * sheet_open works locally: it checks the link's host and hands the link to the system opener.
 */
#include "desktop/cloud/sheet_commands.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/cloud/commands.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/links/links.hpp"
#include "platform/url.hpp"

namespace zl::app {

namespace {

using core::ErrorKind;
using core::HttpMethod;

}  // namespace

// A link passes two checks: the host must be one of the two here, and open_external then applies
// its own rules. Its error is returned as it is.
core::Result<void> sheet_open(AppContext& app, std::string_view url) {
    const auto parsed = platform::parse_url(url);
    if (!parsed) return core::make_app_error_from_str(ErrorKind::Invalid, "Неверная ссылка");
    // The whole host must match, so "docs.google.com.example" is refused.
    if (parsed->host != sheet_document_host && parsed->host != sheet_console_host) {
        return core::make_app_error_from_str(ErrorKind::Invalid,
                                             "Открыть можно только ссылку на Google Таблицу");
    }
    // When the seam is set, it does the opening in place of the default way.
    const auto& open = app.seams().open_link;
    // The parsed text is opened, not the raw argument, so the link that opens is the one whose
    // host was checked.
    auto opened = open ? open_external(parsed->text, open) : open_external(parsed->text);
    return opened;
}

// The handlers hold `app` by reference, so it must outlive the table.
void register_sheet_commands(CommandTable& table, AppContext& app) {
    table.add(decl::sheet_get, [&app](CommandContext&) -> CommandTask {
        co_return co_await server_request(app, HttpMethod::Get, "/api/v1/sheet");
    });
    table.add(decl::sheet_connect, [&app](CommandContext& ctx) -> CommandTask {
        JsonValue body = JsonValue::object();
        body["key"] = ctx.text("key");
        body["url"] = ctx.text("url");
        co_return co_await server_request(app, HttpMethod::Post, "/api/v1/sheet", std::move(body));
    });
    // The server's answer or error goes back untouched. These two send an empty object,
    // never an empty body.
    table.add(decl::sheet_sync, [&app](CommandContext&) -> CommandTask {
        co_return co_await server_request(app, HttpMethod::Post, "/api/v1/sheet/sync",
                                          JsonValue::object());
    });
    table.add(decl::sheet_forget, [&app](CommandContext&) -> CommandTask {
        co_return co_await server_request(app, HttpMethod::Post, "/api/v1/sheet/forget",
                                          JsonValue::object());
    });
    table.add(decl::sheet_open, [&app](CommandContext& ctx) -> core::Result<void> {
        return sheet_open(app, ctx.text("url"));
    });
    table.add(decl::ledger_get, [&app](CommandContext&) -> CommandTask {
        co_return co_await server_request(app, HttpMethod::Get, "/api/v1/ledger");
    });
    table.add(decl::ledger_save, [&app](CommandContext& ctx) -> CommandTask {
        JsonValue body = JsonValue::object();
        // `ops` is passed on as JSON without a look inside; judging it is left to the server.
        body["ops"] = ctx.json("ops");
        co_return co_await server_request(app, HttpMethod::Post, "/api/v1/ledger", std::move(body));
    });
}

}  // namespace zl::app
