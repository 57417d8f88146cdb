/*
 * Saves and deletes the rental supplier's API key for the account owner. A new key is tried at the
 * supplier before it replaces the stored one, and each step returns its error at once, so how far
 * a call got decides what is left on this computer and on the server. Forgetting goes through the
 * same write and upload with nothing in place of the key. Key checks share one HTTP client held in
 * the app's states.
 */
#include "desktop/rent/rent.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/key_upload.hpp"
#include "desktop/cloud/secret_upload.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/rent/commands.hpp"
#include "desktop/session/auth.hpp"
#include "suppliers/rental.hpp"

namespace zl::app {

using core::ErrorKind;

// The JSON library escapes the key, so x"y is written as {"api_key":"x\"y"} and reads back
// unchanged.
std::string rent_secrets_text(std::string_view key) {
    nlohmann::ordered_json secrets = nlohmann::ordered_json::object();
    secrets["api_key"] = key;
    return secrets.dump();
}

RentState::RentState(std::string address, std::string ca_file)
    : address_(std::move(address)), ca_file_(std::move(ca_file)) {}

// The lock covers both the check and the build, so simultaneous first calls build one client. The
// caller gets a copy made under the lock, and a failed build leaves client_ empty.
core::Result<core::HttpClient> RentState::supplier_client() {
    std::lock_guard lock(mutex_);
    if (!client_) {
        auto built = suppliers::build_rental_http_client(ca_file_);
        if (!built) return core::make_internal_error_from_string(built.error().message);
        client_ = std::move(*built);
    }
    return *client_;
}

std::shared_ptr<RentState> rent_state(AppContext& app) {
    return app.states().get_or_manage<RentState>([] {
        const char* ca = std::getenv("ZUVELO_CA_FILE");
        // An unset variable gives a null pointer, from which a std::string must not be built,
        // hence the empty text.
        return std::make_shared<RentState>(suppliers::rental_url_from_env(), ca ? ca : "");
    });
}

Task<core::Result<suppliers::RentBalance>> rent_key_save(AppContext& app, std::string pasted) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    auto key = suppliers::check_rental_supplier_key(pasted);
    if (!key) co_return key.error();
    // The balance request below dereferences the runtime, so its absence has to end the call here.
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");
    auto state = rent_state(app);
    auto http = state->supplier_client();
    if (!http) co_return http.error();

    // Named, not temporaries: g++ 12 destroys some temporaries of a co_await expression twice.
    suppliers::DoradeClient client{suppliers::rental_api_base(state->address()), *key, *http};
    auto balance =
        co_await suppliers::fetch_rent_balance(*app.runtime(), app.clock(), std::move(client));
    // A refused key leaves the one stored before untouched.
    if (!balance) co_return suppliers::describe_dorade_error(balance.error());

    std::optional<std::string> text = rent_secrets_text(*key);
    auto stored = co_await write_secret_text(app, std::string(rent_secrets_entry), std::move(text));
    if (!stored) co_return stored.error();
    // A failed upload keeps the new key here only: the connect carries no key, so the
    // server lacks it until an upload goes through, and the journal says so meanwhile.
    auto uploaded = co_await upload_feature_key(app, rent_secrets_entry, JournalArea::Rent);
    if (!uploaded) co_return uploaded.error();
    co_return std::move(*balance);
}

Task<CommandResult> rent_key_forget(AppContext& app) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    // An empty optional in place of the text deletes the entry, and the upload then carries null
    // as the value.
    std::optional<std::string> none;
    auto removed =
        co_await write_secret_text(app, std::string(rent_secrets_entry), std::move(none));
    if (!removed) co_return removed.error();
    auto uploaded = co_await upload_feature_key(app, rent_secrets_entry, JournalArea::Rent);
    if (!uploaded) co_return uploaded.error();
    // Asked for last, so that the status describes the server after the key is gone.
    std::string action = "rent.status";
    JsonValue args = JsonValue::object();
    co_return co_await cloud_command(app, std::move(action), std::move(args));
}

// The handlers keep a reference to `app`, which must outlive the table.
void register_rent_commands(CommandTable& table, AppContext& app) {
    table.add(decl::rent_key_save,
              [&app](CommandContext& ctx) -> Task<core::Result<suppliers::RentBalance>> {
                  return rent_key_save(app, ctx.text("key"));
              });
    table.add(decl::rent_key_forget,
              [&app](CommandContext&) -> CommandTask { return rent_key_forget(app); });
}

}  // namespace zl::app
