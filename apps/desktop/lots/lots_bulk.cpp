/*
 * Applies one action, such as activating, deleting or restoring, to a list of the seller's offers.
 * lots_bulk takes the slot it shares with lots_create, sends each item through process_item, and
 * collects one BulkRow per item tried. For activation and deactivation check_lot_activity then
 * compares the rows with what the marketplace really did, and this must precede the counts and
 * follow-up calls, since it can turn a success into a failure. The stop flag in LotsState is read
 * between items.
 */
#include "desktop/lots/lots_bulk.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <set>
#include <string>
#include <utility>

#include "core/run_slot.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/commands.hpp"
#include "desktop/lots/lots_list.hpp"
#include "desktop/lots/lots_save.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/form_ops.hpp"
#include "zuvelo/own_offers.hpp"

namespace zl::app {

namespace {

using market::BulkAction;
using market::BulkRow;
using market::MarketError;
using Kind = BulkAction::Kind;

// Used before the load and again before the save, so an offer that gets changed waits for it twice
// per attempt.
constexpr auto item_gap = std::chrono::milliseconds(1100);
constexpr auto bulk_read_gap = std::chrono::milliseconds(150);
// Loads and saves share this count: a limit hit on the first load and another on the second save
// leave two attempts.
constexpr std::uint32_t bulk_attempts = 4;

// One offer: load, edit, save, with a fresh form after every "please wait".
Task<BulkRow> process_item(AppContext& app, const market::MarketClient& client,
                           const market::BulkItem& item, const BulkAction& shared) {
    // A private copy, because Restore replaces the fields with the item's own saved values while
    // the shared action must stay the same for the other items.
    BulkAction action = shared;
    if (action.kind == Kind::Restore) action.fields = item.restore;
    BulkRow row;
    row.id = item.id;
    for (std::uint32_t attempt = 0; attempt < bulk_attempts; ++attempt) {
        const bool last = attempt + 1 == bulk_attempts;
        co_await pace_request(app, item_gap);
        auto loaded = co_await market::load_offer_editor(client, item.id);
        if (!loaded.ok()) {
            // Only rate limiting is worth repeating; other errors end this item at once, and the
            // batch moves on to the next.
            if (loaded.error().kind != MarketError::Kind::RateLimited) {
                row.message = market::capitalize_error_text(loaded.error());
                co_return row;
            }
            // No back-off after the final attempt, since nothing would follow it.
            if (last) break;
            co_await back_off_lots_requests(app, attempt);
            continue;
        }
        const market::OfferEditor& editor = loaded.value();
        row.node_id = editor.node_id;
        row.title = market::lots_title_from_form(editor.values);
        // Edited as a copy, so that editor.values still holds the old values when before is picked
        // below.
        market::FormFields form = editor.values;
        const market::BulkEdit edit = market::apply_bulk_action(action, form);
        if (edit.message) {
            row.message = edit.message;
            co_return row;
        }
        // The offer already has the wanted values. It counts as ok but skipped, no save is sent,
        // and it enters neither the changed nor the failed total.
        if (edit.changed.empty()) {
            row.ok = true;
            row.skipped = true;
            co_return row;
        }
        // Must happen before the save, which consumes the form. A deleted offer gets no values to
        // return to.
        if (action.kind != Kind::Delete) {
            row.before = market::pick_form_values(editor.values, edit.changed);
            row.after = market::pick_form_values(form, edit.changed);
        }
        co_await pace_request(app, item_gap);
        auto saved = co_await market::save_offer(client, std::move(form));
        if (saved.ok()) {
            if (saved.value().done) {
                row.ok = true;
            } else {
                // The request went through but the marketplace refused the values, so repeating it
                // would not help.
                row.message = market::save_failure_message(saved.value());
            }
            co_return row;
        }
        if (saved.error().kind != MarketError::Kind::RateLimited) {
            row.message = market::capitalize_error_text(saved.error());
            co_return row;
        }
        // Otherwise the next round loads the offer again, so the edit is applied to its current
        // values and not to the form from before the wait.
        if (last) break;
        co_await back_off_lots_requests(app, attempt);
    }
    row.message = wait_too_long_error();
    co_return row;
}

// The marketplace may keep a lot off (no stock, limit of active lots) or on; one read of
// each section touched shows what it did.
Task<void> check_lot_activity(AppContext& app, const market::MarketClient& client,
                              std::vector<BulkRow>& rows, bool expect_active) {
    // A set, so that a section with many changed offers is read once. Failed and skipped rows need
    // no check.
    std::set<std::uint64_t> nodes;
    for (const auto& row : rows) {
        if (row.ok && !row.skipped && row.node_id != 0) nodes.insert(row.node_id);
    }
    for (const std::uint64_t node : nodes) {
        co_await pace_request(app, bulk_read_gap);
        auto read = co_await market::load_section_offers(client, node);
        // The result is unknown without the read, so the rows keep the outcome of their save.
        if (!read.ok()) continue;
        for (auto& row : rows) {
            if (!row.ok || row.skipped || row.node_id != node) continue;
            for (const auto& lot : read.value().lots) {
                // An offer absent from the list is left as it is; only one listed in the opposite
                // state is marked as failed.
                if (lot.id != row.id || lot.active == expect_active) continue;
                row.ok = false;
                row.message = expect_active
                                  ? "Zuvelo оставил лот выключенным: нет товаров в автовыдаче, "
                                    "нулевое наличие или лимит активных лотов"
                                  : "Zuvelo оставил лот включённым";
            }
        }
    }
}

// Ids of offers really altered by this run. Call it after check_lot_activity, which withdraws ok
// from offers that did not end up in the wanted state.
std::vector<std::uint64_t> changed_ids(const std::vector<BulkRow>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& row : rows) {
        if (row.ok && !row.skipped) out.push_back(row.id);
    }
    return out;
}

}  // namespace

