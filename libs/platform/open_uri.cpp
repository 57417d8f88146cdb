/*
 * Passes a URL to GIO's default handler and turns a failure into the GError text, or a fixed
 * message without one.
 */
#include "platform/open_uri.hpp"

#include <gio/gio.h>

namespace zl::platform {

core::Result<void, std::string> open_uri(std::string_view url) {
    const std::string owned(url);
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(owned.c_str(), nullptr, &error)) return {};
    std::string message = error != nullptr ? error->message : "the link could not be opened";
    g_clear_error(&error);
    return message;
}

}  // namespace zl::platform
