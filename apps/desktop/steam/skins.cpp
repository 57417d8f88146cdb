/*
 * Serves the skins commands. Key, quote and search requests are forwarded to the program server,
 * and a skin's market search opens as an outside link. An inventory is read from Steam first, then
 * its marketable groups go to the server for prices, and both halves are joined into one result.
 * Saving or forgetting the key needs the account owner, while reading it does not. The handlers
 * share only the AppContext they are registered with.
 */
#include "desktop/steam/skins.hpp"

#include <utility>

#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/links/links.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/steam/commands.hpp"
#include "desktop/steam/steam.hpp"
#include "steam/query_text.hpp"
#include "steam/valuation.hpp"

namespace zl::app {

std::string prepare_skins_key(std::string_view key) {
    // Trimming comes before the cut, so blanks around the key use up none of the 128. The limit
    // counts characters, not bytes: 129 two-byte letters become 128 letters, or 256 bytes.
    return std::string(steam::take_chars(core::trim(key), skins_key_max_chars));
}

std::string skins_market_link(std::string_view name) {
    return std::string(skins_market_search_url) +
           "?search=" + steam::encode_query_text(name, skins_quote_max_chars);
}

Task<core::Result<steam::InventoryValue>> value_inventory(AppContext& app, std::string link) {
    // The runtime is dereferenced just below, so a missing one has to end the command here.
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");
    auto read =
        co_await steam::read_linked_inventory(*app.runtime(), steam_link(app)->transport, link);
    if (!read) co_return steam::describe_steam_error(std::move(read).error());
    const steam::SkinGroups& groups = read->groups;

    // This answer stands when nothing is marketable: the result is then built without asking the
    // server.
    nlohmann::json answer = steam::empty_price_answer();
    nlohmann::json entries = steam::list_marketable_groups(groups);
    if (!entries.empty()) {
        JsonValue body = JsonValue::object();
        body["items"] = JsonValue(std::move(entries));
        auto priced = co_await server_request(app, core::HttpMethod::Post, "/api/v1/skins/value",
                                              std::move(body));
        // A failed price request fails the whole command; the inventory already read is not
        // returned without prices.
        if (!priced) co_return std::move(priced).error();
        answer = nlohmann::json(*priced);
    }
    co_return steam::inventory_value(read->profile, read->item_count, groups, answer);
}

namespace {

// The key is taken by value because the coroutine suspends at the owner check before it reads it.
Task<CommandResult> skins_key_save(AppContext& app, std::string key) {
    // The check runs before the request, so a team member is refused without anything being sent.
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    JsonValue body = JsonValue::object();
    body["key"] = prepare_skins_key(key);
    co_return co_await server_request(app, core::HttpMethod::Post, "/api/v1/skins/key",
                                      std::move(body));
}

Task<CommandResult> skins_key_forget(AppContext& app) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    co_return co_await server_request(app, core::HttpMethod::Post, "/api/v1/skins/key/forget",
                                      JsonValue::object());
}

// The path goes out as given, so callers encode any user text in it beforehand.
Task<CommandResult> skins_get(AppContext& app, std::string path) {
    co_return co_await server_request(app, core::HttpMethod::Get, std::move(path));
}

core::Result<void> skins_open(AppContext& app, std::string_view name) {
    const std::string url = skins_market_link(name);
    // A test can set this seam to catch the link; when it is empty, open_external uses its own way
    // of opening.
    const auto& open = app.seams().open_link;
    return open ? open_external(url, open) : open_external(url);
}

}  // namespace

// The handlers keep a reference to app, so it must outlive the table.
void register_skins_commands(CommandTable& table, AppContext& app) {
    table.add(decl::skins_key, [&app](CommandContext&) -> CommandTask {
        return skins_get(app, "/api/v1/skins/key");
    });
    table.add(decl::skins_key_save, [&app](CommandContext& ctx) -> CommandTask {
        return skins_key_save(app, ctx.text("key"));
    });
    table.add(decl::skins_key_forget,
              [&app](CommandContext&) -> CommandTask { return skins_key_forget(app); });
    table.add(decl::skins_quote, [&app](CommandContext& ctx) -> CommandTask {
        return skins_get(app,
                         "/api/v1/skins/quote?name=" +
                             steam::encode_query_text(ctx.text("name"), skins_quote_max_chars));
    });
    table.add(decl::skins_search, [&app](CommandContext& ctx) -> CommandTask {
        return skins_get(app,
                         "/api/v1/skins/search?q=" +
                             steam::encode_query_text(ctx.text("query"), skins_search_max_chars));
    });
    table.add(decl::skins_inventory,
              [&app](CommandContext& ctx) -> Task<core::Result<steam::InventoryValue>> {
                  return value_inventory(app, ctx.text("link"));
              });
    table.add(decl::skins_open, [&app](CommandContext& ctx) -> core::Result<void> {
        return skins_open(app, ctx.text("name"));
    });
}

}  // namespace zl::app
