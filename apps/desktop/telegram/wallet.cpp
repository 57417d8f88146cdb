/*
 * Connects, disconnects and reads a TON wallet through coroutines that return early with the first
 * error they meet. The state is split in two: the phrase and API key live in the Telegram secrets
 * record, while the wallet version and scheme live in the settings. Saving scans the phrase's
 * wallets, stores the phrase, then the choice, then uploads the secrets. Reading the balance
 * derives the address from both halves and may rewrite the choice through the same helper that
 * saving uses. Phrases are held in SecretString where they must outlive a step, and plain copies
 * are wiped.
 */
#include "desktop/telegram/wallet.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <utility>
#include <vector>

#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/secret_upload.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/telegram/commands.hpp"
#include "desktop/telegram/orders.hpp"
#include "desktop/telegram/secrets.hpp"
#include "desktop/telegram/tgproxy.hpp"
#include "ton/address.hpp"
#include "ton/phrase.hpp"
#include "ton/wallet_scan.hpp"

namespace zl::app {

using autopilot::WalletScheme;
using autopilot::WalletVersion;
using core::ErrorKind;

namespace {

// Supplies the CA file held by the proxy state and the toncenter request limit, so the scans and
// the directly built clients run with the same options.
ton::TonClientOptions ton_options(AppContext& app) {
    return {tg_proxy_state(app)->ca_file(), ton::toncenter_request_limit};
}

void journal_info(AppContext& app, std::string text) {
    record_journal_entry(app, JournalArea::Telegram, JournalLevel::Info, std::move(text));
}

// Changes only the enabled flag, so the stored version and scheme survive a disconnect. The update
// goes through the announcing helper, which reports the change on the app's events.
Task<core::Result<void>> switch_telegram_off(AppContext& app) {
    auto state = app.states().get<SettingsState>();
    if (!state) co_return core::make_internal_error_from_str("Settings are not loaded");
    auto updating = update_settings_and_announce(
        *state, app.events(),
        [](autopilot::Settings& settings) { settings.telegram.enabled = false; });
    auto updated = co_await std::move(updating);
    if (!updated) co_return updated.error();
    co_return core::Result<void>{};
}

}  // namespace

// Version and scheme are set in one update because together they select the address. Written
// separately, a failure between the two would leave a pair that matches neither the old wallet nor
// the new one. The lambda captures both by value, so it does not depend on the caller's variables.
Task<core::Result<void>> save_wallet_choice(AppContext& app, WalletVersion version,
                                            WalletScheme scheme) {
    auto state = app.states().get<SettingsState>();
    if (!state) co_return core::make_internal_error_from_str("Settings are not loaded");
    auto updating = update_settings_and_announce(*state, app.events(),
                                                 [version, scheme](autopilot::Settings& settings) {
                                                     settings.telegram.version = version;
                                                     settings.telegram.scheme = scheme;
                                                 });
    auto updated = co_await std::move(updating);
    if (!updated) co_return updated.error();
    co_return core::Result<void>{};
}

// Everything that can refuse the phrase runs before the first write: the owner check, the proxy
// lookup, the scan and the blind-scan check. An error up to that point leaves the stored phrase
// and choice as they were.
Task<core::Result<ton::WalletView>> telegram_wallet_save(AppContext& app, std::string typed) {
    auto owner = co_await require_account_owner(app);
    if (!owner) {
        // The refusal path wipes too, since destroying a std::string does not clear its
        // characters.
        ton::wipe(typed);
        co_return owner.error();
    }
    // From here on the phrase exists in this function as a SecretString. The typed text is wiped
    // straight after the copy, so the early returns below have no plain text left to clear.
    ton::SecretString phrase = ton::normalize_phrase(typed);
    ton::wipe(typed);
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");

    auto reading = read_telegram_secrets(app);
    auto secrets = co_await std::move(reading);
    if (!secrets) co_return secrets.error();
    auto looking_up = require_tg_proxy_url(app);
    auto proxy_url = co_await std::move(looking_up);
    if (!proxy_url) co_return proxy_url.error();

    // No wallet pair is passed here because nothing has been selected for this phrase yet;
    // telegram_balance passes the pair it has already looked up.
    auto scanning = ton::scan_wallet_candidates(*app.runtime(), phrase, secrets->api_key,
                                                *proxy_url, std::nullopt, ton_options(app));
    auto candidates = co_await std::move(scanning);
    if (!candidates) co_return candidates.error();
    // The fallback to index 0 below needs at least one candidate.
    if (candidates->empty()) co_return core::make_internal_error_from_str("No wallet found");
    // With a failed lookup and no answered wallet in use the choice would be blind: the
    // seller's funded wallet could be the one that failed and be replaced by an empty one,
    // so nothing is stored and the lookup's own error is shown.
    if (auto blind = ton::blind_scan_failure(*candidates)) {
        co_return ton::fragment_error_to_app_error(*blind);
    }
    // A funded candidate wins; with none funded the first one is taken, so a new, empty wallet can
    // still be connected. The reference points into candidates, which must stay unchanged until
    // the view is built.
    const ton::WalletCandidate& chosen =
        (*candidates)[ton::pick_funded_candidate(*candidates).value_or(0)];

    // The lambda holds phrase by reference. That works because phrase lives in this coroutine's
    // frame and the change is awaited before the frame ends.
    auto storing = change_telegram_secrets(app, [&phrase](Secrets& record) {
        record.mnemonic = std::string(phrase.begin(), phrase.end());
    });
    auto stored = co_await std::move(storing);
    if (!stored) co_return stored.error();

    auto choosing = save_wallet_choice(app, chosen.wallet.version, chosen.scheme);
    auto chose = co_await std::move(choosing);
    if (!chose) co_return chose.error();

    const ton::WalletView view =
        ton::make_wallet_view(chosen.wallet, chosen.scheme, chosen.balance, chosen.state);
    journal_info(app, "Подключён TON-кошелёк " + view.address + " (" +
                          std::string(ton::wallet_version_label(view.version)) + ", " +
                          std::string(ton::wallet_scheme_label(view.scheme)) + ")");

    // The phrase, the choice and the journal entry stay even when the server misses it.
    auto uploading = upload_feature_secrets(app, telegram_secrets_entry);
    auto uploaded = co_await std::move(uploading);
    if (!uploaded) co_return uploaded.error();
    co_return view;
}

// The order matters, since each failure stops the steps after it. The phrase goes first, so a
// failed settings update still leaves it removed, and the journal entry is written only once
// delivery is off as well. The command's result is that of the final resync.
Task<CommandResult> telegram_wallet_forget(AppContext& app) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    // Only the phrase is reset; the rest of the record, such as the API key, stays.
    auto changing = change_telegram_secrets(app, [](Secrets& record) { record.mnemonic.reset(); });
    auto changed = co_await std::move(changing);
    if (!changed) co_return changed.error();
    auto switching = switch_telegram_off(app);
    auto switched = co_await std::move(switching);
    if (!switched) co_return switched.error();
    journal_info(app, std::string(wallet_forgotten_text));
    auto restoring = restore_telegram_orders(app);
    auto restored = co_await std::move(restoring);
    if (!restored) co_return restored.error();
    auto resyncing = resync_telegram_secrets(app);
    co_return co_await std::move(resyncing);
}

