/*
 * Sends desktop notifications as D-Bus calls on the session bus through GIO. notify asks
 * connection() for the bus, which is opened on the first call and kept until the notifier is
 * destroyed, and sends the message without waiting for a reply. The mutex guards that opening, so
 * calls from several threads share one connection.
 */
#include "platform/notifications.hpp"

#include <gio/gio.h>

#include <mutex>

namespace zl::platform {

namespace {

class DbusNotifier final : public Notifier {
  public:
    explicit DbusNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
    ~DbusNotifier() override {
        if (bus_ != nullptr) g_object_unref(bus_);
    }

    void notify(std::string_view title, std::string_view body) override {
        GDBusConnection* bus = connection();
        if (bus == nullptr) return;
        // A view need not end in a zero byte, which the "s" format relies on.
        const std::string summary(title);
        const std::string text(body);
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // g_variant_new uses up both builders, and the call takes over the floating parameters, so
        // nothing is freed here.
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "",
                                             summary.c_str(), text.c_str(), &actions, &hints, -1);
        // Nobody waits for the answer: a missing service only costs the message.
        g_dbus_connection_call(bus, "org.freedesktop.Notifications",
                               "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                               -1, nullptr, nullptr, nullptr);
    }

  private:
    GDBusConnection* connection() {
        std::lock_guard lock(mutex_);
        // One attempt is made per notifier: after a failure bus_ stays null and each later notify
        // returns without sending.
        if (bus_ == nullptr && !tried_) {
            tried_ = true;
            bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        }
        return bus_;
    }

    std::string app_name_;
    std::mutex mutex_;
    bool tried_ = false;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<Notifier> make_dbus_notifier(std::string app_name) {
    return std::make_unique<DbusNotifier>(std::move(app_name));
}

}  // namespace zl::platform
