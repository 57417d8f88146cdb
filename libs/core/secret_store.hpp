#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::core {

// The service every credential entry of the program is filed under.
inline constexpr std::string_view secret_service_name = "Zuvelo Launcher";

// A failure of the credential store, in the store's own words.
struct StoreError {
    std::string text;
    bool operator==(const StoreError&) const = default;
};

// The system's credential store, one named text secret per entry. Calls block (a
// D-Bus round trip): run them on the runtime's blocking pool.
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The entry's text; none when there is no such entry.
    virtual Result<std::optional<std::string>, StoreError> read(std::string_view entry) = 0;
    // Creates or replaces the entry.
    virtual Result<void, StoreError> write(std::string_view entry, std::string_view text) = 0;
    // Deletes the entry; a missing entry is success.
    virtual Result<void, StoreError> remove(std::string_view entry) = 0;
};

// The Secret Service (gnome-keyring, KWallet, KeePassXC) through libsecret: items in
// the default collection with the attributes service = "Zuvelo Launcher" and
// entry = the entry name, labelled "<entry>.Zuvelo Launcher".
std::unique_ptr<SecretStore> make_libsecret_store();

// A store in memory for tests, with failures on demand.
class MemorySecretStore final : public SecretStore {
  public:
    enum class Operation { Read, Write, Remove };

    Result<std::optional<std::string>, StoreError> read(std::string_view entry) override;
    Result<void, StoreError> write(std::string_view entry, std::string_view text) override;
    Result<void, StoreError> remove(std::string_view entry) override;

    // Every later call of `operation` fails with `text` until clear_failures().
    void fail(Operation operation, std::string text);
    void clear_failures();
    // What the store holds, bypassing failures.
    std::optional<std::string> peek(std::string_view entry) const;
    // Calls that reached the store (failed ones included).
    std::size_t calls() const;

  private:
    std::optional<StoreError> failure_for(Operation operation);

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> entries_;
    std::map<Operation, std::string> failures_;
    std::size_t calls_ = 0;
};

// An entry of the program's credential store, as the store files it.
struct CredentialEntry {
    std::string name;    // "tg-proxy"
    std::string user;    // the entry name
    std::string target;  // "tg-proxy.Zuvelo Launcher"
};

// Checks the entry's names against the store's limits; the store's text on failure.
Result<CredentialEntry, StoreError> open_credential_entry(std::string_view name);

// The entry's text, or none when it does not exist. Store failures become "storage"
// errors carrying the store's text.
Result<std::optional<std::string>> read_secret_entry(SecretStore& store, std::string_view name);

// Stores the text (an empty text is stored, not deleted); without a text, deletes the
// entry (a missing entry counts as deleted). Limits are checked before the store is
// touched; failures become "storage" errors carrying the store's text.
Result<void> write_secret_entry(SecretStore& store, std::string_view name,
                                const std::optional<std::string>& text);

}  // namespace zl::core
