#include "View.h"

#include <utility>
#include <cstdio>
#include <string_view>

#include "Conveniences.h"
#include "Owned.h"

namespace vcl::webkit {
namespace {

// Arguments of one request for a window, while the listener looks at it.
class Request : public engine::NewWindowRequest {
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
    // WebKit is handed no view, and opens no window of its own whatever the
    // answer: every window opens in the same view.
    HResult PutNewWindow(engine::WebView*) override { return kOk; }
    HResult PutHandled(bool) override { return kOk; }

private:
    String uri_;
    bool userInitiated_;
};

// A navigation to a scheme WebKit does not load, while the view decides.
class ExternalRequest : public engine::ExternalUriRequest {
public:
    ExternalRequest(String uri, String origin, bool userInitiated)
        : uri_(std::move(uri)), origin_(std::move(origin)), userInitiated_(userInitiated) {}
    HResult GetUri(String& uri) const override {
        uri = uri_;
        return kOk;
    }
    HResult GetInitiatingOrigin(String& origin) const override {
        origin = origin_;
        return kOk;
    }
    HResult GetIsUserInitiated(bool& userInitiated) const override {
        userInitiated = userInitiated_;
        return kOk;
    }
    // WebKit is always told to ignore it: it would only show its error page.
    HResult PutCancel(bool) override { return kOk; }

private:
    String uri_, origin_;
    bool userInitiated_;
};

// The schemes WebKit loads, or refuses, on its own.
bool LoadsItself(const char* scheme) {
    static constexpr const char* kOwn[] = {"http", "https", "file", "data", "blob", "about", "javascript", "resource"};
    for (const char* own : kOwn)
        if (g_ascii_strcasecmp(scheme, own) == 0) return true;
    return false;
}

// A page's request while the browser control decides. WebKit keeps the page
// waiting until it is allowed or denied; one let go unanswered is denied.
class Asked : public engine::PermissionRequest {
public:
    Asked(WebKitPermissionRequest* request, permissions::Kind kind, String origin, String pageOrigin,
          std::shared_ptr<bool> stale)
        : request_(gtk::GObjectRef<WebKitPermissionRequest>::Retain(request)), kind_(kind),
          origin_(std::move(origin)), page_(std::move(pageOrigin)), stale_(std::move(stale)) {}
    ~Asked() override {
        if (request_) Deny(false);
    }
    String Origin() const override { return origin_; }
    String PageOrigin() const override { return page_; }
    permissions::Kind Kind() const override { return kind_; }
    // WebKit does not say whether a click led to the request.
    bool IsUserInitiated() const override { return false; }
    void Answer(permissions::Answer answer) override {
        if (!request_) return;
        if (answer == permissions::Answer::Allow) webkit_permission_request_allow(request_.get());
        else Deny(answer == permissions::Answer::Block);
        request_.reset();
    }

private:
    // The page process keeps a notification answer as Notification.permission
    // for the rest of its life: a denial that is not kept must not outlive it.
    void Deny(bool kept) {
        webkit_permission_request_deny(request_.get());
        if (!kept && kind_ == permissions::Kind::Notifications) *stale_ = true;
    }

    gtk::GObjectRef<WebKitPermissionRequest> request_;
    permissions::Kind kind_;
    String origin_, page_;
    std::shared_ptr<bool> stale_;
};

// The kind of a request; nullopt for one that is no person's decision
// (a missing media plug-in), which is denied.
std::optional<permissions::Kind> KindOf(WebKitPermissionRequest* r) {
    using K = permissions::Kind;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(r)) return K::Notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(r)) return K::Geolocation;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(r)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(r);
        if (webkit_user_media_permission_is_for_display_device(media)) return K::ScreenShare;
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        if (audio && video) return K::CameraAndMicrophone;
        if (video) return K::Camera;
        if (audio) return K::Microphone;
        return std::nullopt;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(r)) return K::DeviceList;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(r)) return K::StorageAccess;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(r)) return K::ProtectedMedia;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(r)) return K::PointerLock;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(r)) return K::ClipboardRead;
    return std::nullopt;
}

