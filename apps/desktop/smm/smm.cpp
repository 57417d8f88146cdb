/*
 * Proves, stores, uploads and forgets the panel's API key, and reads the panel's catalogue with
 * it. The key lives in the secret store, while one SmmState per app holds the panel's address and
 * the cached catalogue. Saving and forgetting both run in the order store, cache, upload, so a
 * store failure leaves the cache and the server as they were. Reading the catalogue tries the
 * cache first, then the stored key, then the panel.
 */
#include "desktop/smm/smm.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdlib>
#include <utility>

#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/key_upload.hpp"
#include "desktop/cloud/secret_upload.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/links/links.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/smm/commands.hpp"

namespace zl::app {

using core::ErrorKind;

// The JSON library does the quoting, so a quote or backslash in the key still gives valid text.
// The wrapper adds 13 characters: an 18-character key gives 31.
std::string smm_secrets_text(std::string_view key) {
    nlohmann::ordered_json secrets = nlohmann::ordered_json::object();
    secrets["apiKey"] = key;
    return secrets.dump();
}

std::optional<std::string> smm_secrets_key(std::string_view text) {
    auto parsed = core::parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto key = parsed->find("apiKey");
    // The string test has to come before get_ref, which throws when the value has another type,
    // such as null.
    if (key == parsed->end() || !key->is_string() || key->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return key->get<std::string>();
}

std::optional<std::vector<suppliers::PanelService>> PanelCatalogCache::fresh_copy(
    core::Clock::SteadyTime now) const {
    std::lock_guard lock(mutex_);
    // The limit itself is already stale: a list 1799 seconds old is returned, one of 1800 seconds
    // is not.
    if (!slot_ || now - slot_->fetched >= max_age) return std::nullopt;
    return slot_->list;
}

void PanelCatalogCache::store(core::Clock::SteadyTime fetched,
                              std::vector<suppliers::PanelService> list) {
    std::lock_guard lock(mutex_);
    slot_ = Slot{fetched, std::move(list)};
}

void PanelCatalogCache::clear() {
    std::lock_guard lock(mutex_);
    slot_.reset();
}

SmmState::SmmState(std::string api_address, std::string ca_file)
    : api_address_(std::move(api_address)), ca_file_(std::move(ca_file)) {}

std::shared_ptr<SmmState> smm_state(AppContext& app) {
    return app.states().get_or_manage<SmmState>([] {
        // getenv gives null for an unset variable, and a std::string must not be built from null,
        // so an empty text stands for "not set".
        const char* ca = std::getenv("ZUVELO_CA_FILE");
        return std::make_shared<SmmState>(suppliers::panel_api_url_from_env(), ca ? ca : "");
    });
}

void clear_panel_catalog(AppContext& app) {
    smm_state(app)->catalog().clear();
}

Task<core::Result<PanelCatalogue>> smm_services(AppContext& app, bool fresh) {
    auto state = smm_state(app);
    if (!fresh) {
        // A hit returns here, before the runtime and the secret store are needed, so a cached list
        // is answered without either.
        if (auto cached = state->catalog().fresh_copy(app.clock().steady_now())) {
            co_return std::move(*cached);
        }
    }
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");
    // Whatever keeps the key from being used, the seller is told where the catalogue opens.
    auto text = co_await read_secret_text(app, std::string(smm_secrets_entry));
    std::optional<std::string> key;
    // The outer test covers a failed read, the inner one an entry that does not exist; both leave
    // the key unset.
    if (text && *text) key = smm_secrets_key(**text);
    // The empty error just marks the missing key as a failure; its content is dropped, because the
    // branch below answers with its own message.
    auto client = key ? suppliers::build_panel_client(*key, state->api_address(), state->ca_file())
                      : core::Result<suppliers::PanelClient>(core::AppError{});
    if (!client) {
        co_return core::make_app_error_from_str(
            ErrorKind::Invalid,
            "Каталог Twiboost открывается на компьютере, где подключён API-ключ");
    }
    suppliers::PanelParams params{{"action", "services"}};
    auto answer =
        co_await suppliers::call_panel(*app.runtime(), std::move(*client), std::move(params));
    if (!answer) co_return suppliers::describe_twiboost_error(answer.error());

    // Items that map_panel_service cannot map are left out, and an answer that is not an array
    // gives an empty list, which is cached like a full one.
    std::vector<suppliers::PanelService> list;
    if (answer->is_array()) {
        for (const auto& item : *answer) {
            if (auto service = suppliers::map_panel_service(item))
                list.push_back(std::move(*service));
        }
    }
    // The cache gets a copy because the list is moved to the caller next. Its age counts from
    // after the answer, and a failed call has returned above, so it leaves the older list alone.
    state->catalog().store(app.clock().steady_now(), list);
    co_return std::move(list);
}

Task<core::Result<suppliers::PanelBalance>> smm_key_save(AppContext& app, std::string pasted) {
    // Ownership is settled before the key's form, so a team member gets the owner's refusal even
    // for a malformed key.
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    auto key = suppliers::check_panel_key(pasted);
    if (!key) co_return key.error();
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");
    auto state = smm_state(app);
    auto client = suppliers::build_panel_client(*key, state->api_address(), state->ca_file());
    if (!client) co_return client.error();

    suppliers::PanelParams params{{"action", "balance"}};
    auto answer =
        co_await suppliers::call_panel(*app.runtime(), std::move(*client), std::move(params));
    // A refused key leaves the one stored before untouched.
    if (!answer) co_return suppliers::describe_twiboost_error(answer.error());
    // Only an answer that names a balance shows that the panel knows the key: {}, [] or null
    // would store a key nobody checked.
    if (!answer->is_object() || !answer->contains("balance")) {
        co_return suppliers::describe_twiboost_error(
            {"непонятный ответ", suppliers::PanelErrorKind::NoAnswer});
    }
    // The member's presence was the proof, so an unreadable value is accepted as zero: "n/a" and
    // null both give 0.0.
    const double amount =
        suppliers::read_json_amount(suppliers::panel_member(*answer, "balance")).value_or(0.0);
    std::string currency = suppliers::read_json_text(suppliers::panel_member(*answer, "currency"));
    if (currency.empty()) currency = "RUB";

    std::optional<std::string> text = smm_secrets_text(*key);
    // The upload below is given the entry's name and not the key, so the new text must be in the
    // store by then.
    auto stored = co_await write_secret_text(app, std::string(smm_secrets_entry), std::move(text));
    if (!stored) co_return stored.error();
    state->catalog().clear();
    // A failed upload keeps the new key here only: the connect carries no key, so the
    // server lacks it until an upload goes through, and the journal says so meanwhile.
    auto uploaded = co_await upload_feature_key(app, smm_secrets_entry, JournalArea::Smm);
    if (!uploaded) co_return uploaded.error();
    co_return suppliers::PanelBalance{amount, std::move(currency)};
}

Task<CommandResult> smm_key_forget(AppContext& app) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    // An empty optional asks write_secret_text to remove the entry.
    std::optional<std::string> none;
    auto removed = co_await write_secret_text(app, std::string(smm_secrets_entry), std::move(none));
    // Stopping here keeps the cached catalogue together with the key that is still stored.
    if (!removed) co_return removed.error();
    clear_panel_catalog(app);
    auto uploaded = co_await upload_feature_key(app, smm_secrets_entry, JournalArea::Smm);
    if (!uploaded) co_return uploaded.error();
    std::string action = "smm.status";
    JsonValue args = JsonValue::object();
    co_return co_await cloud_command(app, std::move(action), std::move(args));
}

// The match is exact, so "API" in capitals leads to the home page.
std::string smm_page_url(std::string_view page) {
    return std::string(suppliers::panel_site_url) + (page == "api" ? "/developer" : "/");
}

core::Result<void> smm_open(AppContext& app, std::string_view page) {
    const std::string url = smm_page_url(page);
    const auto& open = app.seams().open_link;
    return open ? open_external(url, open) : open_external(url);
}

// The handlers hold the app by reference, so it must outlive the table.
void register_smm_commands(CommandTable& table, AppContext& app) {
    table.add(decl::smm_services,
              [&app](CommandContext& ctx) -> Task<core::Result<PanelCatalogue>> {
                  return smm_services(app, ctx.boolean("fresh"));
              });
    table.add(decl::smm_key_save,
              [&app](CommandContext& ctx) -> Task<core::Result<suppliers::PanelBalance>> {
                  return smm_key_save(app, ctx.text("key"));
              });
    table.add(decl::smm_key_forget,
              [&app](CommandContext&) -> CommandTask { return smm_key_forget(app); });
    table.add(decl::smm_open, [&app](CommandContext& ctx) -> core::Result<void> {
        return smm_open(app, ctx.text("page"));
    });
}

}  // namespace zl::app
