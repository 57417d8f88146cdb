/*
 * Serves three commands: listing the withdrawal options, preparing a request and sending it. Each
 * checks the account owner, opens the marketplace session and reads the withdrawal page. Preparing
 * returns a request; executing takes one back, compares it with the settings as they stand by
 * then, and reads the balance again before the preview and the sending. Executions share the
 * `WithdrawRuns` set, which lets one account send only one withdrawal at a time.
 */
#include "desktop/money/withdraw_commands.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "autopilot/settings.hpp"
#include "core/json_value.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/money/commands.hpp"
#include "desktop/money/withdraw_page.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/settings/settings.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/withdraw.hpp"

namespace zl::app {

namespace {

using core::ErrorKind;

// Serves as both the notice's title and the note in the automation status.
constexpr std::string_view sent_title = "Вывод отправлен";
// Also answers an amount that is zero, negative or below one cent.
constexpr std::string_view too_much_text = "Сумма больше доступного к выводу";
constexpr std::string_view running_text = "Вывод с этого аккаунта уже отправляется";

// For refusals made before a preview or calculation is requested: missing or changed details, a
// method not offered, an amount that cannot go.
core::AppError invalid(std::string message) {
    return core::make_app_error(ErrorKind::Invalid, std::move(message));
}

// For refusals after the preview was requested: two-factor protection, the fee check, or the
// marketplace's own text.
core::AppError rejected(std::string message) {
    return core::make_app_error(ErrorKind::Rejected, std::move(message));
}

// The withdraw section of a copy of the current settings.
autopilot::Withdraw saved_withdraw_details(AppContext& app) {
    // Without a settings state the built-in defaults stand in. As the result is a copy, settings
    // saved while a command waits on the network do not change the details it works with.
    const auto settings = app.states().get<SettingsState>();
    return settings ? snapshot_settings(*settings).withdraw
                    : autopilot::build_default_withdraw_settings();
}

// The signed-in account's client, its withdrawal page and the chosen account's figures.
struct Checked {
    // Kept together so that later requests use the client and the csrf token that belong to these
    // figures.
    MarketSession session;
    WithdrawPage page;
    AccountFigures figures;
};

// The accounts whose withdrawal is being sent right now.
struct WithdrawRuns {
    static constexpr std::string_view state_name = "WithdrawRuns";
    // Guards `running`, and is held just for one insert or erase, never across a `co_await`.
    std::mutex mutex;
    std::set<std::uint64_t> running;
};

// Holds one account's turn; released when the execution ends, whatever the outcome.
class WithdrawTurn {
  public:
    WithdrawTurn(std::shared_ptr<WithdrawRuns> runs, std::uint64_t account)
        : runs_(std::move(runs)), account_(account) {
        std::lock_guard lock(runs_->mutex);
        // `insert` reports false when the account is already in the set, so a second turn for it
        // is created but not held.
        held_ = runs_->running.insert(account_).second;
    }
    // A copied turn would erase the account twice, and the second erase could free a turn that
    // another execution had taken since.
    WithdrawTurn(const WithdrawTurn&) = delete;
    WithdrawTurn& operator=(const WithdrawTurn&) = delete;
    ~WithdrawTurn() {
        // A turn that was not granted must leave the entry alone, since it belongs to the
        // execution still running.
        if (!held_) return;
        std::lock_guard lock(runs_->mutex);
        runs_->running.erase(account_);
    }
    bool held() const { return held_; }

