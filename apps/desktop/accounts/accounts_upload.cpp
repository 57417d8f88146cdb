/*
 * Uploads account lots to the marketplace one after another, each by loading an offer editor,
 * filling its form and saving it. The run loop hands every lot two hooks, which mark its accounts
 * as known just before a save goes out and take the mark back when the marketplace refuses. A
 * delivered lot is written to the history before the next one starts. Once the loop ends, the
 * numbers of newly created offers are looked up and the batch is written once more with them. One
 * run at a time holds the slot in AccountsState, and its stop flag is read between lots.
 */
#include "desktop/accounts/accounts_upload.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <utility>

#include "core/run_slot.hpp"
#include "core/text.hpp"
#include "desktop/accounts/accounts_history.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/lots_batch.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/form_ops.hpp"
#include "zuvelo/save.hpp"

namespace zl::app {

namespace {

using market::MarketError;

// Tries per lot, the first included: attempts 0 to 3, so at most three back-offs.
constexpr std::uint32_t attempts = 4;
// Handed to pace_request before each editor load and each save, so a lot that needs no retry
// passes through it twice.
constexpr auto request_gap = std::chrono::milliseconds(1100);

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// The lines an offer already delivers: its secrets split at line breaks, trimmed, blanks
// dropped.
std::vector<std::string> current_lines(const market::FormFields& values) {
    std::vector<std::string> lines;
    // A form without the field reads as empty text, which gives no lines.
    const std::string_view text = market::find_form_field(values, "secrets").value_or("");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // On the last line end is npos, and substr cuts the oversized length down to the rest of
        // the text. For "a\n\n b" the passes see "a", an empty line that is dropped, and " b",
        // which is kept as "b".
        const std::string_view line = core::trim(text.substr(start, end - start));
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// The fields to post, and how many accounts the save adds. For an existing offer the count leaves
// out lines it already had, so it can be 0.
struct Form {
    market::FormFields values;
    std::uint64_t count = 0;
};

// The form to post for the lot, or why the editor cannot take it.
std::variant<Form, std::string> build_form(const market::OfferEditor& editor, const CreateLot& lot,
                                           bool deactivate_after_sale) {
    Form form;
    if (lot.existing) {
        if (!market::form_has_control(editor.controls, "secrets")) {
            return std::string("У этого лота нет автовыдачи");
        }
        form.values = market::copy_form_fields(editor.values);
        std::vector<std::string> lines = current_lines(editor.values);
        for (const auto& secret : lot.secrets) {
            // Searches the growing list, so repeats within the lot are caught as well as lines
            // already on offer. An offer with a and b that gets b, c and c ends as a, b, c with a
            // count of 1.
            if (std::find(lines.begin(), lines.end(), secret) != lines.end()) continue;
            lines.push_back(secret);
            ++form.count;
        }
        // Every other field goes back as the editor gave it, the active state included, so topping
        // up an offer does not switch it on or off.
        market::set_form_field(form.values, "secrets", join_lines(lines));
        market::set_form_field(form.values, "auto_delivery", "on");
        return form;
    }
    if (!market::form_has_control(editor.controls, "auto_delivery") ||
        !market::form_has_control(editor.controls, "secrets")) {
        return std::string("В этом разделе Zuvelo нет автовыдачи");
    }
    market::FormFields values = market::copy_form_fields(editor.values);
    for (const auto& [name, value] : lot.values) market::set_form_field(values, name, value);
    // Set after the lot's own values, so that nothing in lot.values can override delivery, secrets
    // or the inactive state.
    market::set_form_field(values, "auto_delivery", "on");
    market::set_form_field(values, "secrets", join_lines(lot.secrets));
    // Saved switched off: the seller looks the new lots over before selling.
    market::set_form_field(values, "active", "");
    if (market::form_has_control(editor.controls, "deactivate_after_sale")) {
        market::set_form_field(values, "deactivate_after_sale", deactivate_after_sale ? "on" : "");
    }
    form.values = market::fill_offer_form(editor, values);
    // Unlike the append above, nothing is compared here: each secret of the lot counts.
    form.count = lot.secrets.size();
    return form;
}

std::string run_message(const CreateRequest& request, std::size_t ok, std::size_t total,
                        std::uint64_t accounts, std::size_t failed, bool stopped) {
    std::string text = "Выгрузка аккаунтов в «" + request.game + " · " + request.section +
                       "»: лотов " + std::to_string(ok) + " из " + std::to_string(total) +
                       ", аккаунтов " + std::to_string(accounts);
    if (failed > 0) text += ", ошибок " + std::to_string(failed);
    if (stopped) text += ", остановлено";
    return text;
}

// The marketplace said it stored nothing: refused the request, or read it and declined.
bool refused_outright(const MarketError& error) {
    switch (error.kind) {
        case MarketError::Kind::InvalidKey:
        case MarketError::Kind::Unauthorized:
        case MarketError::Kind::Banned:
        case MarketError::Kind::Revoked:
        case MarketError::Kind::RateLimited:
            return true;
        case MarketError::Kind::Status:
            // A 404 counts as a refusal. A 408 or a 502 does not, since the save may have gone
            // through before the answer was lost; the accounts then stay marked as known.
            return error.status >= 400 && error.status < 500 && error.status != 408;
        default:
            return false;
    }
}

void call(const std::function<void()>& hook) {
    // A hook may be left unset, and calling an empty std::function throws.
    if (hook) hook();
}

}  // namespace

// Answers with the number of accounts added or with the text of the failure. Only a rate limit is
// tried again; any other error ends the lot at once. Each try starts from a freshly loaded editor,
// because the previous form was moved into its save. The lot and the hooks are held by reference
// and must live until the task is done.
Task<LotUpload> upload_account_lot(AppContext& app, market::MarketClient client, std::uint64_t node,
                                   bool deactivate_after_sale, const CreateLot& lot,
                                   const LotSaveHooks& hooks) {
    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
        const bool last = attempt + 1 == attempts;
        co_await pace_request(app, request_gap);
        std::optional<core::Result<market::OfferEditor, MarketError>> loaded;
        if (lot.existing) {
            loaded.emplace(co_await market::load_offer_editor(client, *lot.existing));
        } else {
            loaded.emplace(co_await market::load_new_offer_editor(client, node));
        }
        auto& editor = *loaded;
        if (!editor.ok()) {
            // Nothing was sent yet, so neither hook is called here.
            if (editor.error().kind == MarketError::Kind::RateLimited && !last) {
                co_await back_off_lots_requests(app, attempt);
                continue;
            }
            co_return market::capitalize_error_text(editor.error());
        }
        auto built = build_form(editor.value(), lot, deactivate_after_sale);
        if (auto* refused = std::get_if<std::string>(&built)) co_return std::move(*refused);
        Form form = std::get<Form>(std::move(built));
        // Every secret is already on the offer: the lot succeeds with 0 accounts, without a save
        // and without the hooks.
        if (form.count == 0) co_return std::uint64_t{0};

        co_await pace_request(app, request_gap);
        // Called after the wait, right before the save, and once for each try.
        call(hooks.sending);
        auto saved = co_await market::save_offer(client, std::move(form.values));
        if (!saved.ok()) {
            // Must come before the retry below: the next sending call notes what the accounts were
            // known as, and would otherwise note this try's own mark as their earlier state.
            if (refused_outright(saved.error())) call(hooks.refused);
            if (saved.error().kind == MarketError::Kind::RateLimited && !last) {
                co_await back_off_lots_requests(app, attempt);
                continue;
            }
            co_return market::capitalize_error_text(saved.error());
        }
        if (saved.value().done) co_return form.count;
        // An answer came, but the form was declined, so nothing was stored and the mark goes too.
        call(hooks.refused);
        co_return market::save_failure_message(saved.value());
    }
    co_return wait_too_long_error();  // not reached: the last attempt always answers
}

Task<core::Result<AccountsCreateAnswer>> upload_account_lots(AppContext& app, AccountsState& state,
                                                             LotsState& lots_state,
                                                             CreateRequest request) {
    // Two runs would share the stop flag, and the second would clear the first's cancel.
    core::RunSlot slot(state.running);
    if (!slot.taken()) {
        co_return core::make_app_error_from_str(core::ErrorKind::Conflict,
                                                "Выгрузка аккаунтов уже идёт");
    }
    // These checks come before the session is asked for, so a request that cannot run costs no
    // call to the marketplace.
    if (request.nodeId == 0) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid, "Не выбран раздел");
    }
    if (request.lots.empty()) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid, "Нечего создавать");
    }
    if (request.lots.size() > most_account_lots) {
        co_return core::make_app_error(
            core::ErrorKind::Invalid,
            "За раз можно создать до " + std::to_string(most_account_lots) + " лотов");
    }
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    market::MarketClient client = std::move(session).value();
    // Clears a cancel left over from an earlier run, which would otherwise stop this one before
    // its first lot.
    state.stop.store(false);
    // Taken before the first save, so that the search after the run can compare the section with
    // how it stood before.
    auto snapshot = co_await reread_section_offers(app, client, request.nodeId);

    std::vector<CreateResult> results;
    results.reserve(request.lots.size());
    bool stopped = false;
    // Each delivered lot goes on file before the next starts, and its accounts before its
    // save goes out: a run that dies or is stopped never leaves delivered accounts looking
    // new.
    UploadRecord record;
    record.batch.nodeId = request.nodeId;
    record.batch.game = request.game;
    record.batch.section = request.section;
    // Holds the outcome of the latest write only. Each write puts out the whole history, so a
    // later success makes up for an earlier failure.
    core::Result<void> written;
    for (const CreateLot& lot : request.lots) {
        // The only place the flag is read: a lot once begun runs to its end, retries included.
        if (state.stop.load()) {
            stopped = true;
            break;
        }
        // The lot's accounts are on file as known while its save is out; a refusal takes
        // them back, a success records them with the batch.
        std::optional<PendingLot> pending;
        LotSaveHooks hooks;
        hooks.sending = [&] {
            pending =
                record_pending_lot(state, record, lot.fingerprints, market::unix_now(app.clock()));
        };
        hooks.refused = [&] {
            if (pending) drop_pending_lot(state, record, *pending);
            // Emptied so that one mark is taken back once; a retry fills it again through sending.
            pending.reset();
        };
        const LotUpload upload = co_await upload_account_lot(
            app, client, request.nodeId, request.deactivateAfterSale, lot, hooks);
        CreateResult result;
        result.key = lot.key;
        result.title = lot.title;
        result.appended = lot.existing.has_value();
        // Known already for an appended lot; a new one stays without a number until the search
        // after the loop.
        result.offerId = lot.existing;
        if (const auto* count = std::get_if<std::uint64_t>(&upload)) {
            result.ok = true;
            result.accounts = *count;
            // Each recording stamps the batch and the accounts it adds with its own time;
            // the last one leaves the batch at the run's end.
            record.batch.at = market::unix_now(app.clock());
            record.batch.accounts += result.accounts;
            record.batch.lots.push_back(
                {result.offerId, result.title, result.accounts, result.appended});
            // Takes all the lot's fingerprints, even when the count is smaller because some
            // secrets were already on the offer.
            written = record_upload_lot(state, record, lot.fingerprints);
        } else {
            result.message = std::get<std::string>(upload);
            ++record.batch.failed;
            // A failure before the first delivered lot is only counted, and reaches the file with
            // the first success. A run that delivers nothing therefore leaves no batch in the
            // history.
            if (record.placed) {
                record.batch.at = market::unix_now(app.clock());
                written = record_upload_lot(state, record, {});
            }
        }
        app.events().emit("accounts-item", core::record_to_ordered(result));
        results.push_back(std::move(result));
    }

    std::vector<CreateResult*> created;
    std::size_t ok = 0;
    std::uint64_t accounts_total = 0;
    for (auto& result : results) {
        if (!result.ok) continue;
        ++ok;
        accounts_total += result.accounts;
        // Pointers into results stay valid because the vector no longer grows from here on.
        if (!result.offerId) created.push_back(&result);
    }
    if (ok > 0) {
        lots_state.persist_sections_cache(request.nodeId);
        if (!created.empty()) {
            std::vector<std::string> titles;
            for (const auto* result : created) titles.push_back(result->title);
            const auto ids = co_await find_created_offer_ids(app, client, std::move(titles),
                                                             request.nodeId, std::move(snapshot));
            // The ids are matched by position to the titles, which are in the order of created;
            // the second bound covers a shorter answer.
            for (std::size_t i = 0; i < created.size() && i < ids.size(); ++i) {
                created[i]->offerId = ids[i];
            }
        }
    }
    const std::size_t failed = results.size() - ok;

    if (ok > 0) {
        // The offer numbers found after the run complete the batch.
        std::size_t lot = 0;
        // The batch lists delivered lots only, so it needs an index of its own: with results ok,
        // failed, ok, the third result is lots[1].
        for (const auto& result : results) {
            if (result.ok) record.batch.lots[lot++].offerId = result.offerId;
        }
        record.batch.at = market::unix_now(app.clock());
        // No fingerprints this time: each lot's accounts were recorded with it, and only the batch
        // changes.
        written = record_upload_lot(state, record, {});
        // A failed write goes to the journal and does not fail the command, as the lots are
        // already on the marketplace.
        if (!written.ok()) {
            // Unwritten, the known accounts would be offered for upload again after a restart.
            record_journal_entry(app, JournalArea::Lots, JournalLevel::Error,
                                 "Не удалось записать историю выгрузки аккаунтов в " +
                                     state.path.string() + ": " + written.error().message);
        }
    }
    // The total is the lots tried, not those requested: five lots stopped after three, one of them
    // failed, read as 2 of 3 with one error and the stopped note.
    record_journal_entry(app, JournalArea::Lots,
                         failed == 0 ? JournalLevel::Success : JournalLevel::Warn,
                         run_message(request, ok, results.size(), accounts_total, failed, stopped));

    co_return AccountsCreateAnswer{std::move(results), stopped};
}

}  // namespace zl::app
