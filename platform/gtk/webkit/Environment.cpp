// Completions are posted to the main loop so that they never arrive inside
// the call that asked for them.
#include "Environment.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <exception>
#include <memory>

#include "Conveniences.h"
#include "GObject.h"
#include "Loader.h"
#include "StoreCheck.h"
#include "View.h"

namespace vcl::webkit {
namespace {

constexpr HResult kAccessDenied = static_cast<HResult>(0x80070005u);

// mkdir -p, each new level owner-only.
bool MakeFolder(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

class Env : public engine::Environment, public std::enable_shared_from_this<Env> {
public:
    Env(gtk::GObjectRef<WebKitWebContext> context, gtk::GObjectRef<WebKitSettings> settings)
        : context_(std::move(context)), settings_(std::move(settings)),
          download_(context_.get(), "download-started", G_CALLBACK(OnDownload), this) {}

    // WebKitGTK sees its toplevel minimised by itself: `visible` needs nothing here.
    void CreateWebView(void* parent, bool /*visible*/, engine::WebViewCompleted completed) override {
        // The parent may be gone by the time the view is made.
        auto weak = std::make_shared<gtk::WeakRef<GtkWidget>>(static_cast<GtkWidget*>(parent));
        PostToMainLoop([self = shared_from_this(), weak, completed = std::move(completed)] {
            gtk::GObjectRef<GtkWidget> host = weak->Get();
            if (!host || !GTK_IS_CONTAINER(host.get())) {
                host.reset();
                completed(kInvalidArg, nullptr);
                return;
            }
            std::unique_ptr<View> view;
            try {
                auto* widget = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_.get(),
                                                            "settings", self->settings_.get(), nullptr));
                view = std::make_unique<View>(widget);
                gtk_widget_show(GTK_WIDGET(widget));
            } catch (...) {
                ReportCaughtException("cannot create the page engine's view");
                view.reset();
            }
            if (!view) {
                host.reset();
                completed(kFail, nullptr);
                return;
            }
            // The control asks for its first page inside the completion. Put
            // into the window first, the view would be realised (its input
            // method, its drawing) before the engine's processes are even
            // asked for: so the page goes first, and the view into its place
            // after, if the control kept it.
            const gtk::WeakRef<GtkWidget> outer(view->Outer());
            completed(kOk, std::move(view));
            const gtk::GObjectRef<GtkWidget> kept = outer.Get();
            if (kept && !gtk_widget_get_parent(kept.get()) && !gtk_widget_in_destruction(host.get()))
                gtk_container_add(GTK_CONTAINER(host.get()), kept.get());
        });
    }

private:
    // A download belongs to the view that started it; one without a view has
    // nobody to show it to and is not made.
    static void OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
        if (auto* c = Conveniences::Of(webkit_download_get_web_view(download))) c->AddDownload(download);
        else webkit_download_cancel(download);
    }

    gtk::GObjectRef<WebKitWebContext> context_;
    gtk::GObjectRef<WebKitSettings> settings_;
    gtk::SignalConnection download_;
};

std::shared_ptr<Env> CreateEnv(const std::string& folder, const std::string& language) {
    const std::string cache = folder + "/cache";
    auto data = gtk::GObjectRef<WebKitWebsiteDataManager>::Adopt(webkit_website_data_manager_new(
        "base-data-directory", folder.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    auto context =
        gtk::GObjectRef<WebKitWebContext>::Adopt(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    const std::string cookies = folder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    if (!language.empty()) {
        const char* langs[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context.get(), langs);
    }
    auto settings = gtk::GObjectRef<WebKitSettings>::Adopt(webkit_settings_new());
    // Pages may ask for windows without a click; the window decides what happens.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    // The page inspector (F12), as the engine's defaults allow elsewhere.
    webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
    // Camera and microphone, asked of the person like every other request.
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    // Tests only: the engine's own pretend camera and microphone.
    if (const char* mock = std::getenv("SELVARA_TEST_MOCK_CAPTURE"); mock && std::string_view(mock) == "1")
        webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
    if (!HasRenderNode("/dev/dri"))
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return std::make_shared<Env>(std::move(context), std::move(settings));
}

}  // namespace

void StartEnvironment(std::string folder, std::string language, engine::EnvironmentCompleted completed) {
    PostToMainLoop([folder = std::move(folder), language = std::move(language), done = std::move(completed)] {
        if (!MakeFolder(folder)) {
            std::fprintf(stderr, "selvara-browser: cannot use the profile folder %s\n", folder.c_str());
            done(kAccessDenied, nullptr);
            return;
        }
        // The engine opens its stores once its context exists: a damaged one
        // is set aside first.
        CheckStoresThen(folder, [folder, language, done] {
            std::shared_ptr<Env> env;
            try {
                env = CreateEnv(folder, language);
            } catch (...) {
                ReportCaughtException("cannot create the page engine's environment");
                env.reset();
            }
            if (!env) {
                done(kFail, nullptr);
                return;
            }
            CheckLargeStoresAfterStart(folder);
            done(kOk, std::move(env));
        });
    });
}

void ReportCaughtException(const char* failed) {
    try {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "selvara-browser: %s: %s\n", failed, e.what());
    } catch (...) {
        std::fprintf(stderr, "selvara-browser: %s: an error of unknown kind\n", failed);
    }
}

void PostToMainLoop(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(p))();
            } catch (...) {
                ReportCaughtException("an error escaped a completion");
            }
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace vcl::webkit