Task<core::Result<ton::WalletView>> telegram_balance(AppContext& app) {
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");
    core::Runtime& runtime = *app.runtime();
    auto reading = read_telegram_secrets(app);
    auto secrets = co_await std::move(reading);
    if (!secrets) co_return secrets.error();
    auto settings_state = app.states().get<SettingsState>();
    if (!settings_state) co_return core::make_internal_error_from_str("Settings are not loaded");
    // Both fields come from one snapshot, so a settings change during the awaits below cannot mix
    // an old version with a new scheme.
    const autopilot::Telegram telegram = snapshot_settings(*settings_state).telegram;
    const WalletVersion version = telegram.version;
    const WalletScheme scheme = telegram.scheme;
    if (!secrets->mnemonic) {
        co_return core::make_app_error_kept(ErrorKind::Invalid, std::string(wallet_missing_text));
    }
    // Shared ownership keeps the phrase alive for the derivation on the blocking pool and for the
    // possible scan afterwards. Being const, it can be read from both places without locking.
    const auto phrase = std::make_shared<const ton::SecretString>(secrets->mnemonic->begin(),
                                                                  secrets->mnemonic->end());
    // The plain copy is no longer needed once the SecretString exists. The API key in the same
    // record is still used below.
    ton::wipe(*secrets->mnemonic);
    auto derive = [phrase, version, scheme] {
        return ton::wallet_from_mnemonic(*phrase, version, scheme == WalletScheme::Multichain);
    };
    // Deriving keys from a mnemonic is slow work, so it runs as a blocking job and does not hold
    // up the coroutine's executor.
    auto derived = co_await core::run_blocking(runtime, std::move(derive));
    if (!derived) co_return ton::fragment_error_to_app_error(derived.error());

    auto looking_up = require_tg_proxy_url(app);
    auto proxy_url = co_await std::move(looking_up);
    if (!proxy_url) co_return proxy_url.error();
    auto client = ton::build_ton_client(secrets->api_key, *proxy_url, ton_options(app));
    if (!client) co_return client.error();
    auto asking =
        ton::get_address_information(runtime, std::move(*client), ton::friendly_address(*derived));
    auto info = co_await std::move(asking);
    if (!info) co_return ton::fragment_error_to_app_error(info.error());

    ton::WalletView view;
    // Either sign of use keeps the selected wallet: a balance of 5 on an inactive address is shown
    // as Inactive, and a balance of 0 on an active one as Active. Only zero and inactive together
    // lead to the scan.
    if (info->balance > 0 || info->active) {
        view = ton::make_wallet_view(
            *derived, scheme, info->balance,
            info->active ? ton::LookupState::Active : ton::LookupState::Inactive);
    } else {
        // The selected address is empty: the money may lie on another wallet of the phrase.
        auto scanning =
            ton::scan_wallet_candidates(runtime, *phrase, secrets->api_key, *proxy_url,
                                        ton::WalletPair{scheme, version}, ton_options(app));
        auto scanned = co_await std::move(scanning);
        std::vector<ton::WalletCandidate> others;
        // A failed scan is not reported as an error. The list stays empty, nothing is picked, and
        // the selected wallet is shown with a zero balance.
        if (scanned) others = std::move(*scanned);
        const auto picked = ton::pick_funded_candidate(others);
        if (!picked) {
            view = ton::make_wallet_view(*derived, scheme, 0, ton::LookupState::Inactive);
        } else {
            const ton::WalletCandidate& found = others[*picked];
            // The new choice is saved before the view is built, so the next balance call starts
            // from the funded wallet.
            auto choosing = save_wallet_choice(app, found.wallet.version, found.scheme);
            auto chose = co_await std::move(choosing);
            if (!chose) co_return chose.error();
            view = ton::make_wallet_view(found.wallet, found.scheme, found.balance, found.state);
            journal_info(app, "Деньги лежат на другом адресе этой же фразы, переключился на " +
                                  view.address + " (" +
                                  std::string(ton::wallet_version_label(view.version)) + ")");
        }
    }

    // USDT with a client of its own, from the record and the proxy as they are now.
    auto rereading = read_telegram_secrets(app);
    auto again = co_await std::move(rereading);
    if (!again) co_return again.error();
    // The second read brings the plain phrase into memory again, though only the API key is wanted
    // from it.
    if (again->mnemonic) ton::wipe(*again->mnemonic);
    auto looking_again = require_tg_proxy_url(app);
    auto proxy_again = co_await std::move(looking_again);
    if (!proxy_again) co_return proxy_again.error();
    auto usdt_client = ton::build_ton_client(again->api_key, *proxy_again, ton_options(app));
    if (!usdt_client) co_return usdt_client.error();
    // The address comes from the view, not from derived, because the scan may have moved to
    // another wallet.
    auto asking_usdt = ton::usdt_balance(runtime, std::move(*usdt_client), view.address);
    view.usdt = co_await std::move(asking_usdt);
    co_return view;
}

// The handlers capture app by reference, so it must outlive the table they are added to.
void register_wallet_commands(CommandTable& table, AppContext& app) {
    table.add(decl::telegram_wallet_save,
              [&app](CommandContext& ctx) -> Task<core::Result<ton::WalletView>> {
                  return telegram_wallet_save(app, ctx.text("mnemonic"));
              });
    table.add(decl::telegram_wallet_forget,
              [&app](CommandContext&) -> CommandTask { return telegram_wallet_forget(app); });
    table.add(decl::telegram_balance,
              [&app](CommandContext&) -> Task<core::Result<ton::WalletView>> {
                  return telegram_balance(app);
              });
}

}  // namespace zl::app
