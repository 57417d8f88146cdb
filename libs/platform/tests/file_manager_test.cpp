// Showing a file goes to whoever owns org.freedesktop.FileManager1 on the session bus;
// here a fake file manager of the test's own takes the name (scripts/ctest-session runs
// the tests on a bus of their own).
#include "platform/file_manager.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/fakes/kit/peers.hpp"

namespace zl::platform {
namespace {

// GDBus checks the arguments of an incoming call against this description before passing it on,
// which is why on_call can unpack them without testing their type.
constexpr const char* interface_xml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startupId" direction="in"/>
    </method>
  </interface>
</node>)";

// Owns the file manager's name on its own connection and answers on its own thread.
class FakeFileManager {
  public:
    // Each early return leaves owner_ false, and the test asks owns_name() before it relies on the
    // fake. The order of the later steps matters: the object is exported before the name is
    // requested, so whoever finds the name also finds the object.
    FakeFileManager() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address == nullptr || *address == '\0') return;
        // A private connection instead of the process's shared one, so the fake is a separate peer
        // on the bus and can close its connection when done. The message bus flag makes GDBus
        // introduce itself to the bus, which must happen before a name can be requested.
        bus_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (bus_ == nullptr) return;
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &FakeFileManager::on_call, nullptr, nullptr, {}};
        // Calls are delivered on the context that is the thread's default while registering.
        g_main_context_push_thread_default(context_);
        object_ =
            g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_main_context_pop_thread_default(context_);
        g_dbus_node_info_unref(node);
        // The synchronous call needs no running loop, so it can be made before the thread starts.
        // If another program holds the name, the code is not 1 and owner_ stays false.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) {
            guint32 code = 0;
            g_variant_get(reply, "(u)", &code);
            owner_ = code == 1;  // the primary owner
            g_variant_unref(reply);
        }
        // Started last, when the members it uses are set. Calls that arrive earlier wait in
        // context_ until the loop runs.
        thread_ = std::thread([this] { g_main_loop_run(loop_); });
    }
    ~FakeFileManager() {
        // Without a connection no thread was started, and joining it would throw.
        if (bus_ == nullptr) return;
        g_main_loop_quit(loop_);
        // After the join no on_call can be running, so the object, the connection and the loop can
        // be released with nobody using them.
        thread_.join();
        g_dbus_connection_unregister_object(bus_, object_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    // The registered object holds a plain pointer to this instance, which a copy would not share.
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    bool owns_name() const { return owner_; }
    void refuse(bool on) {
        std::lock_guard lock(mutex_);
        refusing_ = on;
    }
    // Returns a copy made under the lock, so the test can compare it while the loop thread goes on
    // recording.
    std::vector<std::vector<std::string>> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    // Runs on the loop thread, while the test reads and sets the same members from its own; mutex_
    // guards what they share.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self_pointer) {
        auto* self = static_cast<FakeFileManager*>(self_pointer);
        std::vector<std::string> uris;
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        // "as" allocates an iterator that has to be freed below. "&s" only lends strings owned by
        // parameters, so each address is copied into uris.
        g_variant_get(parameters, "(as&s)", &iter, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_loop(iter, "&s", &uri)) uris.emplace_back(uri);
        g_variant_iter_free(iter);
        bool refusing = false;
        {
            std::lock_guard lock(self->mutex_);
            refusing = self->refusing_;
            // Recorded before the reply goes out and also when the call is refused. A caller that
            // has its answer can thus count on finding the call in calls().
            if (std::string(method) == "ShowItems") self->calls_.push_back(std::move(uris));
        }
        if (refusing) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.Failed", "no window to show it in");
        } else {
            // ShowItems declares no results, so a null value sends the empty reply. Each call gets
            // exactly one answer, this one or the error above.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GDBusConnection* bus_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    guint object_ = 0;
    // Written only in the constructor before the thread starts, so it needs no lock.
    bool owner_ = false;
    std::thread thread_;
    std::mutex mutex_;
    bool refusing_ = false;
    std::vector<std::vector<std::string>> calls_;
};

TEST(FileManager, ShowItemsReceivesTheFilesUriAndItsRefusalComesBack) {
    FakeFileManager manager;
    ZL_REQUIRE_PEER(manager.owns_name(),
                    "a D-Bus session bus without a file manager (run under dbus-run-session)",
                    "dbus");

    const std::filesystem::path file = "/tmp/Загрузки/zuvelo sales (2).csv";
    ASSERT_TRUE(show_in_file_manager(file).ok());
    // Each UTF-8 byte outside the plain characters is percent-encoded: "З" is D0 97 and becomes
    // "%D0%97", and a space becomes "%20". The parentheses stay as they are.
    const std::string uri =
        "file:///tmp/%D0%97%D0%B0%D0%B3%D1%80%D1%83%D0%B7%D0%BA%D0%B8/"
        "zuvelo%20sales%20(2).csv";
    EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{{uri}}));

    manager.refuse(true);
    auto refused = show_in_file_manager(file);
    ASSERT_FALSE(refused.ok());
    // The text given by the fake comes back inside the error, so the function waits for the reply
    // instead of only sending the request.
    EXPECT_NE(refused.error().find("no window to show it in"), std::string::npos)
        << refused.error();
    // The refused call was received too: one from before the refusal and one after.
    EXPECT_EQ(manager.calls().size(), 2u);
}

}  // namespace
}  // namespace zl::platform
