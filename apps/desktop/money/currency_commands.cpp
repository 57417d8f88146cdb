/*
 * Switches the marketplace account to another currency and carries the money amounts in the
 * settings over to it. Before the first request the showcase prices are sampled and kept in a
 * single slot, which survives the confirmation round trip. Once the marketplace reports the
 * switch, the record leaves the slot, the profile is read again, the same sections are sampled a
 * second time and the two price maps give the rate. The order matters: the old prices can't be
 * read any more after the switch.
 */
#include "desktop/money/currency_commands.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "autopilot/currency_rate.hpp"
#include "autopilot/settings_currency.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/settings_push.hpp"
#include "desktop/cloud/sync_loop.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/money/commands.hpp"
#include "desktop/money/currency_answer.hpp"
#include "desktop/money/currency_sample.hpp"
#include "desktop/money/currency_state.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/settings/settings.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/page_main.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::app {

namespace {

using autopilot::Settings;
using core::ErrorKind;

constexpr std::string_view switch_path = "account/switchCurrency";
// Lets the server take the labelled settings before the marketplace changes currency.
constexpr std::chrono::milliseconds upload_settle_pause{1500};

constexpr std::string_view unknown_currency_text = "Такой валюты на Zuvelo нет";
constexpr std::string_view server_too_old_text =
    "Сначала нужно обновить сервер: на нём пока нет защиты чекера и автодемпинга при смене "
    "валюты";
constexpr std::string_view token_missing_text =
    "Сессия Zuvelo ещё не готова, попробуйте через пару секунд";
constexpr std::string_view unsaved_conversion_text =
    "Курс узнали, но пересчитанные суммы не сохранились. Проверьте чекер и автодемпинг";
// Starts with a full stop because it is appended to a note whose last sentence has none.
constexpr std::string_view reprice_reset_text =
    ". Минимальную цену аренды сбросил, задайте её заново в новой валюте";

// The comparison is exact, so "usd" passes while "USD" or an empty string is refused.
bool known_currency_code(std::string_view code) {
    return code == "rub" || code == "usd" || code == "eur";
}

// One missing code among the three sections is enough to make labelling necessary.
bool has_empty_code(const Settings& settings) {
    return settings.checker.currency.empty() || settings.dump.currency.empty() ||
           settings.steam.currency.empty();
}

std::string no_rate_note(std::string_view from, bool reprice_reset) {
    std::string note =
        "Не удалось точно узнать курс Zuvelo. Суммы в чекере и автодемпинге "
        "остались в ";
    note += from;
    note += ", поэтому они ничего не покупают и не меняют цены. Пересчитайте их вручную";
    if (reprice_reset) note += reprice_reset_text;
    return note;
}

// The profile stays at its default here; the JSON form for a confirmation leaves it out.
CurrencyAnswer confirm_answer(SwitchConfirm confirm) {
    CurrencyAnswer answer;
    answer.confirm = std::move(confirm);
    return answer;
}

// An empty `confirm` is what makes the codec write the "done" form. The values follow the field
// order of CurrencyAnswer.
CurrencyAnswer done_answer(const market::ProfileCard& card,
                           std::optional<CurrencyConverted> converted,
                           std::optional<std::string> note) {
    return {std::nullopt, card, std::move(converted), std::move(note)};
}

// Validates, saves, stores and announces the current settings changed by `change`; false
// when the change was refused or could not be written (then nothing changed).
Task<bool> change_settings(AppContext& app, std::function<void(Settings&)> change) {
    auto settings = app.states().get<SettingsState>();
    // Without a settings state there is nothing to change, and callers see the same false as for a
    // failed save.
    if (!settings) co_return false;
    auto stored = co_await update_settings_and_announce(*settings, app.events(), std::move(change));
    co_return stored.ok();
}

// Creates the slot on first use. Switching and cancelling both reach it through here, so they work
// on the same record.
CurrencyState& currency_state(AppContext& app) {
    return *app.states().get_or_manage<CurrencyState>(
        [] { return std::make_shared<CurrencyState>(); });
}

// Returns a snapshot, which does not follow later changes; the defaults stand in when no settings
// state exists.
Settings current_settings(AppContext& app) {
    auto settings = app.states().get<SettingsState>();
    return settings ? snapshot_settings(*settings) : autopilot::default_settings();
}

// Before the first switch request: empty codes labelled with the old currency and handed
// to the server, then the showcase prices of the settings' sections.
Task<PendingSwitch> prepare_switch(AppContext& app, const market::MarketClient& client,
                                   std::uint64_t owner, std::string from) {
    const Settings settings = current_settings(app);
    // Settings without amounts need no label, and fully labelled ones skip the save, the upload
    // and the pause.
    if (autopilot::settings_hold_amounts(settings) && has_empty_code(settings)) {
        // The lambda borrows `from`, so the move of `from` into the record below has to come after
        // this wait.
        const bool labelled = co_await change_settings(
            app, [&from](Settings& next) { autopilot::fill_settings_currency(next, from); });
        if (labelled) {
            co_await push_cloud_settings(app);
            co_await core::sleep_for(app.clock(), upload_settle_pause);
        }
    }
    // The prices start empty because the sampling on the next line needs the section list already
    // chosen.
    PendingSwitch pending{owner, std::move(from), autopilot::pick_sample_sections(settings), {}};
    pending.prices = co_await sample_section_prices(app, client, pending.sections);
    co_return pending;
}

// After the marketplace switched: the settings follow the new currency as far as the
// prices sampled before allow.
Task<CurrencyAnswer> carry_settings_over(AppContext& app, const market::MarketClient& client,
                                         const market::ProfileCard& card, PendingSwitch pending) {
    // Refers into the caller's profile card, which must stay alive until this coroutine has
    // finished.
    const std::string& to = card.currency;
    const Settings settings = current_settings(app);
    // The currency did not really change, for example when the seller picked the one already in
    // use. The amounts are right as they stand and just get the label, with no sampling and no
    // rate.
    if (pending.from == to) {
        if (autopilot::settings_hold_amounts(settings)) {
            co_await change_settings(
                app, [&to](Settings& next) { autopilot::set_settings_currency(next, to); });
        }
        co_return done_answer(card, std::nullopt, std::nullopt);
    }
    if (!autopilot::settings_hold_amounts(settings)) {
        co_return done_answer(card, std::nullopt, std::nullopt);
    }

    // Reads the sections chosen before the switch, not a new selection, so that both maps can hold
    // prices of the same offers under the same ids.
    const autopilot::PriceMap after = co_await sample_section_prices(app, client, pending.sections);
    if (const auto rate = autopilot::estimate_rate(pending.prices, after)) {
        const bool converted = co_await change_settings(
            app, [&](Settings& next) { autopilot::convert_settings_currency(next, *rate, to); });
        // The account is switched all the same, so the answer is "done" with a note, and
        // `converted` stays empty because the saved amounts are still the old ones.
        if (!converted) {
            co_return done_answer(card, std::nullopt, std::string(unsaved_conversion_text));
        }
        co_await push_cloud_settings(app);
        co_return done_answer(card, CurrencyConverted{pending.from, to, *rate}, std::nullopt);
    }

    // Unconverted amounts keep their old label, so the server's automations leave them
    // alone; the rental floor has no label and is cleared instead.
    bool reset = false;
    // A floor of 0 is left alone: nothing is saved or pushed, and the note does not mention a
    // reset.
    if (settings.rent.reprice_min > 0) {
        reset = co_await change_settings(app, [](Settings& next) { next.rent.reprice_min = 0; });
        if (reset) co_await push_cloud_settings(app);
    }
    // `reset` is true only after a successful save, so the seller is not told of a reset that was
    // never stored.
    co_return done_answer(card, std::nullopt, no_rate_note(pending.from, reset));
}

}  // namespace

