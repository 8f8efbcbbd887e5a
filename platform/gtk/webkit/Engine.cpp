// The page engine on WebKitGTK, built as a module the browser control loads
// by name. Completions are posted to the main loop so that they never arrive
// inside the call that asked for them.
#include <errno.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "Conveniences.h"
#include "Loader.h"

namespace vcl::engine {
namespace {

constexpr HResult E_ACCESSDENIED = static_cast<HResult>(0x80070005u);

// Runs fn once from the main loop. Creation steps turn their own errors into
// a failed completion; this guard only keeps anything else out of GLib.
void Post(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(p))();
            } catch (...) {
                g_warning("selvara engine: an error escaped a completion");
            }
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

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

template <class T>
struct GObjectPtr {
    T* p = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T* adopted) : p(adopted) {}
    ~GObjectPtr() {
        if (p) g_object_unref(p);
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
};

class Request : public NewWindowRequest {
public:
    Request(String uri, bool userInitiated) : uri_(std::move(uri)), userInitiated_(userInitiated) {}
    HResult GetUri(String& uri) const override {
        uri = uri_;
        return kOk;
    }
    HResult GetIsUserInitiated(bool& userInitiated) const override {
        userInitiated = userInitiated_;
        return kOk;
    }
    // WebKit is handed no view: every window opens in the same one.
    HResult PutNewWindow(WebView*) override { return kOk; }
    HResult PutHandled(bool handled) override {
        handled_ = handled;
        return kOk;
    }
    HResult GetHandled(bool& handled) const override {
        handled = handled_;
        return kOk;
    }

private:
    String uri_;
    bool userInitiated_;
    bool handled_ = false;
};

class View : public WebView {
public:
    explicit View(WebKitWebView* view) : view_(view) {
        g_object_ref_sink(view_);
        g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
        g_signal_connect(view_, "notify::uri", G_CALLBACK(OnUri), this);
        g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
        g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
        g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
        selvara::webkit::ViewCommands commands;
        // The engine's own keys: the person's navigations, which the control does not see.
        commands.reload = [this] { ByKey([this] { Reload(); }); };
        commands.reloadFromServer = [this] {
            ByKey([this] { Command([v = view_] { webkit_web_view_reload_bypass_cache(v); }); });
        };
        commands.back = [this] { ByKey([this] { GoBack(); }); };
        commands.forward = [this] { ByKey([this] { GoForward(); }); };
        conveniences_ = std::make_unique<selvara::webkit::Conveniences>(view_, std::move(commands));
    }
    ~View() override {
        g_signal_handlers_disconnect_by_data(view_, this);
        conveniences_.reset();
        gtk_widget_destroy(GTK_WIDGET(view_));
        g_object_unref(view_);
    }

    HResult Navigate(const String& uri) override {
        if (uri.empty()) return kInvalidArg;
        Command([view = view_, u = ToUtf8(uri)] { webkit_web_view_load_uri(view, u.c_str()); });
        return kOk;
    }
    HResult GoBack() override {
        Command([view = view_] { webkit_web_view_go_back(view); });
        return kOk;
    }
    HResult GoForward() override {
        Command([view = view_] { webkit_web_view_go_forward(view); });
        return kOk;
    }
    HResult Reload() override {
        Command([view = view_] { webkit_web_view_reload(view); });
        return kOk;
    }
    HResult GetSource(String& uri) const override {
        const char* u = webkit_web_view_get_uri(view_);
        uri = FromUtf8(u ? u : "about:blank");
        return kOk;
    }
    HResult GetDocumentTitle(String& title) const override {
        const char* t = webkit_web_view_get_title(view_);
        title = FromUtf8(t ? t : "");
        return kOk;
    }
    void Subscribe(WebViewEvents* events) override { events_ = events; }
    // What goes into the parent: the view with what is drawn over it.
    GtkWidget* Outer() const { return conveniences_->Outer(); }

private:
    // A page whose script never returns keeps its process from taking any
    // further navigation. The user's request is what matters: when the
    // process is stuck as it arrives, or gets stuck before the request is
    // taken up, the process is ended and the request made again.
    void Command(std::function<void()> command) {
        if (!webkit_web_view_get_is_web_process_responsive(view_)) {
            webkit_web_view_terminate_web_process(view_);
            command();
            return;
        }
        waiting_ = command;
        command();
    }
    void ByKey(const std::function<void()>& command) {
        if (events_) events_->PersonNavigated();
        command();
    }
    static void OnResponsive(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<View*>(data);
        if (webkit_web_view_get_is_web_process_responsive(self->view_) || !self->waiting_) return;
        auto command = std::move(self->waiting_);
        self->waiting_ = nullptr;
        webkit_web_view_terminate_web_process(self->view_);
        command();
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer data) {
        auto* self = static_cast<View*>(data);
        self->waiting_ = nullptr;
        if (e == WEBKIT_LOAD_STARTED) {
            self->provisional_ = true;
            self->conveniences_->NavigationStarted();
        } else if (e == WEBKIT_LOAD_COMMITTED) {
            self->provisional_ = false;
            if (self->events_) self->events_->SourceChanged(true);
        } else if (e == WEBKIT_LOAD_FINISHED) {
            self->provisional_ = false;
        }
    }
    // Outside a navigation, a new address is a change within the same document.
    static void OnUri(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<View*>(data);
        if (self->provisional_) return;
        if (self->events_) self->events_->SourceChanged(false);
    }
    static void OnTitle(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<View*>(data);
        if (self->events_) self->events_->DocumentTitleChanged();
    }
    // The engine never opens a window of its own: the request goes to the
    // listener, and nothing is returned to WebKit.
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        auto* self = static_cast<View*>(data);
        if (!self->events_) return nullptr;
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
        Request request(FromUtf8(uri ? uri : ""), webkit_navigation_action_is_user_gesture(action));
        self->events_->NewWindowRequested(request);
        return nullptr;
    }

    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<View*>(data);
        self->provisional_ = false;
        if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && self->events_) self->events_->ProcessFailed(ProcessFailedKind::RenderProcessExited);
    }

    WebKitWebView* view_;
    WebViewEvents* events_ = nullptr;
    bool provisional_ = false;
    std::function<void()> waiting_;  // the user's last request, until a load starts
    std::unique_ptr<selvara::webkit::Conveniences> conveniences_;
};

