/*
 * Shows a tray icon by exporting a StatusNotifierItem object on D-Bus. make_sni_tray builds an
 * SniTray and runs start, which exports the object, asks for a bus name and looks out for the
 * watcher service; the rest happens in GLib callbacks. Once the name is owned and the watcher is
 * there, the item registers itself. Hosts then read it through on_property and send clicks through
 * on_method, which reach the program as on_event. The callbacks run in the main context that was
 * the thread default when start was called, so that context's loop must be running.
 */
#include "platform/sni_tray.hpp"

#include <unistd.h>

#include <atomic>
#include <string>

namespace zl::platform::detail {

namespace {

// Must stay equal to the interface name in item_xml: the object is exported from the XML, while
// set_tooltip sends its signal under this name.
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";

// GDBus exports what is declared here, so a property's type must agree with what on_property
// returns for it, and a click method's arguments with what on_method reads. The properties are
// read-only, which is why the vtable in start has no setter.
constexpr const char* item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Shared by the trays of this process to keep their bus names apart: in process 4242 the first is
// org.kde.StatusNotifierItem-4242-1.
std::atomic<int> item_counter{0};

class SniTray final : public Tray {
  public:
    // Takes its own reference to the connection, which the destructor gives back. Nothing is sent
    // on the bus before start, which can report an error.
    SniTray(GDBusConnection* bus, TrayOptions options)
        : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), options_(std::move(options)) {
        bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                    std::to_string(++item_counter);
    }

    ~SniTray() override {
        // An id is 0 until start sets it, so a tray whose start failed halfway undoes just the
        // steps it took. bus_ is released last because the calls above it still use it.
        if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
        if (host_added_id_ != 0) g_dbus_connection_signal_unsubscribe(bus_, host_added_id_);
        if (host_removed_id_ != 0) g_dbus_connection_signal_unsubscribe(bus_, host_removed_id_);
        if (own_id_ != 0) g_bus_unown_name(own_id_);
        if (registration_id_ != 0) g_dbus_connection_unregister_object(bus_, registration_id_);
        if (node_ != nullptr) g_dbus_node_info_unref(node_);
        g_object_unref(bus_);
    }

    bool start(std::string& error_text) {
        GError* error = nullptr;
        node_ = g_dbus_node_info_new_for_xml(item_xml, &error);
        if (node_ == nullptr) return fail(error, error_text);
        static const GDBusInterfaceVTable vtable = {
            &SniTray::on_method, &SniTray::on_property, nullptr, {}};
        // The object is exported before the name is requested and the item registered, so a host
        // that learns of the item can read it at once. Parsing the XML and this step are the two
        // that can make start fail; the name and the watcher are reported later, in callbacks.
        registration_id_ = g_dbus_connection_register_object(bus_, item_path, node_->interfaces[0],
                                                             &vtable, this, nullptr, &error);
        if (registration_id_ == 0) return fail(error, error_text);
        own_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                               &SniTray::on_name_acquired, nullptr, this, nullptr);
        // This also reports a watcher that is already running, so start needs no separate query
        // for one.
        watch_id_ = g_bus_watch_name_on_connection(
            bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, &SniTray::on_watcher_appeared,
            &SniTray::on_watcher_vanished, this, nullptr);
        host_added_id_ = g_dbus_connection_signal_subscribe(
            bus_, watcher_name, watcher_interface, "StatusNotifierHostRegistered", watcher_path,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SniTray::on_host_signal, this, nullptr);
        host_removed_id_ = g_dbus_connection_signal_subscribe(
            bus_, watcher_name, watcher_interface, "StatusNotifierHostUnregistered", watcher_path,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SniTray::on_host_signal, this, nullptr);
        return true;
    }

    const std::string& id() const override { return options_.id; }

    void set_tooltip(std::string_view text) override {
        if (options_.tooltip == text) return;
        // Stored before the signal goes out, because the signal carries no text: a host reads
        // ToolTip again through on_property.
        options_.tooltip = std::string(text);
        g_dbus_connection_emit_signal(bus_, nullptr, item_path, item_interface, "NewToolTip",
                                      nullptr, nullptr);
    }

    // Both flags are set in callbacks, so this is still false right after start and turns true
    // once the watcher has reported a host.
    bool host_present() const override { return watcher_present_ && host_registered_; }

  private:
    static bool fail(GError* error, std::string& error_text) {
        // The message is copied before g_clear_error frees it.
        error_text = error != nullptr ? error->message : "tray setup failed";
        g_clear_error(&error);
        return false;
    }

