#pragma once
// The web view the browser control drives: its commands, WebKit's signals
// translated into the seam's notices, and the keyboard focus into the page.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Engine.h"
#include "ErrorPage.h"
#include "NotificationService.h"
#include "SandboxWatch.h"
#include "GObject.h"

namespace vcl::webkit {

class Conveniences;

// The keyboard focus into and out of the page (Focus.cpp). WebKit has no call
// for the page's first or last element, but with nothing focused in the page
// its own Tab finds the first and Shift+Tab the last: so the page is given
// one, after whatever had the focus in it lets go of it.
class PageFocus {
public:
    explicit PageFocus(WebKitWebView* view);
    ~PageFocus();
    PageFocus(const PageFocus&) = delete;
    PageFocus& operator=(const PageFocus&) = delete;

    // The focus goes into the page, to its first (forward) or last element.
    void Enter(bool forward);
    // Who is asked first where the focus goes when the page passes it on, past
    // its last element (forward) or before its first; true when it has moved
    // it, else GTK's focus chain does.
    void OnLeaving(std::function<bool(bool forward)> leaving) { leaving_ = std::move(leaving); }
    // Every key the window hears, before anyone acts on it. True for a key
    // that is to go no further.
    bool KeyPressed(const GdkEventKey& event);

private:
    void SendTab();
    static void OnLetGo(GObject* view, GAsyncResult* result, gpointer self);
    static gboolean OnFocus(GtkWidget* view, GtkDirectionType, gpointer self);

    WebKitWebView* view_;
    gtk::GObjectRef<GCancellable> pending_;
    bool forward_ = true;
    guint32 tabTime_ = 0;   // the last Tab the page was given
    bool ours_ = false;     // that Tab was ours, to enter the page
    bool passed_ = false;   // the page gave the focus away for it
    std::function<bool(bool)> leaving_;
    std::vector<gtk::SignalConnection> signals_;
};

class View : public engine::WebView {
public:
    // Takes the floating reference of a new view.
    explicit View(WebKitWebView* view);
    ~View() override;

    HResult Navigate(const String& uri) override;
    HResult GoBack() override;
    HResult GoForward() override;
    HResult Reload() override;
    HResult GetSource(String& uri) const override;
    HResult GetDocumentTitle(String& title) const override;
    HResult MoveFocus(TFocusReason reason) override;
    void Subscribe(engine::WebViewEvents* events) override { events_ = events; }
    // WebKitGTK follows its toplevel window by itself: where it is on the
    // screen, and whether it is minimised.
    void ParentWindowMoved() override {}
    void SetVisible(bool) override {}
    HResult GetContainsFullScreenElement(bool& contains) const override {
        contains = fullScreen_;
        return kOk;
    }
    HResult ExitFullScreen() override;
    void PermissionDecisionChanged(const String& origin, permissions::Kind kind,
                                   permissions::Decision decision) override;
    // What goes into the parent: the view with what is drawn over it.
    GtkWidget* Outer() const;

private:
    void Command(std::function<void()> command);
    void ByKey(const std::function<void()>& command);
    void AttachToplevel();

    static void OnResponsive(GObject*, GParamSpec*, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer self);
    static void OnUri(GObject*, GParamSpec*, gpointer self);
    static void OnTitle(GObject*, GParamSpec*, gpointer self);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void OnHierarchy(GtkWidget*, GtkWidget*, gpointer self);
    static gboolean OnFullScreen(WebKitWebView*, gpointer self);
    static gboolean OnLeaveFullScreen(WebKitWebView*, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean OnPermissionQuery(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self);
    static void OnInitializeNotifications(WebKitWebContext* context, gpointer self);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);
    static void OnSitePermissions(GSimpleAction*, GVariant*, gpointer self);
    static gboolean OnShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer self);
    static void OnFrameInput(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    // Tells the engine which sites may notify and which may not, as kept.
    void TellNotificationDecisions();
    static gboolean OnToplevelKey(GtkWidget* toplevel, GdkEventKey* event, gpointer self);

    gtk::OwnedWidget<WebKitWebView> view_;
    engine::WebViewEvents* events_ = nullptr;
    bool provisional_ = false;
    bool fullScreen_ = false;
    std::function<void()> waiting_;  // the user's last request, until a load starts
    std::function<void()> blocked_;  // the last request the sandbox kept from the engine
    std::optional<TFocusReason> focusOnArrival_;  // asked for before the view was in its window
    std::unique_ptr<Conveniences> conveniences_;
    std::unique_ptr<SandboxWatch> sandbox_;
    PageFocus focus_;
    ErrorPage errorPage_;
    std::vector<gtk::SignalConnection> signals_;
    gtk::SignalConnection notificationsStart_;
    // The page's context-menu item that shows the site's decisions.
    gtk::GObjectRef<GSimpleAction> sitePermissions_;
    gtk::SignalConnection sitePermissionsActivated_;
    NotificationService notificationService_;
    gtk::SignalConnection frameInput_;
    String inputOrigin_ = u"null";  // the origin of the frame the person's input was last in
    bool toldNoNotifications_ = false;  // said once on stderr
    // The page process holds a notification answer that is no longer kept.
    std::shared_ptr<bool> staleNotifications_ = std::make_shared<bool>(false);
    gtk::SignalConnection toplevelKey_;  // the window's keys, for the focus and the conveniences
};

}  // namespace vcl::webkit
