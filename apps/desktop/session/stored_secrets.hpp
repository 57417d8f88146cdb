#pragma once

// Credential entries that cannot be read: found once at start-up, kept aside whole and
// reported, so every later read finds them absent instead of failing or silently dropping
// them. The Telegram secrets keep their own rule (set aside at their next write).

#include <functional>
#include <string_view>
#include <vector>

namespace zl::core {
class SecretStore;
}

namespace zl::app {

class AppContext;

struct StoredSecretCheck {
    std::string_view entry;  // "trade-secrets"
    std::string_view what;   // what the seller lost, for the notice
    std::string_view again;  // what brings it back
    std::function<bool(std::string_view text)> readable;
};

// The entries checked at start-up, each with the reader that uses it.
const std::vector<StoredSecretCheck>& stored_secret_checks();

// For each checked entry whose bytes are not text or not readable by its reader: the bytes
// go to "<entry>.bad" as they are, the entry is deleted and the seller gets one notice. A
// failure to keep the copy leaves that entry as it is; a failure to read stops the check.
// Blocking.
void set_aside_unreadable_secrets(AppContext& app, core::SecretStore& store);

inline constexpr std::string_view bad_secret_title = "Сохранённые данные не прочитаны";

}  // namespace zl::app