Task<core::Result<BulkAnswer>> lots_bulk(AppContext& app, LotsState& state,
                                         std::vector<market::BulkItem> items, BulkAction action) {
    // lots_create and lots_bulk share the stop flag: a second run would clear the first's.
    core::RunSlot slot(state.batch_running);
    // The slot is held until the coroutine ends, so the follow-up steps after the loop are also
    // covered.
    if (!slot.taken()) co_return lots_batch_running_error();
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    const market::MarketClient client = std::move(session).value();
    // Done only after the slot is held, so that it cannot wipe a stop meant for another running
    // batch.
    state.stop.store(false);
    const std::uint64_t total = items.size();
    std::vector<BulkRow> rows;
    bool stopped = false;
    for (const auto& item : items) {
        if (state.stop.load()) {
            stopped = true;
            break;
        }
        // Sent before the item is processed, so the number is the count of items already finished,
        // starting at 0.
        emit_lots_progress(app.events(), rows.size(), total, "bulk");
        BulkRow row = co_await process_item(app, client, item, action);
        // This event goes out before the activity check, so for activation and deactivation the
        // final answer may correct a row reported here as ok.
        app.events().emit("lots-bulk-item", core::record_to_ordered(row));
        rows.push_back(std::move(row));
    }
    if (action.kind == Kind::Activate || action.kind == Kind::Deactivate) {
        co_await check_lot_activity(app, client, rows, action.kind == Kind::Activate);
    }
    // Only offers whose deletion succeeded are unlinked; those that failed keep their links.
    if (action.kind == Kind::Delete) co_await unlink_deleted_lots(app, changed_ids(rows));
    if (action.kind == Kind::Activate) request_lots_recheck(app, changed_ids(rows));
    // Reports the full total even after a stop, which closes the progress display in either case.
    emit_lots_progress(app.events(), total, total, "done");

    const std::size_t changed = changed_ids(rows).size();
    std::size_t failed = 0;
    // Skipped rows are ok. Five items with 3 changed, 1 skipped and 1 refused give 3 of 5 and 1
    // error.
    for (const auto& row : rows) failed += row.ok ? 0 : 1;
    std::string text = "Массово " + std::string(market::bulk_action_label(action.kind)) + ": " +
                       std::to_string(changed) + " из " + std::to_string(total);
    if (failed > 0) text += ", ошибок " + std::to_string(failed);
    if (stopped) text += ", остановлено";
    record_journal_entry(app, JournalArea::Lots,
                         failed == 0 ? JournalLevel::Success : JournalLevel::Warn, std::move(text));
    // Undo needs the before values, which a deletion does not record, and a restore is not offered
    // for undoing again.
    const bool undoable =
        changed > 0 && action.kind != Kind::Delete && action.kind != Kind::Restore;
    co_return BulkAnswer{std::move(rows), stopped, undoable};
}

void register_lots_bulk_commands(CommandTable& table, AppContext& app) {
    table.add(decl::lots_bulk, [&app](CommandContext& ctx) {
        auto items = market::read_bulk_items(nlohmann::json(ctx.record("items")));
        // Both arguments are unwrapped below without another check, so refuse_arg is relied on not
        // to return.
        if (!items.ok()) ctx.refuse_arg("items", items.error().message());
        auto action = market::read_bulk_action(nlohmann::json(ctx.record("action")));
        if (!action.ok()) ctx.refuse_arg("action", action.error().message());
        return lots_bulk(app, ctx.state<LotsState>(), std::move(items).value(),
                         std::move(action).value());
    });
}

}  // namespace zl::app