  private:
    // Shared ownership keeps the set and its mutex alive until the destructor has used them.
    std::shared_ptr<WithdrawRuns> runs_;
    std::uint64_t account_;
    bool held_ = false;
};

std::shared_ptr<WithdrawRuns> withdraw_runs(AppContext& app) {
    return app.states().get_or_manage<WithdrawRuns>(
        [] { return std::make_shared<WithdrawRuns>(); });
}

// Takes a session that is already open, so `withdraw_execute` can claim its turn between opening
// the session and reading the balance.
Task<core::Result<Checked>> read_account_figures(AppContext& app, MarketSession session,
                                                 const autopilot::Withdraw& details) {
    auto page = co_await read_withdraw_page(app, session.client, session.user_id);
    if (!page) co_return market::convert_client_error(std::move(page).error());
    auto figures = find_withdraw_account(page->accounts, details.currency, details.channel);
    if (!figures) co_return invalid(std::move(figures).error());
    // The figures hold their own values, not references into the page, so moving the page here
    // does not disturb them.
    co_return Checked{std::move(session), std::move(*page), std::move(*figures)};
}

Task<core::Result<Checked>> read_chosen_account(AppContext& app,
                                                const autopilot::Withdraw& details) {
    auto session = co_await require_marketplace_account(app);
    if (!session) co_return std::move(session).error();
    co_return co_await read_account_figures(app, std::move(*session), details);
}

// The notice, the journal line and the local status of a sent withdrawal.
void record_sent_withdrawal(AppContext& app, const WithdrawRequest& request,
                            const AccountFigures& figures, const market::WithdrawAnswer& preview) {
    const std::string text = withdrawal_record_text(preview, figures.unit);
    add_notice(app, JournalArea::Withdraw, sent_title, text);
    record_journal_entry(app, JournalArea::Withdraw, JournalLevel::Success, text);
    if (const auto automation = app.states().get<Automation>()) {
        AutomationStatus::Withdraw status;
        status.checked_at = journal_now(app.clock());
        // The new balances are worked out, not read again: 1200 available and 1500.5 in total
        // become 200 and 500.5 after 1000 is sent.
        status.available = figures.available - request.amount;
        status.total = figures.total - request.amount;
        status.unit = figures.unit;
        status.note = std::string(sent_title);
        automation->set_withdraw_status(std::move(status));
    }
    // Comes after the status is stored, so a listener that reads it on this signal finds the new
    // one. It is emitted even when there is no automation state.
    emit_signal(app.events(), "automation-status");
}

// The values fill `WithdrawSent` by position. Several are strings, so reordering its fields would
// swap them without a compile error. `twofactor` is false here, because execution refuses earlier
// when it is set.
WithdrawSent withdraw_sent(const market::WithdrawAnswer& preview) {
    return {preview.wallet, preview.amount_int, preview.amount_ext, preview.fps_bank_name,
            preview.twofactor_enabled};
}

}  // namespace

// Needs no saved details, so the seller can list methods before choosing one.
Task<core::Result<WithdrawOptions>> withdraw_options(AppContext& app) {
    if (auto owner = co_await require_account_owner(app); !owner) co_return owner.error();
    auto session = co_await require_marketplace_account(app);
    if (!session) co_return std::move(session).error();
    auto page = co_await read_withdraw_page(app, session->client, session->user_id);
    if (!page) co_return market::convert_client_error(std::move(page).error());
    co_return withdraw_options_of(std::move(*page));
}

Task<core::Result<WithdrawPrepared>> withdraw_prepare(AppContext& app) {
    if (auto owner = co_await require_account_owner(app); !owner) co_return owner.error();
    const autopilot::Withdraw details = saved_withdraw_details(app);
    // Checked before the session is opened, so incomplete details cost no marketplace request.
    if (details.channel.empty() || details.wallet.empty()) {
        co_return invalid("Сначала выберите способ вывода и реквизиты");
    }
    auto checked = co_await read_chosen_account(app, details);
    if (!checked) co_return std::move(checked).error();
    const AccountFigures& figures = checked->figures;

    const double amount = withdrawable_amount(figures.available, details.reserve);
    // Written as a negation so that NaN is refused too; `amount <= 0` would let it through.
    if (!(amount > 0)) {
        co_return invalid(nothing_to_withdraw_text(figures.available, figures.total, figures.unit));
    }
    const WithdrawRequest request{details.currency, details.channel, details.wallet, details.bank,
                                  amount};

    co_await pace_marketplace_request(app);
    // The empty last argument leaves out the csrf token, which the preview in `withdraw_execute`
    // does pass.
    auto calculated =
        co_await market::calc_withdraw(checked->session.client, withdraw_fields(request), "");
    // The preview is a courtesy: without it the seller still sees the request.
    std::optional<double> receive;
    // The outer check is for a failed request, the inner one for an answer without a calculation.
    // Either leaves `receive` empty, as does text that is not a number.
    if (calculated && *calculated) receive = read_receive_text(**calculated);

    co_return WithdrawPrepared{request, figures.available, figures.total, figures.unit, receive};
}

Task<core::Result<WithdrawSent>> withdraw_execute(AppContext& app, WithdrawRequest request) {
    if (auto owner = co_await require_account_owner(app); !owner) co_return owner.error();
    const autopilot::Withdraw details = saved_withdraw_details(app);
    // The request has been outside this code since it was prepared, so it is compared with the
    // details saved now. A change made in between ends here, before any marketplace request.
    if (!matches_saved_details(request, details)) {
        co_return invalid("Реквизиты изменились, подготовьте вывод заново");
    }
    // Less than a cent would be sent as 0.
    if (!(request.amount > 0) || market::withdraw_amount_text(request.amount) == "0") {
        co_return invalid(std::string(too_much_text));
    }
    auto session = co_await require_marketplace_account(app);
    if (!session) co_return std::move(session).error();
    // Two sends at once would both pass the balance check and both go.
    const WithdrawTurn turn(withdraw_runs(app), session->user_id);
    // A second execution is refused at once and does not queue behind the first.
    if (!turn.held()) {
        co_return core::make_app_error_kept(ErrorKind::Conflict, std::string(running_text));
    }
    // Read while the turn is held. The figures shown at preparation may be out of date by now.
    auto checked = co_await read_account_figures(app, std::move(*session), details);
    if (!checked) co_return std::move(checked).error();
    const AccountFigures& figures = checked->figures;
    // The tiny allowance absorbs binary rounding, as when 0.1 + 0.2 gives slightly more than 0.3.
    // It is far below a cent.
    if (request.amount > figures.available + 0.000000001) {
        co_return invalid(std::string(too_much_text));
    }

    const market::MarketClient& client = checked->session.client;
    const market::WithdrawFields fields = withdraw_fields(request);
    co_await pace_marketplace_request(app);
    // Unlike in `withdraw_prepare`, a failed preview ends the command, because the checks below
    // and the final record depend on it.
    auto preview = co_await market::preview_withdraw(client, fields, checked->page.csrf_token);
    if (!preview) co_return market::convert_client_error(std::move(preview).error());
    if (preview->twofactor_enabled) {
        co_return rejected(
            "Zuvelo просит код двухфакторной защиты, автоматический вывод невозможен");
    }
    // A returned text is the refusal itself and is passed on unchanged; none lets the sending go
    // ahead.
    if (auto refusal = half_fee_refusal(request.amount, *preview)) {
        co_return rejected(std::move(*refusal));
    }

    co_await pace_marketplace_request(app);
    // Sends the same `fields` object and token that were just previewed, so the checks above apply
    // to what goes out.
    auto sent = co_await market::send_withdraw(client, fields, checked->page.csrf_token);
    // Whatever happened, the next balance read must not come from the cache.
    market::invalidate_pages(client, "account/balance");
    if (!sent) co_return market::convert_client_error(std::move(sent).error());
    // A successful request may still carry the marketplace's refusal text. Neither that nor a
    // failed request is recorded as sent.
    if (*sent) co_return rejected(std::move(**sent));

    record_sent_withdrawal(app, request, figures, *preview);
    co_return withdraw_sent(*preview);
}

// The handlers are coroutines that reach `app` through their closure, so both the stored handler
// and `app` must outlive a running call.
void register_withdraw_commands(CommandTable& table, AppContext& app) {
    table.add(decl::withdraw_options,
              [&app](CommandContext&) -> Task<core::Result<WithdrawOptions>> {
                  co_return co_await withdraw_options(app);
              });
    table.add(decl::withdraw_prepare,
              [&app](CommandContext&) -> Task<core::Result<WithdrawPrepared>> {
                  co_return co_await withdraw_prepare(app);
              });
    table.add(decl::withdraw_execute,
              [&app](CommandContext& ctx) -> Task<core::Result<WithdrawSent>> {
                  WithdrawRequest request = read_withdraw_request(ctx);
                  // The request is moved into a by-value parameter, so the coroutine owns it
                  // across its waits.
                  co_return co_await withdraw_execute(app, std::move(request));
              });
}

}  // namespace zl::app
