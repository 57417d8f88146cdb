/*
 * Puts checks and error wrapping between callers and a SecretStore, and implements the in-memory
 * store. The free functions first validate the name through open_credential_entry, then make one
 * store call, turning a StoreError into the program's own error with wrap_credential_error. The
 * text pair also checks encoding, and on writing length, while the bytes pair passes contents
 * through unchecked. MemorySecretStore guards its entries, planned failures and call counter with
 * one mutex.
 */
#include "core/secret_store.hpp"

#include "core/secret_bytes.hpp"
#include "core/text.hpp"

namespace zl::core {

namespace {

constexpr std::size_t max_user_bytes = 513;
constexpr std::size_t max_target_bytes = 32767;
// Allows 1280 code units: 1280 ASCII letters come to exactly 2560 and pass, 1281 come to 2562 and
// are refused.
constexpr std::size_t max_secret_bytes = 2560;  // UTF-16 code units times two

StoreError too_long(std::string_view attribute, std::size_t limit) {
    return StoreError{"Attribute '" + std::string(attribute) +
                      "' is longer than platform limit of " + std::to_string(limit) + " chars"};
}

StoreError invalid(std::string_view attribute, std::string_view reason) {
    return StoreError{"Attribute " + std::string(attribute) +
                      " is invalid: " + std::string(reason)};
}

}  // namespace

// Builds the names and measures them without touching a store. The functions below pass only the
// name field on to the store; user and target serve the checks here.
Result<CredentialEntry, StoreError> open_credential_entry(std::string_view name) {
    CredentialEntry entry;
    entry.name = std::string(name);
    entry.user = std::string(name);
    entry.target = std::string(name) + "." + std::string(secret_service_name);
    if (entry.user.size() > max_user_bytes) return too_long("user", max_user_bytes);
    if (entry.target.empty()) return invalid("target", "cannot be empty");
    if (entry.target.size() > max_target_bytes) return too_long("target", max_target_bytes);
    return entry;
}

Result<std::optional<std::string>> read_secret_entry(SecretStore& store, std::string_view name) {
    auto entry = open_credential_entry(name);
    if (!entry.ok()) return wrap_credential_error(entry.error().text);
    auto stored = store.read(entry->name);
    if (!stored.ok()) return wrap_credential_error(stored.error().text);
    // Foreign bytes are reported as an error rather than as none, so a caller does not take an
    // existing entry for a missing one. read_secret_bytes can still fetch them.
    if (stored->has_value() && !is_valid_utf8(**stored)) {
        return wrap_credential_error("Data is not UTF-8 encoded");
    }
    return std::move(stored).value();
}

Result<void> write_secret_entry(SecretStore& store, std::string_view name,
                                const std::optional<std::string>& text) {
    auto entry = open_credential_entry(name);
    if (!entry.ok()) return wrap_credential_error(entry.error().text);
    // Only an absent text deletes. An empty string goes on through the checks and is written as an
    // empty entry.
    if (!text) {
        auto removed = store.remove(entry->name);
        if (!removed.ok()) return wrap_credential_error(removed.error().text);
        return {};
    }
    // Text that is not UTF-8 could be stored but never read back as text.
    if (!is_valid_utf8(*text)) {
        return wrap_credential_error(invalid("password", "not valid UTF-8").text);
    }
    // Measured as UTF-16, not as the UTF-8 bytes handed to the store, and only after the text is
    // known to be valid UTF-8.
    if (utf16_length(*text) * 2 > max_secret_bytes) {
        return wrap_credential_error(too_long("password encoded as UTF-16", max_secret_bytes).text);
    }
    auto written = store.write(entry->name, *text);
    if (!written.ok()) return wrap_credential_error(written.error().text);
    return {};
}

Result<std::optional<std::string>> read_secret_bytes(SecretStore& store, std::string_view name) {
    auto entry = open_credential_entry(name);
    if (!entry.ok()) return wrap_credential_error(entry.error().text);
    auto stored = store.read(entry->name);
    if (!stored.ok()) return wrap_credential_error(stored.error().text);
    return std::move(stored).value();
}

// Only the name is checked. The bytes face neither the UTF-8 test nor the length limit of
// write_secret_entry, so an entry fetched with read_secret_bytes is not refused here for its
// contents.
Result<void> write_secret_bytes(SecretStore& store, std::string_view name, std::string_view bytes) {
    auto entry = open_credential_entry(name);
    if (!entry.ok()) return wrap_credential_error(entry.error().text);
    auto written = store.write(entry->name, bytes);
    if (!written.ok()) return wrap_credential_error(written.error().text);
    return {};
}

Result<std::optional<std::string>, StoreError> MemorySecretStore::read(std::string_view entry) {
    std::lock_guard lock(mutex_);
    // Counted before the planned failure is looked up, so failed calls are included. Writes and
    // removals keep the same order.
    ++calls_;
    if (auto failure = failure_for(Operation::Read)) return *failure;
    const auto found = entries_.find(entry);
    if (found == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
}

Result<void, StoreError> MemorySecretStore::write(std::string_view entry, std::string_view text) {
    std::lock_guard lock(mutex_);
    ++calls_;
    // A planned failure returns before the map is changed, so the old entry survives a failed
    // write.
    if (auto failure = failure_for(Operation::Write)) return *failure;
    entries_.insert_or_assign(std::string(entry), std::string(text));
    return {};
}

Result<void, StoreError> MemorySecretStore::remove(std::string_view entry) {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (auto failure = failure_for(Operation::Remove)) return *failure;
    // Looked up first because erasing a std::map element directly by a string_view key needs
    // C++23. A missing entry falls through to success.
    if (const auto found = entries_.find(entry); found != entries_.end()) entries_.erase(found);
    return {};
}

void MemorySecretStore::fail(Operation operation, std::string text) {
    std::lock_guard lock(mutex_);
    // A second failure planned for the same operation replaces the first text; other operations
    // are unaffected.
    failures_.insert_or_assign(operation, std::move(text));
}

void MemorySecretStore::clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// Neither counts as a call nor consults the planned failures, so a test can inspect the contents
// without disturbing calls().
std::optional<std::string> MemorySecretStore::peek(std::string_view entry) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(entry);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

std::size_t MemorySecretStore::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Call with mutex_ already held: it reads failures_ without locking, and std::mutex must not be
// locked twice by one thread. The failure is copied and stays planned for later calls.
std::optional<StoreError> MemorySecretStore::failure_for(Operation operation) {
    const auto found = failures_.find(operation);
    if (found == failures_.end()) return std::nullopt;
    return StoreError{found->second};
}

}  // namespace zl::core
