// The floor for the desktop shell: one GTK window with one WebKitGTK view that loads a
// page from a custom scheme; the page's first message comes back over a second scheme.
// Prints "bare: message" when it arrives, then keeps running until it is ended, so its
// processes can be measured.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* page =
    "<!doctype html><html><body style='background:#131313;color:#eee'><p>bare</p>"
    "<script>fetch('msg://localhost/ready',{method:'POST',body:'{}'});</script></body></html>";

void respond(WebKitURISchemeRequest* request, const char* body, const char* type) {
    const gsize size = std::strlen(body);
    GInputStream* stream = g_memory_input_stream_new_from_data(body, gssize(size), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void on_page(WebKitURISchemeRequest* request, gpointer) {
    respond(request, page, "text/html");
}

void on_message(WebKitURISchemeRequest* request, gpointer) {
    std::printf("bare: message\n");
    std::fflush(stdout);
    respond(request, "null", "application/json");
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", on_page, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, "msg", on_message, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "msg");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
