#include "View.h"

#include "Conveniences.h"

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

}  // namespace

View::View(WebKitWebView* view) : view_(view), focus_(view), errorPage_(view) {
    signals_.emplace_back(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    signals_.emplace_back(view, "notify::uri", G_CALLBACK(OnUri), this);
    signals_.emplace_back(view, "notify::title", G_CALLBACK(OnTitle), this);
    signals_.emplace_back(view, "create", G_CALLBACK(OnCreate), this);
    signals_.emplace_back(view, "web-process-terminated", G_CALLBACK(OnTerminated), this);
    signals_.emplace_back(view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
    ViewCommands commands;
    // The engine's own keys: the person's navigations, which the control does not see.
    commands.reload = [this] { ByKey([this] { Reload(); }); };
    commands.reloadFromServer = [this] {
        ByKey([this] { Command([v = view_.get()] { webkit_web_view_reload_bypass_cache(v); }); });
    };
    commands.back = [this] { ByKey([this] { GoBack(); }); };
    commands.forward = [this] { ByKey([this] { GoForward(); }); };
    conveniences_ = std::make_unique<Conveniences>(view, std::move(commands));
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
HResult View::Reload() {
    Command([view = view_.get()] { webkit_web_view_reload(view); });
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
    if (!webkit_web_view_get_is_web_process_responsive(view_.get())) {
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
    Request request(FromUtf8(uri ? uri : ""), webkit_navigation_action_is_user_gesture(action));
    self->events_->NewWindowRequested(request);
    return nullptr;
}

void View::OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<View*>(data);
    self->provisional_ = false;
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && self->events_)
        self->events_->ProcessFailed(engine::ProcessFailedKind::RenderProcessExited);
}

}  // namespace vcl::webkit
