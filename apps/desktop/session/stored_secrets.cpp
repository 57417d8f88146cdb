/*
 * Tests a fixed table of credential entries, each with the reader that later uses it, and moves
 * the ones that fail to a ".bad" name. Entry names, notice wording and readers come from the
 * table, so covering another entry means adding a row. Each copy is written before its entry is
 * cleared, so the bytes exist under at least one name throughout.
 */
#include "desktop/session/stored_secrets.hpp"

#include <string>

#include "core/json_value.hpp"
#include "core/secret_bytes.hpp"
#include "core/secret_store.hpp"
#include "core/text.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/session/auth.hpp"
#include "egress/service.hpp"
#include "egress/tg_proxy.hpp"

namespace zl::app {

namespace {

// The features' entries are JSON objects the server reads.
bool json_object(std::string_view text) {
    // Only a top-level object passes: `{}` is accepted, while `[1]`, a bare string and text that
    // is not JSON are unreadable.
    auto parsed = core::parse_json_strict(text);
    return parsed.ok() && parsed.value().is_object();
}

}  // namespace

const std::vector<StoredSecretCheck>& stored_secret_checks() {
    // Built on the first call and shared after it. Rows hold string views, so their text must
    // outlive the table, as literals do.
    static const std::vector<StoredSecretCheck> checks = {
        {"trade-secrets", "аккаунт Steam для обмена", "подключите его заново", json_object},
        {"fox-secrets", "ключ поставщика товаров", "подключите его заново", json_object},
        {"topup-secrets", "вход поставщика пополнений", "подключите его заново", json_object},
        {"rent-secrets", "ключ DORade", "подключите его заново", json_object},
        {"smm-secrets", "ключ Twiboost", "подключите его заново", json_object},
        {egress::tg_proxy_entry, "прокси для Telegram", "укажите его заново",
         [](std::string_view text) { return egress::read_tg_proxy_text(text).has_value(); }},
        {egress::current_proxy_entry, "прокси лаунчера", "укажите его заново",
         [](std::string_view text) { return egress::read_stored_proxy(text).has_value(); }},
        {session_entry, "вход в аккаунт", "войдите заново",
         [](std::string_view text) { return parse_stored_session(text).has_value(); }},
    };
    return checks;
}

void set_aside_unreadable_secrets(AppContext& app, core::SecretStore& store) {
    for (const StoredSecretCheck& check : stored_secret_checks()) {
        auto bytes = core::read_secret_bytes(store, check.entry);
        // A store that cannot be read now answers no better for the next entry.
        if (!bytes.ok()) return;
        // An absent entry is normal, not damaged.
        if (!bytes.value()) continue;
        const std::string& stored = *bytes.value();
        // UTF-8 is tested first, so a reader is handed text only.
        if (core::is_valid_utf8(stored) && check.readable(stored)) continue;
        const std::string aside = std::string(check.entry) + ".bad";
        // Nothing is deleted that could not be kept first.
        if (!core::write_secret_bytes(store, aside, stored).ok()) continue;
        // If clearing fails, entry and copy both stay and no notice is pushed; the next run tries
        // again.
        if (!core::write_secret_entry(store, check.entry, std::nullopt).ok()) continue;
        push_notice(app, NoticeKind::Problem, std::string(bad_secret_title),
                    "Не удалось прочитать " + std::string(check.what) +
                        " из хранилища учётных данных. Прежняя запись сохранена там как «" + aside +
                        "», " + std::string(check.again));
    }
}

}  // namespace zl::app
