#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async_mutex.hpp"
#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

class AppContext;

// The four secrets the server needs to deliver Stars, Premium and gifts, kept together in
// one credential entry. Stored keys are snake_case ("api_key").
struct Secrets {
    std::optional<std::string> mnemonic;  // the cleaned wallet phrase
    std::optional<std::string> cookies;   // Fragment's sign-in cookies
    std::optional<std::string> api_key;   // the TON HTTP API key
    std::optional<std::string> agent;     // the user agent the cookies were taken with

    bool operator==(const Secrets&) const = default;
};

inline constexpr std::string_view telegram_secrets_entry = "telegram-secrets";
// Where a stored text that could not be read is kept before a write replaces it.
inline constexpr std::string_view telegram_secrets_bad_entry = "telegram-secrets.bad";

// The stored text: a JSON object, white space around it allowed, unknown keys skipped,
// null or missing = absent. None for anything else (not an object, a value that is neither
// string nor null, a repeated key, trailing text).
std::optional<Secrets> parse_telegram_secrets(std::string_view text);
// Compact, all four keys in order, null for an absent value.
std::string serialize_telegram_secrets(const Secrets& secrets);
// The entry exists only while one of these three is present; "agent" alone does not keep it.
bool telegram_secrets_kept(const Secrets& secrets);

// Held around every read-change-write of the record, so two commands changing different
// fields never drop each other's change. Made on first use; lives until exit.
class TelegramSecretsLock {
  public:
    static constexpr std::string_view state_name = "TelegramSecretsLock";
    core::AsyncMutex mutex;
};
core::AsyncMutex& telegram_secrets_lock(AppContext& app);

// The record from the entry ("storage" when the store fails); an unreadable text reads as
// an empty record and stays stored until the next write.
Task<core::Result<Secrets>> read_telegram_secrets(AppContext& app);
// Stores the record, or deletes the entry when mnemonic, cookies and api_key are all absent.
// A stored text that could not be read is first copied to telegram_secrets_bad_entry and the
// seller is told, so a wallet phrase is never silently destroyed. Callers hold the lock.
Task<core::Result<void>> write_telegram_secrets(AppContext& app, Secrets secrets);
// Under the lock: read, apply `change`, write. The record as written, or the first failure.
Task<core::Result<Secrets>> change_telegram_secrets(AppContext& app,
                                                    std::function<void(Secrets&)> change);

// Uploads the stored secrets (owner only), then asks the server for the Telegram status; the
// status, or the first failure.
Task<core::Result<JsonValue>> resync_telegram_secrets(AppContext& app);

}  // namespace zl::app