// The Permissions API's names for what the program decides.
std::optional<permissions::Kind> KindOfQuery(std::string_view name) {
    using K = permissions::Kind;
    if (name == "notifications") return K::Notifications;
    if (name == "geolocation") return K::Geolocation;
    if (name == "camera") return K::Camera;
    if (name == "microphone") return K::Microphone;
    if (name == "clipboard-read") return K::ClipboardRead;
    if (name == "storage-access") return K::StorageAccess;
    if (name == "display-capture") return K::ScreenShare;
    if (name == "pointer-lock") return K::PointerLock;
    return std::nullopt;
}

// Every frame says, in a world of the program's own, whose it was when the
// person last clicked or pressed a key in it: WebKit does not say which frame
// starts a navigation, and a frame of another site must not ask in the
// page's name. A frame the focus leaves says "null", no site, so that input
// in a frame that could not say so (one the script never reached) counts as
// no site's. Only the person's own input counts, never a page's imitation.
constexpr const char* kInputWorld = "selvara-input";
constexpr const char* kInputHandler = "selvaraInput";
constexpr const char* kInputScript = R"js((function () {
  var handler = window.webkit.messageHandlers.selvaraInput;
  function said(e) { if (e.isTrusted) handler.postMessage(String(self.origin)); }
  ['pointerdown', 'mousedown', 'click', 'auxclick', 'keydown'].forEach(function (type) {
    addEventListener(type, said, true);
  });
  addEventListener('blur', function (e) {
    if (e.isTrusted && e.target === window) handler.postMessage('null');
  }, true);
})();)js";

String PageOriginOf(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return permissions::OriginOf(FromUtf8(uri ? uri : ""));
}

}  // namespace

