/*
 * Reads, changes and stores the Telegram secrets as one JSON record, and hands them to the server.
 * change_telegram_secrets holds the shared lock while it reads the record, applies the caller's
 * change and writes the result. Reading treats damaged text as an empty record, so
 * write_telegram_secrets looks at the raw entry again and sets such text aside before replacing
 * it. resync_telegram_secrets is a separate step that takes no lock here.
 */
#include "desktop/telegram/secrets.hpp"

#include <boost/asio/awaitable.hpp>
#include <tuple>
#include <utility>

#include "core/json_object_record.hpp"
#include "core/text.hpp"
#include "desktop/cloud/secret_bytes.hpp"
#include "desktop/cloud/secret_upload.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"

namespace zl::core {

template <>
struct JsonRecord<app::Secrets> {
    using T = app::Secrets;
    static constexpr std::string_view expecting = "struct Secrets";
    static constexpr auto fields = std::tuple{
        field("mnemonic", &T::mnemonic),
        field("cookies", &T::cookies),
        field("api_key", &T::api_key),
        field("agent", &T::agent),
    };
    // The starting record has all four values absent, which is what a key missing from the JSON
    // leaves behind.
    static T defaults() { return T{}; }
};

// Only the object form is a stored record.
template <>
struct JsonCodec<app::Secrets> : JsonObjectRecordCodec<app::Secrets> {};

}  // namespace zl::core

namespace zl::app {

namespace {

constexpr std::string_view bad_secrets_title = "Данные Telegram не прочитаны";
constexpr std::string_view bad_secrets_body =
    "Сохранённые ключи Telegram не удалось прочитать. Прежняя запись сохранена в хранилище "
    "учётных данных как «telegram-secrets.bad», новая запись заменит её";

}  // namespace

std::optional<Secrets> parse_telegram_secrets(std::string_view text) {
    auto read = core::read_record_text<Secrets>(text);
    if (!read) return std::nullopt;
    return std::move(read).value();
}

std::string serialize_telegram_secrets(const Secrets& secrets) {
    return core::write_record_compact(secrets);
}

bool telegram_secrets_kept(const Secrets& secrets) {
    return secrets.mnemonic || secrets.cookies || secrets.api_key;
}

core::AsyncMutex& telegram_secrets_lock(AppContext& app) {
    auto held = app.states().get_or_manage<TelegramSecretsLock>(
        [] { return std::make_shared<TelegramSecretsLock>(); });
    return held->mutex;  // the registry keeps it until exit
}

Task<core::Result<Secrets>> read_telegram_secrets(AppContext& app) {
    // Bytes that are not text read as unreadable text does: an empty record.
    auto text = co_await read_secret_text(app, std::string(telegram_secrets_entry));
    if (!text) co_return text.error();
    // Two layers are unwrapped: the outer result fails when the store does, while an empty inner
    // optional means there is no entry, which is no error.
    if (!*text) co_return Secrets{};
    co_return parse_telegram_secrets(**text).value_or(Secrets{});
}

Task<core::Result<void>> write_telegram_secrets(AppContext& app, Secrets secrets) {
    // Read as bytes, not through read_telegram_secrets, whose empty record would hide the
    // difference between a damaged entry and a missing one.
    auto current = co_await read_secret_bytes(app, std::string(telegram_secrets_entry));
    if (!current) co_return current.error();
    if (*current && (!core::is_valid_utf8(**current) || !parse_telegram_secrets(**current))) {
        // Nothing replaces a text that could not be kept aside first; it is kept byte for
        // byte, text or not.
        auto kept = co_await write_secret_bytes(app, std::string(telegram_secrets_bad_entry),
                                                std::move(**current));
        // Stopping here leaves the damaged entry in place, still the only copy.
        if (!kept) co_return kept.error();
        push_notice(app, NoticeKind::Problem, std::string(bad_secrets_title),
                    std::string(bad_secrets_body));
    }
    std::optional<std::string> text;
    // Without text the entry is deleted. Clearing api_key in a record that holds only api_key and
    // agent therefore drops the agent as well.
    if (telegram_secrets_kept(secrets)) text = serialize_telegram_secrets(secrets);
    co_return co_await write_secret_text(app, std::string(telegram_secrets_entry), std::move(text));
}

Task<core::Result<Secrets>> change_telegram_secrets(AppContext& app,
                                                    std::function<void(Secrets&)> change) {
    // The guard lives until the coroutine ends, across both awaits. write_telegram_secrets does
    // not lock by itself.
    auto guard = co_await telegram_secrets_lock(app).lock();
    auto secrets = co_await read_telegram_secrets(app);
    if (!secrets) co_return secrets.error();
    // After damaged text the change starts from an empty record, so the new entry holds only what
    // the change sets.
    change(*secrets);
    auto written = co_await write_telegram_secrets(app, *secrets);
    if (!written) co_return written.error();
    co_return std::move(secrets).value();
}

Task<core::Result<JsonValue>> resync_telegram_secrets(AppContext& app) {
    // The upload goes first, so the status is asked for only after the stored secrets were handed
    // over.
    auto uploaded = co_await upload_feature_secrets(app, telegram_secrets_entry);
    if (!uploaded) co_return uploaded.error();
    std::string action = "telegram.status";
    JsonValue args = JsonValue::object();
    co_return co_await cloud_command(app, std::move(action), std::move(args));
}

}  // namespace zl::app
