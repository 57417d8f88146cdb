/*
 * Carries the steps that supplier commands share: finding the endpoints, changing a credential
 * entry and opening a supplier's page. Storing and forgetting take the same path,
 * write_secret_text and then upload_feature_key for the same entry, and differ in whether a text
 * or an empty optional is written. Each step runs only after the one before has succeeded, so a
 * change the local store refused is not announced to the server.
 */
#include "desktop/suppliers/suppliers.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdlib>
#include <optional>
#include <utility>

#include "desktop/cloud/key_upload.hpp"
#include "desktop/cloud/secret_upload.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/links/links.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/suppliers/goods.hpp"
#include "desktop/suppliers/topup.hpp"
#include "suppliers/goods.hpp"
#include "suppliers/topup.hpp"

namespace zl::app {

std::shared_ptr<SuppliersState> suppliers_state(AppContext& app) {
    // The factory is used only when the app holds no such state yet, so endpoints put there
    // earlier win over the environment.
    return app.states().get_or_manage<SuppliersState>([] {
        const char* ca = std::getenv("ZUVELO_CA_FILE");
        // getenv gives null for an unset variable, and a std::string must not be built from null,
        // hence the empty text.
        return std::make_shared<SuppliersState>(
            SupplierEndpoints{suppliers::topup_url_from_env(), suppliers::goods_url_from_env(),
                              std::string(suppliers::goods_bot_link), ca ? ca : ""});
    });
}

Task<core::Result<void>> store_supplier_secrets(AppContext& app, std::string_view entry,
                                                JournalArea area, std::string text) {
    std::optional<std::string> stored_text = std::move(text);
    auto stored = co_await write_secret_text(app, std::string(entry), std::move(stored_text));
    if (!stored) co_return stored.error();
    co_return co_await upload_feature_key(app, entry, area);
}

Task<CommandResult> forget_supplier_secrets(AppContext& app, std::string_view entry,
                                            JournalArea area, std::string status_action) {
    auto owner = co_await require_account_owner(app);
    if (!owner) co_return owner.error();
    // The empty optional asks for deletion. Forgetting an entry that is already absent goes on to
    // the upload and the status as usual.
    std::optional<std::string> none;
    auto removed = co_await write_secret_text(app, std::string(entry), std::move(none));
    if (!removed) co_return removed.error();
    auto uploaded = co_await upload_feature_key(app, entry, area);
    if (!uploaded) co_return uploaded.error();
    JsonValue args = JsonValue::object();
    co_return co_await cloud_command(app, std::move(status_action), std::move(args));
}

core::Result<void> open_supplier_page(AppContext& app, std::string_view url) {
    // An opener set in the app's seams takes the place of the default one, which lets tests record
    // the link without starting a browser.
    const auto& open = app.seams().open_link;
    return open ? open_external(url, open) : open_external(url);
}

void register_suppliers_commands(CommandTable& table, AppContext& app) {
    register_topup_commands(table, app);
    register_goods_commands(table, app);
}

}  // namespace zl::app