View::View(WebKitWebView* view) : view_(view), focus_(view), errorPage_(view) {
    // The page's Tab past its end goes where the control says: to the bar above it, while one asks.
    focus_.OnLeaving([this](bool forward) {
        return events_ && events_->MoveFocusRequested(forward ? TFocusReason::Next : TFocusReason::Previous);
    });
    signals_.emplace_back(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    signals_.emplace_back(view, "notify::uri", G_CALLBACK(OnUri), this);
    signals_.emplace_back(view, "notify::title", G_CALLBACK(OnTitle), this);
    signals_.emplace_back(view, "create", G_CALLBACK(OnCreate), this);
    signals_.emplace_back(view, "web-process-terminated", G_CALLBACK(OnTerminated), this);
    signals_.emplace_back(view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
    signals_.emplace_back(view, "enter-fullscreen", G_CALLBACK(OnFullScreen), this);
    signals_.emplace_back(view, "leave-fullscreen", G_CALLBACK(OnLeaveFullScreen), this);
    signals_.emplace_back(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    signals_.emplace_back(view, "permission-request", G_CALLBACK(OnPermission), this);
    signals_.emplace_back(view, "query-permission-state", G_CALLBACK(OnPermissionQuery), this);
    signals_.emplace_back(view, "context-menu", G_CALLBACK(OnContextMenu), this);
    signals_.emplace_back(view, "show-notification", G_CALLBACK(OnShowNotification), this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kInputHandler, kInputWorld);
    frameInput_ = gtk::SignalConnection(content, (std::string("script-message-received::") + kInputHandler).c_str(),
                                        G_CALLBACK(OnFrameInput), this);
    gtk::Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
        kInputScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kInputWorld,
        nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
    sitePermissions_ = gtk::GObjectRef<GSimpleAction>::Adopt(g_simple_action_new("site-permissions", nullptr));
    sitePermissionsActivated_ =
        gtk::SignalConnection(sitePermissions_.get(), "activate", G_CALLBACK(OnSitePermissions), this);
    notificationsStart_ = gtk::SignalConnection(webkit_web_view_get_context(view), "initialize-notification-permissions",
                                                G_CALLBACK(OnInitializeNotifications), this);
    ViewCommands commands;
    // The engine's own keys: the person's navigations, which the control does not see.
    commands.reload = [this] { ByKey([this] { Reload(); }); };
    commands.reloadFromServer = [this] {
        ByKey([this] { Command([v = view_.get()] { webkit_web_view_reload_bypass_cache(v); }); });
    };
    commands.back = [this] { ByKey([this] { GoBack(); }); };
    commands.forward = [this] { ByKey([this] { GoForward(); }); };
    conveniences_ = std::make_unique<Conveniences>(view, std::move(commands));
    sandbox_ = std::make_unique<SandboxWatch>(view, GTK_OVERLAY(Outer()));
    signals_.emplace_back(Outer(), "hierarchy-changed", G_CALLBACK(OnHierarchy), this);
}

// The handlers go first, then the focus and what is drawn over the view, then the view.
View::~View() = default;

GtkWidget* View::Outer() const { return conveniences_->Outer(); }

HResult View::Navigate(const String& uri) {
    if (uri.empty()) return kInvalidArg;
    Command([view = view_.get(), u = ToUtf8(uri)] { webkit_web_view_load_uri(view, u.c_str()); });
    return kOk;
}
HResult View::GoBack() {
    Command([view = view_.get()] { webkit_web_view_go_back(view); });
    return kOk;
}
HResult View::GoForward() {
    Command([view = view_.get()] { webkit_web_view_go_forward(view); });
    return kOk;
}
// What the sandbox kept from the engine is what a person asks for again.
HResult View::Reload() {
    if (auto again = std::exchange(blocked_, nullptr)) Command(std::move(again));
    else Command([view = view_.get()] { webkit_web_view_reload(view); });
    return kOk;
}
HResult View::GetSource(String& uri) const {
    const char* u = webkit_web_view_get_uri(view_.get());
    uri = FromUtf8(u ? u : "about:blank");
    return kOk;
}
HResult View::GetDocumentTitle(String& title) const {
    const char* t = webkit_web_view_get_title(view_.get());
    title = FromUtf8(t ? t : "");
    return kOk;
}

// A view not yet in its window cannot hold the focus: it takes it on arrival.
HResult View::MoveFocus(TFocusReason reason) {
    if (!gtk_widget_is_toplevel(gtk_widget_get_toplevel(Outer()))) {
        focusOnArrival_ = reason;
        return kOk;
    }
    focusOnArrival_.reset();
    gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
    if (reason != TFocusReason::Programmatic) focus_.Enter(reason == TFocusReason::Next);
    return kOk;
}

// Keys reach the window before the widget that has the focus, so the view
// hears them whether the page, a button or the window has it.
void View::OnHierarchy(GtkWidget*, GtkWidget*, gpointer self) { static_cast<View*>(self)->AttachToplevel(); }

void View::AttachToplevel() {
    GtkWidget* top = gtk_widget_get_toplevel(Outer());
    if (!gtk_widget_is_toplevel(top)) top = nullptr;
    if (G_OBJECT(top) == toplevelKey_.Instance().get()) return;
    toplevelKey_ = top ? gtk::SignalConnection(top, "key-press-event", G_CALLBACK(OnToplevelKey), this)
                       : gtk::SignalConnection();
    if (top && focusOnArrival_) MoveFocus(*focusOnArrival_);
}

// The focus's bookkeeping sees every key first; then the browser's keys.
gboolean View::OnToplevelKey(GtkWidget* toplevel, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<View*>(data);
    return self->focus_.KeyPressed(*event) || self->conveniences_->KeyPressed(toplevel, *event);
}

// A page whose script never returns keeps its process from taking any
// further navigation. The user's request is what matters: when the process
// is stuck as it arrives, or gets stuck before the request is taken up, the
// process is ended and the request made again.
void View::Command(std::function<void()> command) {
    if (!sandbox_->Allows()) {
        blocked_ = std::move(command);
        return;
    }
    blocked_ = nullptr;
    sandbox_->Expect();
    // A page process's notification answers cannot be taken back while it
    // lives: the person's next page gets a new one, told what is kept.
    if (std::exchange(*staleNotifications_, false) || !webkit_web_view_get_is_web_process_responsive(view_.get())) {
        webkit_web_view_terminate_web_process(view_.get());
        command();
        return;
    }
    waiting_ = command;
    command();
}

void View::ByKey(const std::function<void()>& command) {
    if (events_) events_->PersonNavigated();
    command();
}

void View::OnResponsive(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<View*>(data);
    if (webkit_web_view_get_is_web_process_responsive(self->view_.get()) || !self->waiting_) return;
    auto command = std::move(self->waiting_);
    self->waiting_ = nullptr;
    webkit_web_view_terminate_web_process(self->view_.get());
    command();
}

void View::OnLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer data) {
    auto* self = static_cast<View*>(data);
    self->waiting_ = nullptr;
    if (e == WEBKIT_LOAD_STARTED) {
        self->provisional_ = true;
        self->conveniences_->NavigationStarted();
    } else if (e == WEBKIT_LOAD_COMMITTED) {
        self->provisional_ = false;
        self->inputOrigin_ = u"null";
        if (self->events_) self->events_->SourceChanged(true);
    } else if (e == WEBKIT_LOAD_FINISHED) {
        self->provisional_ = false;
    }
}

// Outside a navigation, a new address is a change within the same document.
void View::OnUri(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<View*>(data);
    if (self->provisional_) return;
    if (self->events_) self->events_->SourceChanged(false);
}

void View::OnTitle(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<View*>(data);
    if (self->events_) self->events_->DocumentTitleChanged();
}

// The engine never opens a window of its own: the request goes to the
// listener, and nothing is returned to WebKit.
GtkWidget* View::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<View*>(data);
    if (!self->events_) return nullptr;
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
    // A window for another program goes the way of a link to it, judged by
    // the frame the person's input was in.
    gtk::GMemory<char> scheme(uri ? g_uri_parse_scheme(uri) : nullptr);
    if (scheme && !LoadsItself(scheme.get())) {
        ExternalRequest external(FromUtf8(uri), self->inputOrigin_, webkit_navigation_action_is_user_gesture(action));
        self->events_->LaunchingExternalUriScheme(external);
        return nullptr;
    }
    Request request(FromUtf8(uri ? uri : ""), webkit_navigation_action_is_user_gesture(action));
    self->events_->NewWindowRequested(request);
    return nullptr;
}

// The page's full screen covers the view; the window is the control's to
// make cover the screen, so WebKit's own handling of the window is stopped.
gboolean View::OnFullScreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<View*>(data);
    self->fullScreen_ = true;
    if (self->events_) self->events_->ContainsFullScreenElementChanged();
    return TRUE;
}

