// WebKit hands every key the page did not use back to the window, to be
// handled as if the page were not there. Tab past the page's last element
// is such a key, yet the page has already moved the focus on, through the
// window's focus chain: the window's own Tab would move it a second time,
// past a control.
#include <cstdio>

#include "KeyEvents.h"
#include "View.h"

namespace vcl::webkit {
namespace {

bool IsTab(guint keyval) {
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

// In a world of its own, so the page's script cannot stand in for blur().
constexpr const char* kWorld = "selvara-focus";
constexpr const char* kLetGo = R"js((function () {
  var held = [];
  for (var d = document; d; ) {
    var a = d.activeElement;
    if (!a || a === d.body || a === d.documentElement) break;
    held.push(a);
    try { d = a.contentDocument; } catch (e) { d = null; }
  }
  while (held.length) held.pop().blur();
})();)js";

}  // namespace

PageFocus::PageFocus(WebKitWebView* view) : view_(view) {
    signals_.emplace_back(view, "focus", G_CALLBACK(OnFocus), this);
}

PageFocus::~PageFocus() {
    if (pending_) g_cancellable_cancel(pending_.get());
}

void PageFocus::Enter(bool forward) {
    if (pending_) g_cancellable_cancel(pending_.get());
    pending_ = gtk::GObjectRef<GCancellable>::Adopt(g_cancellable_new());
    forward_ = forward;
    webkit_web_view_evaluate_javascript(view_, kLetGo, -1, kWorld, nullptr, pending_.get(), OnLetGo, this);
}

void PageFocus::OnLetGo(GObject* view, GAsyncResult* result, gpointer data) {
    gtk::OwnedError error;
    const auto value = gtk::GObjectRef<JSCValue>::Adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.Out()));
    // A later request, or the view going: this one may be gone.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<PageFocus*>(data);
    self->pending_.reset();
    // A page that did not run it (its process gone, say) keeps its focus where it was.
    if (error) {
        std::fprintf(stderr, "selvara-browser: the focus stays where it was in the page: letting go of it failed: %s\n",
                     gtk::MessageOf(error.get()));
        return;
    }
    self->SendTab();
}

void PageFocus::SendTab() {
    GtkWidget* widget = GTK_WIDGET(view_);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !gtk_widget_has_focus(widget)) return;  // the focus has moved on meanwhile
    tabTime_ = gtk_get_current_event_time();
    ours_ = true;
    passed_ = false;
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        const gtk::OwnedEvent tab =
            gtk::NewKeyEvent(type, window, GDK_KEY_Tab, forward_ ? 0 : GDK_SHIFT_MASK, tabTime_);
        gtk_widget_event(widget, tab.get());
    }
}

bool PageFocus::KeyPressed(const GdkEventKey& event) {
    if (event.time == tabTime_ && IsTab(event.keyval) && passed_) {
        passed_ = ours_ = false;
        // The view waits for the key it handed back, and would otherwise
        // take the next key meant for the page for it: so it gets it,
        // and nobody else does.
        gtk_widget_event(GTK_WIDGET(view_), reinterpret_cast<GdkEvent*>(const_cast<GdkEventKey*>(&event)));
        return true;
    }
    // Another key: the page has long taken the Tab before it.
    ours_ = passed_ = false;
    if (IsTab(event.keyval) && gtk_widget_has_focus(GTK_WIDGET(view_))) tabTime_ = event.time;
    return false;
}

// The focus moves on from the page while no key is being handled: the page
// has passed it on, its Tab having found nothing further in it. Not for a
// Tab of ours, which was to bring the focus in: a page with nothing to focus
// keeps it itself.
gboolean PageFocus::OnFocus(GtkWidget* view, GtkDirectionType direction, gpointer data) {
    auto* self = static_cast<PageFocus*>(data);
    if (!gtk_widget_has_focus(view) || gtk::HandlingKey()) return FALSE;
    self->passed_ = true;
    if (self->ours_) return TRUE;
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
    return self->leaving_ && self->leaving_(direction == GTK_DIR_TAB_FORWARD);
}

}  // namespace vcl::webkit
