/*
 * Connects, forgets and opens the goods supplier, and binds these operations to their declared
 * commands. Connecting runs from the owner check through a balance request at the supplier to the
 * store and then the upload; each step returns early on failure, so a key is stored only after the
 * supplier has answered for it. The endpoints come from the app's SuppliersState, while storing,
 * forgetting and opening are left to the helpers in suppliers.hpp.
 */
#include "desktop/suppliers/goods.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/suppliers/commands.hpp"
#include "desktop/suppliers/suppliers.hpp"
#include "suppliers/goods.hpp"
#include "suppliers/supplier_http.hpp"

namespace zl::app {

using core::ErrorKind;

// The JSON library does the escaping, so a key with a quote in it, such as fk_"1, still gives
// valid text: {"key":"fk_\"1"}.
std::string fox_secrets_text(std::string_view key) {
    nlohmann::ordered_json secrets = nlohmann::ordered_json::object();
    secrets["key"] = key;
    return core::dump_json_compact(secrets);
}

Task<core::Result<double>> fox_connect(AppContext& app, std::string key) {
    // Checked before the key, so a team member with a blank key gets the owner refusal and not the
    // request to paste one.
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    if (core::trim(key).empty()) {
        co_return core::make_app_error(ErrorKind::Invalid, "Вставьте ключ поставщика");
    }
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");
    const auto state = suppliers_state(app);
    auto http = suppliers::build_supplier_http_client(state->endpoints().ca_file);
    if (!http) co_return core::make_internal_error_from_string(http.error().message);

    // Named, not temporaries: g++ 12 destroys some temporaries of a co_await expression twice.
    auto client = suppliers::make_fox_client(state->endpoints().goods_api, key, std::move(*http));
    // Taken before the client is moved away, and from client.key, so the stored text holds the key
    // in the form the client uses: "  fk-e2e \n" is kept as fk-e2e.
    std::string secrets = fox_secrets_text(client.key);
    auto kopecks = co_await suppliers::fetch_fox_balance(*app.runtime(), std::move(client));
    // A refused key leaves the one stored before untouched.
    if (!kopecks) co_return core::make_app_error(ErrorKind::Rejected, kopecks.error().message);

    auto kept = co_await store_supplier_secrets(app, fox_secrets_entry, JournalArea::Fox,
                                                std::move(secrets));
    if (!kept) co_return kept.error();
    // Divided as a double to keep the kopecks: 12345 becomes 123.45.
    co_return static_cast<double>(*kopecks) / 100.0;
}

Task<CommandResult> fox_forget(AppContext& app) {
    return forget_supplier_secrets(app, fox_secrets_entry, JournalArea::Fox, "fox.status");
}

core::Result<void> fox_open(AppContext& app) {
    return open_supplier_page(app, suppliers_state(app)->endpoints().goods_bot);
}

void register_goods_commands(CommandTable& table, AppContext& app) {
    table.add(decl::fox_connect, [&app](CommandContext& ctx) -> Task<core::Result<double>> {
        return fox_connect(app, ctx.text("key"));
    });
    table.add(decl::fox_forget, [&app](CommandContext&) -> CommandTask { return fox_forget(app); });
    table.add(decl::fox_open,
              [&app](CommandContext&) -> core::Result<void> { return fox_open(app); });
}

}  // namespace zl::app
