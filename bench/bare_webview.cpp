// The floor for the desktop shell: one GTK window with one WebKitGTK view showing the same
// interface (the built files, read from the folder given as the first argument) from the
// same app:// origin, with the same window policy as the program: hidden until the page
// calls app_ready over the ipc:// scheme, then shown. Every command is answered with null.
// Prints "bare: ipc <command>" per command and "bare: painted" once the window's first frame
// after it was shown is painted, then keeps running until it is ended, so its processes can
// be measured.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string root;
GtkWidget* window = nullptr;
bool shown = false;

const char* content_type(const std::string& path) {
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".woff2") return "font/woff2";
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, GBytes* bytes, const char* type, bool cross_origin) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, type);
    if (cross_origin) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://localhost");
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST, OPTIONS");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes `headers`
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void on_page(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents((root + path).c_str(), &text, &size, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new_take(text, size);
    finish(request, bytes, content_type(path), false);
    g_bytes_unref(bytes);
}

gboolean on_after_paint(GdkFrameClock* clock, gpointer) {
    std::printf("bare: painted\n");
    std::fflush(stdout);
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&on_after_paint),
                                         nullptr);
    return FALSE;
}

void show_window() {
    if (shown) return;
    shown = true;
    gtk_widget_show(window);
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window)) {
        g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), nullptr);
    }
}

void on_message(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* command = path != nullptr && path[0] == '/' ? path + 1 : "";
    std::printf("bare: ipc %s\n", command);
    std::fflush(stdout);
    GBytes* bytes = g_bytes_new_static("null", 4);
    finish(request, bytes, "application/json", true);
    g_bytes_unref(bytes);
    if (std::strcmp(command, "app_ready") == 0) show_window();
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_webview <folder of the built interface>\n");
        return 2;
    }
    root = argv[1];
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "app", on_page, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, "ipc", on_message, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_main();
    return 0;
}