// The parent may be gone by the time the view is made.
class WeakRef {
public:
    explicit WeakRef(void* object) { g_weak_ref_init(&ref_, object); }
    ~WeakRef() { g_weak_ref_clear(&ref_); }
    WeakRef(const WeakRef&) = delete;
    WeakRef& operator=(const WeakRef&) = delete;
    gpointer Get() { return g_weak_ref_get(&ref_); }  // a new reference, or nullptr

private:
    GWeakRef ref_;
};

class Env : public Environment, public std::enable_shared_from_this<Env> {
public:
    Env(WebKitWebContext* context, WebKitSettings* settings) : context_(context), settings_(settings) {
        g_signal_connect(context_.p, "download-started", G_CALLBACK(OnDownload), this);
    }
    ~Env() override { g_signal_handlers_disconnect_by_data(context_.p, this); }

    void CreateWebView(void* parent, WebViewCompleted completed) override {
        auto weak = std::make_shared<WeakRef>(parent);
        auto self = shared_from_this();
        Post([self, weak, completed = std::move(completed)] {
            GtkWidget* host = static_cast<GtkWidget*>(weak->Get());
            if (!host || !GTK_IS_CONTAINER(host)) {
                if (host) g_object_unref(host);
                completed(kInvalidArg, nullptr);
                return;
            }
            std::unique_ptr<View> view;
            try {
                auto* widget = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_.p,
                                                            "settings", self->settings_.p, nullptr));
                view = std::make_unique<View>(widget);
                gtk_container_add(GTK_CONTAINER(host), view->Outer());
                gtk_widget_show(GTK_WIDGET(widget));
            } catch (...) {
                view.reset();
            }
            g_object_unref(host);
            if (view) completed(kOk, std::move(view));
            else completed(kFail, nullptr);
        });
    }

private:
    // A download belongs to the view that started it; one without a view has
    // nobody to show it to and is not made.
    static void OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
        if (auto* c = selvara::webkit::Conveniences::Of(webkit_download_get_web_view(download))) c->AddDownload(download);
        else webkit_download_cancel(download);
    }

    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitSettings> settings_;
};

}  // namespace
}  // namespace vcl::engine

namespace vcl::engine {
namespace {
// The context and settings every view of one profile shares.
std::shared_ptr<Env> CreateEnv(const std::string& folder, const std::string& language) {
    std::string cache = folder + "/cache";
    auto* data = webkit_website_data_manager_new("base-data-directory", folder.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr);
    auto* context = webkit_web_context_new_with_website_data_manager(data);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    std::string cookies = folder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(data);
    if (!language.empty()) {
        const char* langs[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context, langs);
    }
    WebKitSettings* settings = webkit_settings_new();
    // Pages may ask for windows without a click; the window decides what happens.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // The page inspector (F12), as the engine's defaults allow elsewhere.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    if (!HasRenderNode("/dev/dri"))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return std::make_shared<Env>(context, settings);
}
}  // namespace
}  // namespace vcl::engine

extern "C" __attribute__((visibility("default"))) vcl::HResult SelvaraCreateCoreWebView2EnvironmentWithOptions(
    const char16_t* /*browserExecutableFolder*/, const char16_t* userDataFolder,
    const vcl::engine::EnvironmentOptions* options, vcl::engine::EnvironmentCompleted* completed) {
    using namespace vcl;
    using namespace vcl::engine;
    if (!completed || !*completed || !options) return kInvalidArg;
    try {
        std::string folder = ToUtf8(userDataFolder ? userDataFolder : u"");
        std::string language = ToUtf8(options->Language);
        Post([folder, language, done = *completed] {
            if (!MakeFolder(folder)) {
                g_warning("selvara engine: cannot use the profile folder %s", folder.c_str());
                done(E_ACCESSDENIED, nullptr);
                return;
            }
            std::shared_ptr<Env> env;
            try {
                env = CreateEnv(folder, language);
            } catch (...) {
                env.reset();
            }
            if (env) done(kOk, std::move(env));
            else done(kFail, nullptr);
        });
        return kOk;
    } catch (...) {
        return kFail;
    }
}
