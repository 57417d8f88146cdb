#include "desktop/money/withdraw_commands.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "autopilot/settings.hpp"
#include "core/json_value.hpp"
#include "desktop/app/app_context.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/events.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/money/withdraw_page.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/settings/settings.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::app {

namespace {

using core::ErrorKind;

constexpr std::string_view sent_title = "Вывод отправлен";

core::AppError invalid(std::string message) {
    return core::make_app_error(ErrorKind::Invalid, std::move(message));
}

core::AppError rejected(std::string message) {
    return core::make_app_error(ErrorKind::Rejected, std::move(message));
}

// The withdraw section of a copy of the current settings.
autopilot::Withdraw saved_withdraw_details(AppContext& app) {
    const auto settings = app.states().get<SettingsState>();
    return settings ? snapshot_settings(*settings).withdraw
                    : autopilot::build_default_withdraw_settings();
}

// The signed-in account's client, its withdrawal page and the chosen account's figures.
struct Checked {
    MarketSession session;
    WithdrawPage page;
    AccountFigures figures;
};

CloudTask<core::Result<Checked>> read_chosen_account(AppContext& app,
                                                     const autopilot::Withdraw& details) {
    auto session = co_await require_marketplace_account(app);
    if (!session) co_return std::move(session).error();
    auto page = co_await read_withdraw_page(app, session->client, session->user_id);
    if (!page) co_return market::convert_client_error(std::move(page).error());
    auto figures = find_withdraw_account(page->accounts, details.currency, details.channel);
    if (!figures) co_return invalid(std::move(figures).error());
    co_return Checked{std::move(*session), std::move(*page), std::move(*figures)};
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
        status.available = figures.available - request.amount;
        status.total = figures.total - request.amount;
        status.unit = figures.unit;
        status.note = std::string(sent_title);
        automation->set_withdraw_status(std::move(status));
    }
    emit_signal(app.events(), "automation-status");
}

JsonValue withdraw_result_json(const market::WithdrawAnswer& preview) {
    JsonValue out = JsonValue::object();
    out["wallet"] = preview.wallet;
    out["amount"] = preview.amount_int;
    out["receive"] = preview.amount_ext;
    out["bank"] = core::json_or_null(preview.fps_bank_name);
    out["twofactor"] = preview.twofactor_enabled;
    return out;
}

}  // namespace

CloudTask<CommandResult> withdraw_options(AppContext& app) {
    if (auto owner = co_await require_account_owner(app); !owner) co_return owner.error();
    auto session = co_await require_marketplace_account(app);
    if (!session) co_return std::move(session).error();
    auto page = co_await read_withdraw_page(app, session->client, session->user_id);
    if (!page) co_return market::convert_client_error(std::move(page).error());
    co_return withdraw_options_json(*page);
}

CloudTask<CommandResult> withdraw_prepare(AppContext& app) {
    if (auto owner = co_await require_account_owner(app); !owner) co_return owner.error();
    const autopilot::Withdraw details = saved_withdraw_details(app);
    if (details.channel.empty() || details.wallet.empty()) {
        co_return invalid("Сначала выберите способ вывода и реквизиты");
    }
    auto checked = co_await read_chosen_account(app, details);
    if (!checked) co_return std::move(checked).error();
    const AccountFigures& figures = checked->figures;

    const double amount = withdrawable_amount(figures.available, details.reserve);
    if (!(amount > 0)) {
        co_return invalid(nothing_to_withdraw_text(figures.available, figures.total, figures.unit));
    }
    const WithdrawRequest request{details.currency, details.channel, details.wallet, details.bank,
                                  amount};

    co_await pace_marketplace_request(app);
    auto calculated =
        co_await market::calc_withdraw(checked->session.client, withdraw_fields(request), "");
    // The preview is a courtesy: without it the seller still sees the request.
    std::optional<double> receive;
    if (calculated && *calculated) receive = read_receive_text(**calculated);

    JsonValue out = JsonValue::object();
    out["request"] = withdraw_request_json(request);
    out["available"] = figures.available;
    out["total"] = figures.total;
    out["unit"] = figures.unit;
    out["receive"] = core::json_or_null(receive);
    co_return out;
}

CloudTask<CommandResult> withdraw_execute(AppContext& app, WithdrawRequest request) {
    if (auto owner = co_await require_account_owner(app); !owner) co_return owner.error();
    const autopilot::Withdraw details = saved_withdraw_details(app);
    if (!matches_saved_details(request, details)) {
        co_return invalid("Реквизиты изменились, подготовьте вывод заново");
    }
    auto checked = co_await read_chosen_account(app, details);
    if (!checked) co_return std::move(checked).error();
    const AccountFigures& figures = checked->figures;
    if (!(request.amount > 0) || request.amount > figures.available + 0.000000001) {
        co_return invalid("Сумма больше доступного к выводу");
    }

    const market::MarketClient& client = checked->session.client;
    const market::WithdrawFields fields = withdraw_fields(request);
    co_await pace_marketplace_request(app);
    auto preview = co_await market::preview_withdraw(client, fields, checked->page.csrf_token);
    if (!preview) co_return market::convert_client_error(std::move(preview).error());
    if (preview->twofactor_enabled) {
        co_return rejected(
            "Zuvelo просит код двухфакторной защиты, автоматический вывод невозможен");
    }
    if (auto refusal = half_fee_refusal(request.amount, *preview)) {
        co_return rejected(std::move(*refusal));
    }

    co_await pace_marketplace_request(app);
    auto sent = co_await market::send_withdraw(client, fields, checked->page.csrf_token);
    // Whatever happened, the next balance read must not come from the cache.
    market::invalidate_pages(client, "account/balance");
    if (!sent) co_return market::convert_client_error(std::move(sent).error());
    if (*sent) co_return rejected(std::move(**sent));

    record_sent_withdrawal(app, request, figures, *preview);
    co_return withdraw_result_json(*preview);
}

void register_withdraw_commands(CommandTable& table, AppContext& app) {
    table.add_task("withdraw_options", [&app](CommandContext&) -> CommandTask {
        co_return co_await withdraw_options(app);
    });
    table.add_task("withdraw_prepare", [&app](CommandContext&) -> CommandTask {
        co_return co_await withdraw_prepare(app);
    });
    table.add_task("withdraw_execute", [&app](CommandContext& ctx) -> CommandTask {
        WithdrawRequest request = read_withdraw_request(ctx);
        co_return co_await withdraw_execute(app, std::move(request));
    });
}

}  // namespace zl::app
