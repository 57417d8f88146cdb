/*
 * Connects, forgets and opens the top-up supplier from the desktop program. Connecting proves the
 * login by fetching a balance before anything is stored, so a bad login cannot replace a good one.
 * Storing and forgetting go through the helpers shared by the suppliers, told apart by the entry
 * name and the journal area. The handlers read the supplier's address and CA file from the
 * suppliers' state on each call.
 */
#include "desktop/suppliers/topup.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <utility>

#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/suppliers/commands.hpp"
#include "desktop/suppliers/suppliers.hpp"
#include "suppliers/supplier_http.hpp"
#include "suppliers/topup.hpp"

namespace zl::app {

using core::ErrorKind;

// The ordered JSON type keeps the username first; the plain one would sort the keys and change the
// stored text.
std::string topup_secrets_text(std::string_view username, std::string_view password) {
    nlohmann::ordered_json secrets = nlohmann::ordered_json::object();
    secrets["username"] = username;
    secrets["password"] = password;
    return core::dump_json_compact(secrets);
}

// Takes its strings by value because the coroutine outlives the call that starts it.
Task<core::Result<double>> topup_connect(AppContext& app, std::string username,
                                         std::string password) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    // The password is taken as typed: one of spaces is a password too.
    if (core::trim(username).empty() || password.empty()) {
        co_return core::make_app_error(ErrorKind::Invalid, "Укажите логин и пароль поставщика");
    }
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");
    const auto state = suppliers_state(app);
    auto http = suppliers::build_supplier_http_client(state->endpoints().ca_file);
    if (!http) co_return core::make_internal_error_from_string(http.error().message);

    // Named, not temporaries: g++ 12 destroys some temporaries of a co_await expression twice.
    auto client = suppliers::make_topup_client(state->endpoints().topup, username,
                                               std::move(password), std::move(*http));
    // Built from the client's fields, so what is stored is exactly what is sent to the supplier,
    // with the username already trimmed. It must come before the next step, which moves the client
    // away.
    std::string secrets = topup_secrets_text(client.username, client.password);
    auto balance = co_await suppliers::fetch_topup_balance(*app.runtime(), std::move(client));
    // A refused login leaves the one stored before untouched.
    if (!balance) co_return core::make_app_error(ErrorKind::Rejected, balance.error().message);

    auto kept = co_await store_supplier_secrets(app, topup_secrets_entry, JournalArea::Topup,
                                                std::move(secrets));
    if (!kept) co_return kept.error();
    co_return *balance;
}

// Not a coroutine itself: it hands back the shared helper's task.
Task<CommandResult> topup_forget(AppContext& app) {
    return forget_supplier_secrets(app, topup_secrets_entry, JournalArea::Topup, "topup.status");
}

core::Result<void> topup_open(AppContext& app) {
    return open_supplier_page(app, suppliers_state(app)->endpoints().topup);
}

// The handlers keep a reference to the app, so it must outlive the table.
void register_topup_commands(CommandTable& table, AppContext& app) {
    table.add(decl::topup_connect, [&app](CommandContext& ctx) -> Task<core::Result<double>> {
        return topup_connect(app, ctx.text("username"), ctx.text("password"));
    });
    table.add(decl::topup_forget,
              [&app](CommandContext&) -> CommandTask { return topup_forget(app); });
    table.add(decl::topup_open,
              [&app](CommandContext&) -> core::Result<void> { return topup_open(app); });
}

}  // namespace zl::app