gboolean View::OnLeaveFullScreen(WebKitWebView*, gpointer data) {
    auto* self = static_cast<View*>(data);
    if (!self->fullScreen_) return TRUE;
    self->fullScreen_ = false;
    if (self->events_) self->events_->ContainsFullScreenElementChanged();
    return TRUE;
}

// In a world of the program's own, where the page cannot have replaced the call.
HResult View::ExitFullScreen() {
    if (!fullScreen_) return kOk;
    webkit_web_view_evaluate_javascript(view_.get(), "document.exitFullscreen && document.exitFullscreen()", -1,
                                        "selvara", nullptr, nullptr, nullptr, nullptr);
    return kOk;
}

// A link or a navigation to a scheme WebKit cannot load would replace the
// page with an error page: it is ignored, and offered to the control.
gboolean View::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* self = static_cast<View*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return FALSE;
    gtk::GMemory<char> scheme(g_uri_parse_scheme(uri));
    if (!scheme || LoadsItself(scheme.get())) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (!self->events_) return TRUE;
    // WebKit does not say which frame asked: the one the person's input was last in stands for it.
    ExternalRequest external(FromUtf8(uri), self->inputOrigin_, webkit_navigation_action_is_user_gesture(action));
    self->events_->LaunchingExternalUriScheme(external);
    return TRUE;
}

void View::OnFrameInput(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<View*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gtk::GMemory<char> origin(value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    // Anything but a web origin (a sandboxed frame's "null" included) is no site.
    const String said = permissions::OriginOf(FromUtf8(origin ? origin.get() : ""));
    self->inputOrigin_ = said.empty() ? u"null" : said;
}

gboolean View::OnPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<View*>(data);
    const auto kind = KindOf(request);
    if (!kind || !self->events_) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    const String page = PageOriginOf(view);
    String origin = page;
    // The one request that says which site asks: a frame of another site, for its own storage.
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
        const char* domain = webkit_website_data_access_permission_request_get_requesting_domain(
            WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
        if (domain && *domain) origin = permissions::OriginOf(u"https://" + FromUtf8(domain));
    }
    try {
        self->events_->PermissionRequested(
            std::make_shared<Asked>(request, *kind, origin, page, self->staleNotifications_));
    } catch (...) {
        self->events_->EngineError(std::current_exception());
    }
    return TRUE;
}

