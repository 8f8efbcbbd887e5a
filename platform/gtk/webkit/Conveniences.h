#pragma once
// What a person gets from the page area without the window knowing: browser
// keys, zoom, a find bar, printing, the link-target bubble and downloads.
// Everything is drawn over the page, inside the engine's own widget.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "ConvenienceRules.h"

namespace vcl::webkit {

// The view's own commands, so that keys take the same road as the toolbar.
// The view's own commands, which also see to a page that has stopped answering.
struct ViewCommands {
    std::function<void()> reload, reloadFromServer, back, forward;
};

class DownloadsPanel;

class Conveniences {
public:
    Conveniences(WebKitWebView* view, ViewCommands commands);
    ~Conveniences();
    Conveniences(const Conveniences&) = delete;
    Conveniences& operator=(const Conveniences&) = delete;

    // The widget to put where the view goes: the view with its overlays.
    GtkWidget* Outer() const { return overlay_; }
    // The view starts loading another document.
    void NavigationStarted();
    // A download this view started; the panel follows it from here on.
    void AddDownload(WebKitDownload* download);

    // The Conveniences of a view, if it has any.
    static Conveniences* Of(WebKitWebView* view);

private:
    void AttachToplevel();
    bool OnKey(GdkEventKey* event);
    void Zoom(double level);
    void OpenFind();
    void CloseFind();
    void Search(bool restart, bool backwards);
    void ShowCount();
    void Print(bool byUser);
    void ClosePrintDialog();
    void ShowBubble(const char* uri);
    void ToggleInspector();

    static gboolean OnToplevelKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static void OnHierarchy(GtkWidget*, GtkWidget*, gpointer self);
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean OnPrintRequest(WebKitWebView*, WebKitPrintOperation* op, gpointer self);
    static void OnPrintResponse(GtkDialog* dialog, gint response, gpointer self);
    static void OnPrintDestroyed(GtkWidget* dialog, gpointer self);
    static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint modifiers, gpointer self);
    static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self);
    static gboolean OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
    static void OnFindChanged(GtkEditable*, gpointer self);
    static gboolean OnFindKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static void OnCounted(WebKitFindController*, guint count, gpointer self);
    static void OnFound(WebKitFindController*, guint count, gpointer self);
    static void OnNotFound(WebKitFindController*, gpointer self);

    WebKitWebView* view_;
    ViewCommands commands_;
    GtkCssProvider* css_;
    GtkWidget* overlay_;
    GtkWidget* zoomLabel_;
    guint zoomHide_ = 0;
    GtkWidget* findBar_;
    GtkWidget* findEntry_;
    GtkWidget* findCount_;
    guint matches_ = 0;
    guint current_ = 0;  // 1-based place of the highlighted match, 0 while none
    GtkWidget* bubble_;
    GtkWidget* bubbleLabel_;
    std::unique_ptr<DownloadsPanel> downloads_;
    GtkWidget* toplevel_ = nullptr;
    gulong toplevelKey_ = 0;
    GtkWidget* printDialog_ = nullptr;
    WebKitPrintOperation* printOp_ = nullptr;
    bool printFromPage_ = false;
    GtkPrintSettings* printSettings_ = nullptr;
    GtkPageSetup* pageSetup_ = nullptr;
    PrintThrottle throttle_;
};

// Gives a widget one of the conveniences' style classes and their look.
void Style(GtkWidget* widget, GtkCssProvider* css, const char* cssClass = nullptr);

}  // namespace vcl::webkit
