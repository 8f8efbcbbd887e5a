#pragma once
// The web view the browser control drives: its commands, and WebKit's
// signals translated into the seam's notices.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <vector>

#include "Engine.h"
#include "GObject.h"

namespace vcl::webkit {

class Conveniences;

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
    // What goes into the parent: the view with what is drawn over it.
    GtkWidget* Outer() const;

private:
    void Command(std::function<void()> command);
    void ByKey(const std::function<void()>& command);

    static void OnResponsive(GObject*, GParamSpec*, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer self);
    static void OnUri(GObject*, GParamSpec*, gpointer self);
    static void OnTitle(GObject*, GParamSpec*, gpointer self);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

    gtk::OwnedWidget<WebKitWebView> view_;
    engine::WebViewEvents* events_ = nullptr;
    bool provisional_ = false;
    std::function<void()> waiting_;  // the user's last request, until a load starts
    std::unique_ptr<Conveniences> conveniences_;
    std::vector<gtk::SignalConnection> signals_;
};

}  // namespace vcl::webkit