    GVariant* pixmaps() const {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        const IconImage& icon = options_.icon;
        const auto pixels = static_cast<std::size_t>(icon.width) * icon.height;
        // A size that does not fit the data leaves the list empty, which is still a valid value. A
        // 2 by 1 icon needs exactly 8 bytes.
        if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == pixels * 4) {
            // ARGB32 in network byte order.
            std::string argb(pixels * 4, '\0');
            for (std::size_t i = 0; i < pixels; ++i) {
                // Alpha moves from last place to first: the RGBA bytes 10, 20, 30, 255 become 255,
                // 10, 20, 30.
                argb[i * 4] = static_cast<char>(icon.rgba[i * 4 + 3]);
                argb[i * 4 + 1] = static_cast<char>(icon.rgba[i * 4]);
                argb[i * 4 + 2] = static_cast<char>(icon.rgba[i * 4 + 1]);
                argb[i * 4 + 3] = static_cast<char>(icon.rgba[i * 4 + 2]);
            }
            GVariant* bytes =
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            // The "@" takes the finished byte array as one value, and the builder takes over its
            // floating reference.
            g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, bytes);
        }
        return g_variant_builder_end(&list);
    }

    static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                                 const char* name, GError**, gpointer data) {
        auto* self = static_cast<SniTray*>(data);
        const std::string property(name);
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return g_variant_new_string(self->options_.id.c_str());
        if (property == "Title") return g_variant_new_string(self->options_.title.c_str());
        if (property == "Status") return g_variant_new_string("Active");
        if (property == "WindowId") return g_variant_new_int32(0);
        if (property == "IconPixmap") return self->pixmaps();
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") {
            // An empty array has no element to take a type from, so the element type is given.
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        }
        if (property == "ToolTip") {
            // The tooltip text goes in as the title; the icon name before it and the description
            // after it stay empty.
            return g_variant_new("(s@a(iiay)ss)", "", self->pixmaps(),
                                 self->options_.tooltip.c_str(), "");
        }
        if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        // An object path cannot be an empty string, so the property needs some valid path although
        // this object exports no menu.
        if (property == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
        // IconName, OverlayIconName, AttentionIconName and AttentionMovieName end up here, all of
        // type "s". A new property of another type needs its own branch above.
        return g_variant_new_string("");
    }

    static void on_method(GDBusConnection*, const char*, const char*, const char*,
                          const char* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<SniTray*>(data);
        const std::string name(method);
        std::optional<TrayClick> click;
        if (name == "Activate") click = TrayClick::Activate;
        if (name == "ContextMenu") click = TrayClick::ContextMenu;
        if (name == "SecondaryActivate") click = TrayClick::SecondaryActivate;
        // Answered before on_event runs, so the caller does not wait for the program's handler.
        // Scroll gets its answer here too.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Scroll stops here, before its "(is)" arguments could be read as "(ii)".
        if (!click || !self->options_.on_event) return;
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        self->options_.on_event(TrayEvent{*click, Point{double(x), double(y)}});
    }

    static void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<SniTray*>(data);
        self->name_acquired_ = true;
        self->register_with_watcher();
    }

    static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
        auto* self = static_cast<SniTray*>(data);
        self->watcher_present_ = true;
        // This callback runs again when the watcher restarts, and a fresh watcher does not know
        // the item, so it registers each time.
        self->register_with_watcher();
        self->read_host_registered();
    }

    static void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<SniTray*>(data);
        self->watcher_present_ = false;
        // The old answer came from the watcher that left; on_watcher_appeared asks the next one.
        self->host_registered_ = false;
    }

    static void on_host_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant*, gpointer data) {
        // One host leaving does not mean that none is left, so the watcher is asked again instead
        // of the flag being set from the signal.
        static_cast<SniTray*>(data)->read_host_registered();
    }

    void register_with_watcher() {
        // The name and the watcher can arrive in either order. Both callbacks call this, and the
        // first one stops here, so the item registers when the second has come.
        if (!name_acquired_ || !watcher_present_) return;
        g_dbus_connection_call(bus_, watcher_name, watcher_path, watcher_interface,
                               "RegisterStatusNotifierItem",
                               g_variant_new("(s)", bus_name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    void read_host_registered() {
        // The answer arrives later in on_host_read. With the type "(v)" a reply of another shape
        // counts as a failed call.
        g_dbus_connection_call(
            bus_, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", watcher_interface, "IsStatusNotifierHostRegistered"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &SniTray::on_host_read,
            this);
    }

    static void on_host_read(GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // A failed call leaves host_registered_ at its last known value.
        if (reply == nullptr) return;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // A variant can hold any type, and g_variant_get_boolean accepts only a boolean.
        if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            static_cast<SniTray*>(data)->host_registered_ = g_variant_get_boolean(value);
        }
        // Reading a "v" hands out a new reference, so the value is released as well as the reply.
        if (value != nullptr) g_variant_unref(value);
        g_variant_unref(reply);
    }

    GDBusConnection* bus_;
    TrayOptions options_;
    std::string bus_name_;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_id_ = 0;
    guint own_id_ = 0;
    guint watch_id_ = 0;
    guint host_added_id_ = 0;
    guint host_removed_id_ = 0;
    bool name_acquired_ = false;
    bool watcher_present_ = false;
    bool host_registered_ = false;
};

}  // namespace

core::Result<std::unique_ptr<Tray>, std::string> make_sni_tray(GDBusConnection* bus,
                                                               TrayOptions options) {
    // The tray sits on the heap at a fixed address, which matters because start gives GLib its
    // this pointer as callback data. If start fails, leaving this function destroys the tray and
    // undoes the finished steps.
    auto tray = std::make_unique<SniTray>(bus, std::move(options));
    std::string error;
    if (!tray->start(error)) return error;
    return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace zl::platform::detail
