/*
 * Turns a path into an absolute file URI and asks the desktop's file manager over the session bus
 * to show it, the first step that fails ending the call with its error text.
 */
#include "platform/file_manager.hpp"

#include <gio/gio.h>

#include <memory>
#include <system_error>

namespace zl::platform {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Takes over the error and frees it, so the message is copied out first; the fallback covers a
// call that failed without setting an error.
std::string take_error(GError* error, std::string_view fallback) {
    std::string text = error != nullptr ? error->message : std::string(fallback);
    g_clear_error(&error);
    return text;
}

}  // namespace

core::Result<void, std::string> show_in_file_manager(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) return ec.message();

    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (uri == nullptr) return take_error(error, "the path cannot be named as a URI");
    const std::unique_ptr<gchar, decltype(&g_free)> owned_uri(uri, g_free);

    std::unique_ptr<GDBusConnection, ObjectUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) return take_error(error, "no session bus");

    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    // The call consumes the floating argument tuple, and building that tuple has already emptied
    // the builder, so only the answer is left to release.
    GVariant* answer = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(file_manager_limit.count()), nullptr, &error);
    if (answer == nullptr) return take_error(error, "the file manager did not answer");
    g_variant_unref(answer);
    return {};
}

}  // namespace zl::platform
