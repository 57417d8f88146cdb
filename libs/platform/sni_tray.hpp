#pragma once

// Internal to the GTK desktop: the StatusNotifierItem tray.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/desktop.hpp"

namespace zl::platform::detail {

// Exports the item on `bus` and registers it with the StatusNotifierWatcher whenever one
// is on the bus. Callbacks arrive on the calling thread's main context.
core::Result<std::unique_ptr<Tray>, std::string> make_sni_tray(GDBusConnection* bus,
                                                               TrayOptions options);

}  // namespace zl::platform::detail
