#pragma once
// What a person gets from the page area without the window knowing: browser
// keys, zoom, a find bar, printing, the link-target bubble and downloads,
// and the two policies that keep a page to what it was given. Everything is
// drawn over the page, inside the engine's own widget.
#include <webkit2/webkit2.h>

#include <array>
#include <functional>
#include <vector>

#include "ConvenienceRules.h"
#include "DownloadsPanel.h"
#include "GObject.h"

namespace vcl::webkit {

using Signals = std::vector<gtk::SignalConnection>;

// The view's own commands, so that keys take the same road as the toolbar,
// which also sees to a page that has stopped answering.
struct ViewCommands {
    std::function<void()> reload, reloadFromServer, back, forward;
};

// The overlay over the page, and the look of what is drawn in it. A part
// puts its widgets in only when it first has something to show, which most
// runs never do; each part keeps its own depth whatever the order of first use.
class Layers {
public:
    enum Depth { kZoom, kFind, kBubble, kDownloads, kDepths };
    explicit Layers(GtkOverlay* overlay) : overlay_(overlay) {}
    // Parsed at its first use.
    GtkCssProvider* Css();
    // passThrough: the pointer goes through the widget to the page.
    void Add(GtkWidget* widget, Depth depth, bool passThrough);

private:
    GtkOverlay* overlay_;
    gtk::GObjectRef<GtkCssProvider> css_;
    std::array<bool, kDepths> added_{};
};

// Gives a widget one of the conveniences' style classes and their look.
void Style(GtkWidget* widget, GtkCssProvider* css, const char* cssClass = nullptr);
// A small button that never takes the focus from the page.
GtkWidget* Button(const char* label, const char* tip, GtkCssProvider* css, Signals& signals, GCallback onClick,
                  gpointer data);

// The zoom level, set by keys and Ctrl+wheel and shown for a moment after each change (Zoom.cpp).
class Zoom {
public:
    Zoom(WebKitWebView* view, Layers& layers);
    void Set(double level);
    // One step in, (direction > 0), or out.
    void Step(int direction);

private:
    GtkWidget* Label();
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean OnHide(gpointer self);

    WebKitWebView* view_;
    Layers& layers_;
    GtkWidget* label_ = nullptr;
    gtk::SourceId hide_;
    Signals signals_;
};

// The find bar, top right, with its count of matches (Find.cpp).
class FindBar {
public:
    FindBar(WebKitWebView* view, Layers& layers);
    void Open();
    void Close();
    // F3 and Shift+F3: the next or previous match; the bar while nothing is looked for.
    void Again(bool backwards);
    bool Visible() const { return bar_ && gtk_widget_get_visible(bar_); }
    // Null until the bar is first opened.
    GtkWidget* Entry() const { return entry_; }
    // A new document: the bar goes, and the page keeps the focus the bar had.
    void NavigationStarted();

private:
    void Build();
    void Search(bool restart, bool backwards);
    void ShowCount();
    static void OnChanged(GtkEditable*, gpointer self);
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static void OnCounted(WebKitFindController*, guint count, gpointer self);
    static void OnFound(WebKitFindController*, guint count, gpointer self);
    static void OnNotFound(WebKitFindController*, gpointer self);

    WebKitWebView* view_;
    Layers& layers_;
    GtkWidget* bar_ = nullptr;
    GtkWidget* entry_ = nullptr;
    GtkWidget* count_ = nullptr;
    guint matches_ = 0;
    guint current_ = 0;  // 1-based place of the highlighted match, 0 while none
    Signals signals_;
};

// Where the link under the pointer goes, bottom left (LinkBubble.cpp).
class LinkBubble {
public:
    LinkBubble(WebKitWebView* view, Layers& layers);
    void Hide() {
        if (bubble_) gtk_widget_hide(bubble_);
    }

private:
    void Build();
    void Show(const char* uri);
    static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint modifiers, gpointer self);
    static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self);

    Layers& layers_;
    GtkWidget* bubble_ = nullptr;
    GtkWidget* label_ = nullptr;
    Signals signals_;
};

// Printing, by the person's key or the page's script (Print.cpp).
class Printing {
public:
    explicit Printing(WebKitWebView* view);
    ~Printing();
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;

    // byUser: the person asked; a page's own requests are throttled.
    void Print(bool byUser);
    void CloseDialog();

private:
    static gboolean OnPrintRequest(WebKitWebView*, WebKitPrintOperation*, gpointer self);
    static void OnResponse(GtkDialog* dialog, gint response, gpointer self);
    static void OnDestroyed(GtkWidget*, gpointer self);

    WebKitWebView* view_;
    GtkWidget* dialog_ = nullptr;  // a toplevel, which GTK holds until it is destroyed
    gtk::GObjectRef<WebKitPrintOperation> operation_;
    bool fromPage_ = false;
    gtk::GObjectRef<GtkPrintSettings> settings_;
    gtk::GObjectRef<GtkPageSetup> pageSetup_;
    PrintThrottle throttle_;
    Signals dialogSignals_;
    Signals signals_;
};

// What a page may not decide for itself (Policies.cpp).
class Policies {
public:
    explicit Policies(WebKitWebView* view);

private:
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);

    Signals signals_;
};

// All of the above for one view, in an overlay that takes the view's place.
class Conveniences {
public:
    Conveniences(WebKitWebView* view, ViewCommands commands);
    ~Conveniences();
    Conveniences(const Conveniences&) = delete;
    Conveniences& operator=(const Conveniences&) = delete;

    // The widget to put where the view goes: the view with its overlays.
    GtkWidget* Outer() const { return GTK_WIDGET(overlay_.get()); }
    // The view starts loading another document.
    void NavigationStarted();
    // A download this view started; the panel follows it from here on.
    void AddDownload(WebKitDownload* download) { downloads_.Add(download); }
    // The browser keys (BrowserKeys.cpp), for a key the window hears before
    // the widget with the focus. True for one they took.
    bool KeyPressed(GtkWidget* toplevel, const GdkEventKey& event);

    // The Conveniences of a view, if it has any.
    static Conveniences* Of(WebKitWebView* view);

private:
    void ToggleInspector();

    WebKitWebView* view_;
    ViewCommands commands_;
    gtk::OwnedWidget<GtkOverlay> overlay_;
    Layers layers_;
    Zoom zoom_;
    FindBar find_;
    LinkBubble bubble_;
    Printing print_;
    Policies policies_;
    DownloadsPanel downloads_;
};

}  // namespace vcl::webkit
