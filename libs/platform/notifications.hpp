#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zl::platform {

// Desktop notifications. Callable from any thread; a notification that cannot be shown
// (no notification service, no session bus) is dropped.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(std::string_view title, std::string_view body) = 0;
};

// org.freedesktop.Notifications on the session bus, as `app_name`.
std::unique_ptr<Notifier> make_dbus_notifier(std::string app_name);

}  // namespace zl::platform
