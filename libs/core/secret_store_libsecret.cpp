#include <libsecret/secret.h>

#include <mutex>

#include "core/secret_store.hpp"

namespace zl::core {

namespace {

// Matched by attributes alone, not by schema name, so an entry is found by its
// service and entry name the way a credential target name is.
const SecretSchema credential_schema = {
    "app.zuvelolauncher.desktop.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

const std::string service_attribute(secret_service_name);

struct ErrorOwner {
    GError* error = nullptr;
    ~ErrorOwner() {
        if (error != nullptr) g_error_free(error);
    }
};

struct ValueOwner {
    SecretValue* value = nullptr;
    ~ValueOwner() {
        if (value != nullptr) secret_value_unref(value);
    }
};

// No store to talk to (no session bus, no Secret Service, a locked collection)
// reads as "couldn't access"; everything else is a failure of the store.
bool is_access_error(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_ACCESS_DENIED:
                return true;
            default:
                return false;
        }
    }
    if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_IS_LOCKED;
    // No session bus at all ("Cannot autolaunch D-Bus without X11 $DISPLAY").
    return error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
}

StoreError store_error(GError* error) {
    if (error == nullptr) return StoreError{"Platform secure storage failure: unknown error"};
    g_dbus_error_strip_remote_error(error);
    const std::string text = error->message != nullptr ? error->message : "unknown error";
    if (is_access_error(error))
        return StoreError{"Couldn't access platform secure storage: " + text};
    return StoreError{"Platform secure storage failure: " + text};
}

class LibsecretStore final : public SecretStore {
  public:
    Result<std::optional<std::string>, StoreError> read(std::string_view entry) override {
        const std::string name(entry);
        std::lock_guard lock(mutex_);
        ErrorOwner failure;
        ValueOwner found;
        found.value = secret_password_lookup_binary_sync(
            &credential_schema, nullptr, &failure.error, "service", service_attribute.c_str(),
            "entry", name.c_str(), static_cast<const char*>(nullptr));
        if (failure.error != nullptr) return store_error(failure.error);
        if (found.value == nullptr) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(found.value, &length);
        return std::optional<std::string>(std::string(bytes, length));
    }

    Result<void, StoreError> write(std::string_view entry, std::string_view text) override {
        const std::string name(entry);
        const std::string label = name + "." + service_attribute;
        std::lock_guard lock(mutex_);
        ValueOwner value;
        value.value = secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
        ErrorOwner failure;
        const gboolean stored = secret_password_store_binary_sync(
            &credential_schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.value, nullptr,
            &failure.error, "service", service_attribute.c_str(), "entry", name.c_str(),
            static_cast<const char*>(nullptr));
        if (!stored || failure.error != nullptr) return store_error(failure.error);
        return {};
    }

    Result<void, StoreError> remove(std::string_view entry) override {
        const std::string name(entry);
        std::lock_guard lock(mutex_);
        ErrorOwner failure;
        // FALSE without an error means there was nothing to delete.
        secret_password_clear_sync(&credential_schema, nullptr, &failure.error, "service",
                                   service_attribute.c_str(), "entry", name.c_str(),
                                   static_cast<const char*>(nullptr));
        if (failure.error != nullptr) return store_error(failure.error);
        return {};
    }

  private:
    // One call at a time: the synchronous calls share libsecret's service proxy.
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<SecretStore> make_libsecret_store() {
    return std::make_unique<LibsecretStore>();
}

}  // namespace zl::core