// Serves both calls of the round trip. The first one finds no record, samples the prices and
// posts; if the marketplace wants confirmation, the record stays in the slot. The second call by
// the same account finds it, skips the sampling and posts again. A refusal or a failed request
// empties the slot, so the next attempt samples afresh.
Task<core::Result<CurrencyAnswer>> account_currency(AppContext& app, std::string currency,
                                                    bool confirmed) {
    // The checks from here down to the token come before the settings are labelled or a switch is
    // requested, so a failure among them leaves both as they were.
    if (auto owner = co_await require_account_owner(app); !owner) co_return owner.error();
    if (!known_currency_code(currency)) {
        co_return core::make_app_error(ErrorKind::Invalid, std::string(unknown_currency_text));
    }
    if (server_lacks_currency_feature(app)) {
        co_return core::make_app_error(ErrorKind::Unavailable, std::string(server_too_old_text));
    }
    auto client = co_await guard_session(app);
    if (!client) co_return std::move(client).error();
    const auto token = co_await session_csrf_token(app);
    if (!token) {
        co_return core::make_app_error(ErrorKind::Unauthorized, std::string(token_missing_text));
    }
    // Has to be read before the request, while the profile still shows the old currency. Without a
    // card `from` is empty.
    const auto card = co_await snapshot_session(app);
    std::string from = card ? card->currency : std::string();
    // When no account id is known, the record is filed under owner 0.
    const std::uint64_t account = (co_await is_signed_in(app)).value_or(0);

    CurrencyState& state = currency_state(app);
    // Sampling again on the confirming call would replace the earlier prices. A record left by
    // another account counts as missing and is overwritten.
    if (!state.find(account)) {
        state.put(co_await prepare_switch(app, *client, account, std::move(from)));
    }

    market::FormPairs form;
    form.emplace_back("cy", currency);
    form.emplace_back("csrf_token", *token);
    form.emplace_back("confirmed", confirmed ? "true" : "false");
    co_await pace_marketplace_request(app);
    auto answer = co_await market::post_form(*client, std::string(switch_path), std::move(form));
    // Every cached page may show the old currency now.
    market::invalidate_pages(*client, "");
    if (!answer) {
        state.take();
        co_return market::convert_client_error(std::move(answer).error());
    }
    SwitchAnswer outcome = read_switch_answer(*answer);
    // The record is deliberately left in the slot, where the confirming call or a cancel will pick
    // it up.
    if (auto* confirm = std::get_if<SwitchConfirm>(&outcome)) {
        co_return confirm_answer(std::move(*confirm));
    }
    if (auto* refused = std::get_if<SwitchRefused>(&outcome)) {
        state.take();
        co_return market::convert_client_error(
            market::MarketError::other(std::move(refused->text)));
    }

    // Taking the record out at once keeps another call from using it during the waits below.
    std::optional<PendingSwitch> pending = state.take();
    // The slot is shared by all accounts and may have been refilled while the request was running;
    // prices sampled for another account must not convert these settings.
    if (pending && pending->owner != account) pending.reset();
    co_await pace_marketplace_request(app);
    bool kept = false;
    // The currency used from here on is the one the profile shows, not the one that was requested.
    auto page = co_await reread_session_page(app, *client, kept);
    if (!page) {
        // The account is switched already: a retry is answered as switched at once and
        // must still convert from the prices read before.
        if (pending) state.put_back(std::move(*pending));
        co_return market::convert_client_error(std::move(page).error());
    }
    const market::ProfileCard& fresh = page->profile;
    market::remember_currency_sign(*client, fresh.currency);
    // This happens when a cancel emptied the slot during the request. The switch stands, but
    // without the earlier prices the settings are left untouched.
    if (!pending) co_return done_answer(fresh, std::nullopt, std::nullopt);
    // Awaited here because the callee borrows `fresh` and the client, both of which live in this
    // frame.
    co_return co_await carry_settings_over(app, *client, fresh, std::move(*pending));
}

// The record is taken and dropped, whichever account prepared it; an empty slot is fine. Nothing
// is sent to the marketplace.
void account_currency_cancel(AppContext& app) {
    currency_state(app).take();
}

// The handlers capture `app` by reference, so it has to outlive their use by the table.
void register_currency_commands(CommandTable& table, AppContext& app) {
    table.add(decl::account_currency,
              [&app](CommandContext& ctx) -> Task<core::Result<CurrencyAnswer>> {
                  std::string currency = ctx.text("currency");
                  const bool confirmed = ctx.boolean("confirmed");
                  co_return co_await account_currency(app, std::move(currency), confirmed);
              });
    table.add(decl::account_currency_cancel, [&app](CommandContext&) -> core::Result<void> {
        account_currency_cancel(app);
        return {};
    });
}

}  // namespace zl::app
