// The engine on its own, as the start-up benchmark's reference: one window,
// one view with its sandbox on and a persistent profile, the page title as
// the window title. Nothing else, so that it shows the engine's own floor.
//
//     bare-webview ADDRESS
//
// The profile lives in $XDG_DATA_HOME/selvara-bare-webview, laid out as the
// browser lays out its own (cache inside, cookies in SQLite).
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(view);
    if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(g_get_user_data_dir()) + "/selvara-bare-webview";
    const std::string cache = folder + "/cache";
    const std::string cookies = folder + "/cookies.sqlite";
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        std::fprintf(stderr, "bare-webview: cannot make the profile folder %s\n", folder.c_str());
        return 1;
    }

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", folder.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1434, 735);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();

    g_object_unref(context);
    g_object_unref(data);
    return 0;
}
