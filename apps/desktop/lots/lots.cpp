/*
 * Connects the lots commands to their handlers and implements the catalogue, the cached listing
 * and the raise. A registered handler reads its arguments from the command's context and passes
 * them, with the app and where needed the LotsState, to a function that mostly runs as a
 * coroutine. The ones here that talk to the marketplace first obtain a signed-in client and return
 * early without one. Errors travel back as results, turned into the app's own kind where they come
 * from the marketplace client.
 */
#include "desktop/lots/lots.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/json_record.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/commands.hpp"
#include "desktop/lots/lots_batch.hpp"
#include "desktop/lots/lots_editor.hpp"
#include "desktop/lots/lots_list.hpp"
#include "desktop/lots/lots_lookup.hpp"
#include "desktop/lots/lots_pricing.hpp"
#include "desktop/lots/lots_save.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/lots/resale.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/raise.hpp"

namespace zl::app {

namespace {

constexpr std::string_view no_catalog_text = "Не удалось получить каталог Zuvelo";
constexpr std::string_view no_sections_text = "нет разделов для поднятия";
constexpr std::string_view raised_text = "Лоты подняты вручную";

// Turns the raw "nodeIds" record into a list of numbers. The value is taken straight after the
// error branch, so the function relies on refuse_arg not returning.
std::vector<std::uint64_t> read_node_ids(const CommandContext& ctx) {
    const nlohmann::json value(ctx.record("nodeIds"));
    auto ids = core::read_record_value<std::vector<std::uint64_t>>(value);
    if (!ids.ok()) ctx.refuse_arg("nodeIds", ids.error().message());
    return std::move(ids).value();
}

}  // namespace

Task<core::Result<std::vector<market::CatalogSection>>> zuvelo_catalog(AppContext& app) {
    auto client = co_await require_marketplace_session(app);
    if (!client.ok()) co_return std::move(client).error();
    auto sections = co_await read_catalog(app, lots_catalog(app), std::move(client).value());
    // read_catalog hands back a plain list with no error in it, so an empty one is the only sign
    // of failure and is reported as a network error.
    if (sections.empty()) {
        co_return core::make_app_error_from_str(core::ErrorKind::Network, no_catalog_text);
    }
    co_return sections;
}

// Asks for no marketplace session. A missing key and a missing cache both answer null as a
// success, so the interface can tell "nothing stored" from a failed command.
Task<core::Result<std::optional<market::LotsView>>> lots_cached(AppContext& app, LotsState& state) {
    const auto key = co_await lots_cache_key(app);
    if (!key) co_return std::optional<market::LotsView>();
    auto cache = state.read_lots_cache(*key);
    if (!cache) co_return std::optional<market::LotsView>();
    market::LotsView view;
    view.lots = std::move(cache->lots);
    view.sections = std::move(cache->sections);
    view.fetchedAt = cache->fetched_at;
    view.fullAt = cache->full_at;
    co_return std::optional<market::LotsView>(std::move(view));
}

// The order is session, pacing slot, empty check, request: a signed-out caller returns before
// taking a slot. node_ids comes by value so that the coroutine owns the list while it is
// suspended.
Task<core::Result<market::RaiseOutcome>> lots_raise(AppContext& app, std::uint64_t game_id,
                                                    std::vector<std::uint64_t> node_ids) {
    auto client = co_await require_marketplace_session(app);
    if (!client.ok()) co_return std::move(client).error();
    // The slot is taken even when there is nothing to raise.
    co_await pace_marketplace_request(app);
    // Refused here, so raise_lots is not called with an empty list.
    if (node_ids.empty()) {
        co_return core::make_app_error_from_str(core::ErrorKind::Rejected, no_sections_text);
    }
    auto raised =
        co_await market::raise_lots(std::move(client).value(), game_id, std::move(node_ids));
    if (!raised.ok()) co_return market::convert_client_error(std::move(raised).error());
    // A successful call may still say that nothing was raised, for example when it is too early.
    // That answer goes to the interface without a journal line.
    if (raised.value().raised) {
        record_journal_text(app, JournalArea::Raise, JournalLevel::Success, raised_text);
    }
    co_return raised.value();
}

// Many of the handlers keep a reference to app, so it has to outlive the table. The resale and
// batch commands are added by the two calls at the end, which lets one call here cover them as
// well.
void register_lots_commands(CommandTable& table, AppContext& app) {
    table.add(decl::zuvelo_catalog, [&app](CommandContext&) { return zuvelo_catalog(app); });
    table.add(decl::lots_cached,
              [&app](CommandContext& ctx) { return lots_cached(app, ctx.state<LotsState>()); });
    table.add(decl::lots_remember, [](CommandContext& ctx) -> core::Result<void> {
        ctx.state<LotsState>().persist_sections_cache(ctx.u64("nodeId"));
        return {};
    });
    table.add(decl::lots_list, [&app](CommandContext& ctx) {
        const bool full = ctx.opt_boolean("full").value_or(false);
        return list_lots(app, ctx.state<LotsState>(), full);
    });
    // Only sets the flag and answers; nothing here waits for work to end or clears the flag again.
    table.add(decl::lots_cancel, [](CommandContext& ctx) -> core::Result<void> {
        ctx.state<LotsState>().stop.store(true);
        return {};
    });
    table.add(decl::lots_raise, [&app](CommandContext& ctx) {
        // Read into a local first, since two reads inside one argument list would have no fixed
        // order and it would be open which bad argument is refused first.
        const std::uint64_t game_id = ctx.u64("gameId");
        return lots_raise(app, game_id, read_node_ids(ctx));
    });
    table.add(decl::lots_editor, [&app](CommandContext& ctx) {
        return lots_editor(app, ctx.opt_u64("offerId"), ctx.opt_u64("nodeId"));
    });
    table.add(decl::lots_save, [&app](CommandContext& ctx) {
        auto form = read_form_argument(ctx, "values");
        return lots_save(app, ctx.state<LotsState>(), std::move(form));
    });
    table.add(decl::lots_delete,
              [&app](CommandContext& ctx) { return lots_delete(app, ctx.u64("offerId")); });
    // A missing type header is passed on as an empty text, so lots_upload_image has to cope with
    // one.
    table.add(decl::lots_upload_image, [&app](CommandContext& ctx) {
        return lots_upload_image(app, ctx.bytes(),
                                 std::string(ctx.header("x-file-type").value_or("")));
    });
    table.add(decl::lots_methods,
              [&app](CommandContext& ctx) { return lots_methods(app, ctx.u64("nodeId")); });
    table.add(decl::lots_calc, [&app](CommandContext& ctx) {
        return lots_calc(app, ctx.u64("nodeId"), ctx.f64("price"));
    });
    table.add(decl::lots_section,
              [&app](CommandContext& ctx) { return lots_section(app, ctx.u64("nodeId")); });
    table.add(decl::lots_mine, [&app](CommandContext&) { return lots_mine(app); });
    register_resale_commands(table, app);
    register_lots_batch_commands(table, app);
}

}  // namespace zl::app
