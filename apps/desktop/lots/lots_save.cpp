/*
 * Saves and deletes single lots by posting their marketplace form, then carries out what follows
 * from a confirmed answer. A save adds the section to the known ones, writes a journal entry and
 * may start a background recheck on the server. A deletion is journalled and then awaits the
 * removal of the lot from the automation settings. These follow-ups run only when the answer is
 * marked done; otherwise the answer is simply handed back. Failures in the follow-ups do not
 * change the command's result.
 */
#include "desktop/lots/lots_save.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <utility>

#include "autopilot/unlink_lots.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/settings/settings.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/form_ops.hpp"
#include "zuvelo/lots_records.hpp"

namespace zl::app {

namespace {

constexpr std::string_view no_section_text = "В форме нет раздела";
constexpr std::string_view unlinked_text = "Удалённые лоты отвязаны от плагинов";

// A missing, empty or "0" offer_id counts as new. The result picks the journal wording and keeps
// new lots out of the recheck.
bool is_new_offer(const market::FormFields& form) {
    const auto id = market::find_form_field(form, "offer_id");
    return !id || id->empty() || *id == "0";
}

std::string quoted_title(std::string_view phrase, const market::FormFields& form) {
    return std::string(phrase) + " «" + market::lots_title_from_form(form) + "»";
}

// Takes the ids by value because it runs detached from its caller; `app` is held by reference and
// has to outlive the task.
Task<void> send_lots_recheck(AppContext& app, std::vector<std::uint64_t> ids) {
    JsonValue args = JsonValue::object();
    args["lotIds"] = std::move(ids);
    auto outcome = co_await cloud_command(app, "lots.recheck", std::move(args));
    (void)outcome;
}

}  // namespace

market::FormFields read_form_argument(const CommandContext& ctx, std::string_view key) {
    const nlohmann::json value(ctx.record(key));
    auto pairs = core::read_record_value<std::vector<market::FormPair>>(value);
    // The return below takes the value unconditionally, so it relies on refuse_arg not coming
    // back.
    if (!pairs.ok()) ctx.refuse_arg(key, pairs.error().message());
    return std::move(pairs).value();
}

Task<core::Result<market::SaveAnswer>> lots_save(AppContext& app, LotsState& state,
                                                 market::FormFields form) {
    // Before anything else: a form without its section is never sent.
    const auto node = market::form_number(form, "node_id");
    if (!node || *node == 0) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid, no_section_text);
    }
    const bool created = is_new_offer(form);
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    co_await pace_marketplace_request(app);
    // The form is passed without being moved, since its fields are read again below for the active
    // flag, the offer id and the title.
    auto saved = co_await market::save_offer(std::move(session).value(), form);
    if (!saved.ok()) co_return market::convert_client_error(std::move(saved).error());
    const market::SaveAnswer& answer = saved.value();
    if (answer.done) {
        // Only an existing lot that the form leaves active is rechecked. If offer_id does not
        // parse as a number, `ids` stays empty and request_lots_recheck does nothing.
        if (!created && market::form_is_active(form)) {
            std::vector<std::uint64_t> ids;
            if (const auto id = market::form_number(form, "offer_id")) ids.push_back(*id);
            request_lots_recheck(app, std::move(ids));
        }
        state.persist_sections_cache(*node);
        record_journal_entry(app, JournalArea::Lots, JournalLevel::Success,
                             quoted_title(created ? "Создан лот" : "Сохранён лот", form));
    }
    co_return answer;
}

Task<core::Result<market::SaveAnswer>> lots_delete(AppContext& app, std::uint64_t offer_id) {
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    const market::MarketClient client = std::move(session).value();
    co_await pace_marketplace_request(app);
    // Deletion is a save of the whole form, so the offer's current values are loaded first and
    // only the `deleted` field is set. That makes two marketplace requests, each paced separately.
    auto editor = co_await market::load_offer_editor(client, offer_id);
    if (!editor.ok()) co_return market::convert_client_error(std::move(editor).error());
    market::FormFields form = std::move(editor.value().values);
    market::set_form_field(form, "deleted", "1");
    co_await pace_marketplace_request(app);
    auto saved = co_await market::save_offer(client, form);
    if (!saved.ok()) co_return market::convert_client_error(std::move(saved).error());
    if (saved.value().done) {
        record_journal_entry(app, JournalArea::Lots, JournalLevel::Success,
                             quoted_title("Удалён лот", form));
        // Named first: g++ 12 cannot keep a braced list alive across the co_await.
        std::vector<std::uint64_t> deleted{offer_id};
        co_await unlink_deleted_lots(app, std::move(deleted));
    }
    co_return saved.value();
}

void request_lots_recheck(AppContext& app, std::vector<std::uint64_t> ids) {
    // Without a runtime there is nothing to spawn on, so the request is dropped.
    if (ids.empty() || !app.runtime()) return;
    // The caller does not wait: the save returns its answer whether or not the recheck succeeds.
    core::spawn(*app.runtime(), send_lots_recheck(app, std::move(ids)));
}

Task<void> unlink_deleted_lots(AppContext& app, std::vector<std::uint64_t> ids) {
    if (ids.empty()) co_return;
    auto settings = app.states().get<SettingsState>();
    if (!settings) co_return;
    bool shrank = false;
    // Taken under the settings' replacement lock, so a change saved meanwhile is kept.
    std::function<void(autopilot::Settings&)> change = [&](autopilot::Settings& tree) {
        shrank = autopilot::unlink_lots(tree, ids);
    };
    auto stored = co_await update_settings_and_announce(*settings, app.events(), std::move(change));
    // Both conditions are needed: the change may have removed a binding and the store still have
    // failed, or the store may succeed with nothing removed.
    if (stored.ok() && shrank) {
        record_journal_text(app, JournalArea::Lots, JournalLevel::Info, unlinked_text);
    }
}

}  // namespace zl::app
