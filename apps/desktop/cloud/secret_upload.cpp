/*
 * Reads and writes the features' credential entries on the blocking pool and sends copies of them
 * to the server. upload_feature_key is the outer step after a key change: it calls
 * upload_feature_secrets, which finds the server path in secret_uploads and passes it to
 * upload_secret_entry for the owner check, the read and the POST. A failed upload is returned to
 * the caller and also noted in the journal when Automation is present. The local entry is not
 * touched by an upload, whatever its outcome.
 */
#include "desktop/cloud/secret_upload.hpp"

#include <utility>

#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "core/secret_bytes.hpp"
#include "core/secret_store.hpp"
#include "core/text.hpp"
#include "desktop/cloud/key_upload.hpp"
#include "desktop/cloud/secret_bytes.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/journal.hpp"

namespace zl::app {

namespace {

using core::ErrorKind;

// Ends in a colon and a space because the upload's error message is appended to it.
constexpr std::string_view key_upload_failed_text =
    "Ключ изменён только на этом компьютере, сервер его не получил: ";

}  // namespace

// The key is present even without an entry: {"value": null} tells the server that there is none,
// while an empty text goes as "".
JsonValue secret_upload_body(const std::optional<std::string>& text) {
    JsonValue body = JsonValue::object();
    body["value"] = core::json_or_null(text);
    return body;
}

Task<core::Result<std::optional<std::string>>> read_secret_bytes(AppContext& app,
                                                                 std::string entry) {
    auto state = cloud_state_of(app);
    auto store = state ? state->secret_store() : nullptr;
    // Without a store or a runtime the read answers "no entry" and not an error, unlike the two
    // writes below.
    if (!store || !app.runtime()) co_return std::optional<std::string>{};
    // Store and entry are captured by value, as the work runs on another thread.
    auto work = [store, entry] { return core::read_secret_bytes(*store, entry); };
    co_return co_await core::run_blocking(*app.runtime(), std::move(work));
}

// Bytes that are not text read as no entry: nothing could use them.
Task<core::Result<std::optional<std::string>>> read_secret_text(AppContext& app,
                                                                std::string entry) {
    auto bytes = co_await read_secret_bytes(app, std::move(entry));
    if (!bytes) co_return bytes.error();
    // The outer dereference opens the result, the inner one the optional, so a missing entry skips
    // the UTF-8 check. JSON strings have to be valid UTF-8, which raw bytes need not be.
    if (*bytes && !core::is_valid_utf8(**bytes)) co_return std::optional<std::string>{};
    co_return std::move(bytes).value();
}

Task<core::Result<void>> write_secret_bytes(AppContext& app, std::string entry, std::string bytes) {
    auto state = cloud_state_of(app);
    auto store = state ? state->secret_store() : nullptr;
    // A write that cannot happen must be an error, or the caller would take the bytes for stored.
    if (!store || !app.runtime()) {
        co_return core::make_internal_error_from_str("Хранилище учётных данных недоступно");
    }
    auto work = [store, entry, bytes = std::move(bytes)] {
        return core::write_secret_bytes(*store, entry, bytes);
    };
    co_return co_await core::run_blocking(*app.runtime(), std::move(work));
}

Task<core::Result<void>> write_secret_text(AppContext& app, std::string entry,
                                           std::optional<std::string> text) {
    auto state = cloud_state_of(app);
    auto store = state ? state->secret_store() : nullptr;
    if (!store || !app.runtime()) {
        co_return core::make_internal_error_from_str("Хранилище учётных данных недоступно");
    }
    // The optional goes to the store as it is, so an absent text and an empty one remain different
    // requests.
    auto work = [store, entry, text = std::move(text)] {
        return core::write_secret_entry(*store, entry, text);
    };
    co_return co_await core::run_blocking(*app.runtime(), std::move(work));
}

Task<core::Result<void>> upload_secret_entry(AppContext& app, std::string entry, std::string path) {
    // The owner check comes first: for anyone else the entry is not even read.
    auto owner = co_await require_cloud_owner(app);
    if (!owner) co_return owner.error();
    auto text = co_await read_secret_text(app, std::move(entry));
    if (!text) co_return text.error();
    // The text is read at upload time and not passed in, so the server gets what the store holds
    // now. After a removal that is null.
    auto sent = co_await server_request(app, core::HttpMethod::Post, std::move(path),
                                        secret_upload_body(*text));
    if (!sent) co_return sent.error();
    co_return core::Result<void>{};
}

Task<core::Result<void>> upload_feature_secrets(AppContext& app, std::string_view entry) {
    // Matches the whole name. The strings handed on come from the static table and not from the
    // caller's view.
    for (const auto& upload : secret_uploads) {
        if (upload.entry == entry) {
            co_return co_await upload_secret_entry(app, std::string(upload.entry),
                                                   std::string(upload.path));
        }
    }
    co_return core::make_app_error(ErrorKind::Internal, "Unknown credential entry");
}

// entry is a view that is read again after the upload has been awaited, so the caller's string has
// to live until this task is done.
Task<core::Result<void>> upload_feature_key(AppContext& app, std::string_view entry,
                                            JournalArea area) {
    auto uploaded = co_await upload_feature_secrets(app, entry);
    const auto journal = app.states().get<Automation>();
    // Without the Automation state there is nowhere to note the failure, but the caller still gets
    // the upload's result.
    if (!journal) co_return uploaded;
    // One topic per entry, such as "key-upload:smm-secrets", so success for one key does not clear
    // the failure noted for another.
    const std::string topic = "key-upload:" + std::string(entry);
    if (uploaded) {
        journal->clear_failure(topic);
        co_return uploaded;
    }
    const std::string text = std::string(key_upload_failed_text) + uploaded.error().message;
    // note_failure decides whether this text is new for the topic, which keeps repeated attempts
    // with the same error from filling the journal.
    if (journal->note_failure(topic, text)) {
        record_journal_entry(app, area, JournalLevel::Warn, text);
    }
    co_return uploaded;
}

}  // namespace zl::app