gboolean View::OnPermissionQuery(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    auto* self = static_cast<View*>(data);
    const char* name = webkit_permission_state_query_get_name(query);
    if (!self->events_ || !name) return FALSE;
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    gtk::GMemory<char> text(origin ? webkit_security_origin_to_string(origin) : nullptr);
    const String site = permissions::OriginOf(FromUtf8(text ? text.get() : ""));
    const std::string_view n(name);
    WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
    // Nothing is pushed to this program: a page waiting for push is told at once.
    if (n != "push") {
        const auto kind = KindOfQuery(n);
        if (!kind) return FALSE;
        switch (site.empty() ? permissions::State::Denied : self->events_->PermissionState(site, *kind)) {
        case permissions::State::Granted: state = WEBKIT_PERMISSION_STATE_GRANTED; break;
        case permissions::State::Denied: state = WEBKIT_PERMISSION_STATE_DENIED; break;
        case permissions::State::Prompt: state = WEBKIT_PERMISSION_STATE_PROMPT; break;
        }
    }
    webkit_permission_state_query_finish(query, state);
    return TRUE;
}

void View::OnInitializeNotifications(WebKitWebContext*, gpointer data) {
    static_cast<View*>(data)->TellNotificationDecisions();
}

void View::TellNotificationDecisions() {
    if (!events_) return;
    GList* allowed = nullptr;
    GList* denied = nullptr;
    for (const auto& [site, decision] : events_->KeptDecisions(permissions::Kind::Notifications)) {
        WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(ToUtf8(site).c_str());
        if (!origin) continue;
        if (decision == permissions::Decision::Allow) allowed = g_list_prepend(allowed, origin);
        else denied = g_list_prepend(denied, origin);
    }
    webkit_web_context_initialize_notification_permissions(webkit_web_view_get_context(view_.get()), allowed, denied);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

gboolean View::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                             gpointer data) {
    auto* self = static_cast<View*>(data);
    if (!self->events_) return FALSE;
    // The menu is in the language of the rest of the window, which GLib reads as the toolkit does.
    const gchar* const* names = g_get_language_names();
    const String label = permissions::SitePermissionsLabel(FromUtf8(names && names[0] ? names[0] : "C"));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(self->sitePermissions_.get()),
                                                                               ToUtf8(label).c_str(), nullptr));
    return FALSE;
}

void View::OnSitePermissions(GSimpleAction*, GVariant*, gpointer data) {
    auto* self = static_cast<View*>(data);
    if (self->events_) self->events_->SitePermissionsRequested();
}

// The engine shows an allowed notification itself, over the session bus.
// With no service there it is not shown, the page hears it closed, and
// stderr says why, once.
gboolean View::OnShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer data) {
    auto* self = static_cast<View*>(data);
    // A page process still holding an answer since reset must not notify.
    const String site = PageOriginOf(view);
    if (!self->events_ || site.empty() ||
        self->events_->PermissionState(site, permissions::Kind::Notifications) != permissions::State::Granted) {
        webkit_notification_close(notification);
        return TRUE;
    }
    if (self->notificationService_.Available()) {
        // A click on it brings the window to the front; the engine runs the page's handler.
        g_signal_connect_object(notification, "clicked", G_CALLBACK(+[](WebKitNotification*, gpointer view) {
                                    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
                                    if (GTK_IS_WINDOW(top)) gtk_window_present(GTK_WINDOW(top));
                                }),
                                self->view_.get(), G_CONNECT_DEFAULT);
        return FALSE;
    }
    if (!self->toldNoNotifications_) {
        self->toldNoNotifications_ = true;
        std::fprintf(stderr,
                     "selvara-browser: a page's notification is not shown: the session has no desktop "
                     "notification service (org.freedesktop.Notifications)\n");
    }
    webkit_notification_close(notification);
    return TRUE;
}

void View::PermissionDecisionChanged(const String&, permissions::Kind kind, permissions::Decision decision) {
    if (kind != permissions::Kind::Notifications) return;
    if (decision == permissions::Decision::Ask) *staleNotifications_ = true;
    TellNotificationDecisions();
}

void View::OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<View*>(data);
    self->provisional_ = false;
    self->fullScreen_ = false;
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && self->events_)
        self->events_->ProcessFailed(engine::ProcessFailedKind::RenderProcessExited);
}

}  // namespace vcl::webkit
