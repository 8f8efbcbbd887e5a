/*
 * Builds one web view's conveniences. The view goes into a GtkOverlay that takes its place, and
 * Layers stacks each part's widgets there by depth. One CSS provider, parsed at first use, gives
 * those widgets their look through Style and Button. Conveniences builds its parts in member order
 * and stores itself on the view as object data, so Of can find it from the bare view until it is
 * destroyed.
 */
#include "Conveniences.h"

#include "Css.h"

namespace vcl::webkit {
namespace {

// Object data key on the view; the constructor sets it and the destructor clears it.
constexpr const char* kDataKey = "selvara-conveniences";

// Every selector starts with one of the conveniences' own classes, so these rules reach only
// widgets that have such a class or sit inside one.
constexpr const char* kCss = R"css(
.selvara-findbar { background: #ffffff; border: 1px solid #9a9a9a; border-radius: 4px; padding: 4px; }
.selvara-findbar entry { min-height: 24px; min-width: 180px; padding: 0 6px; }
.selvara-findbar entry.selvara-nomatch { background: #fde8e8; color: #a00000; }
.selvara-findbar label { padding: 0 6px; color: #333333; }
.selvara-findbar label.selvara-nomatch { color: #a00000; }
.selvara-findbar button, .selvara-downloads button { min-height: 24px; min-width: 24px; padding: 0 6px; }
.selvara-zoom { background: rgba(40, 40, 40, 0.85); color: #ffffff; border-radius: 6px; padding: 8px 16px;
                font-size: 18px; }
.selvara-bubble { background: #f2f2f2; color: #202020; border: 1px solid #b5b5b5; border-radius: 0 4px 0 0;
                  padding: 2px 6px; font-size: 12px; }
.selvara-downloads { background: #ffffff; border: 1px solid #9a9a9a; border-radius: 4px; padding: 8px; }
.selvara-downloads .selvara-title { font-weight: bold; }
.selvara-downloads .selvara-status { color: #444444; font-size: 12px; }
.selvara-downloads progressbar progress, .selvara-downloads progressbar trough { min-height: 6px; }
)css";

GtkOverlay* NewOverlay(WebKitWebView* view) {
    GtkWidget* overlay = gtk_overlay_new();
    // The view becomes the overlay's main child, and the parts are laid over it.
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    return GTK_OVERLAY(overlay);
}

}  // namespace

GtkCssProvider* Layers::Css() {
    if (!css_) {
        css_ = gtk::GObjectRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
        gtk::LoadCss(css_.get(), kCss);
    }
    return css_.get();
}

void Layers::Add(GtkWidget* widget, Depth depth, bool passThrough) {
    int below = 0;
    // The index is the count of lower depths already in use, and a lower index lies beneath. If
    // downloads went in first at 0, zoom then takes 0 under it, and find takes 1 between them.
    for (int d = 0; d < depth; ++d) below += added_[d];
    added_[depth] = true;
    gtk_overlay_add_overlay(overlay_, widget);
    gtk_overlay_reorder_overlay(overlay_, widget, below);
    if (passThrough) gtk_overlay_set_overlay_pass_through(overlay_, widget, TRUE);
}

void Style(GtkWidget* widget, GtkCssProvider* css, const char* cssClass) {
    GtkStyleContext* ctx = gtk_widget_get_style_context(widget);
    // Above the window's own look, which styles every button and entry.
    gtk_style_context_add_provider(ctx, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 5);
    // Children get the provider but not the class. The outer widget matches the class, and
    // descendant rules reach the rest, internal children such as a button's label included.
    if (cssClass) gtk_style_context_add_class(ctx, cssClass);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, gpointer p) { Style(child, static_cast<GtkCssProvider*>(p)); },
            css);
    }
}

GtkWidget* Button(const char* label, const char* tip, GtkCssProvider* css, Signals& signals, GCallback onClick,
                  gpointer data) {
    GtkWidget* b = gtk_button_new_with_label(label);
    gtk_widget_set_tooltip_text(b, tip);
    // Clicking leaves the focus where it was.
    gtk_widget_set_can_focus(b, FALSE);
    Style(b, css);
    signals.emplace_back(b, "clicked", onClick, data);
    return b;
}

// The parts go before the overlay that holds their widgets: each one's
// handlers first.
Conveniences::Conveniences(WebKitWebView* view, ViewCommands commands)
    : view_(view), commands_(std::move(commands)), overlay_(NewOverlay(view)), layers_(overlay_.get()),
      zoom_(view, layers_), find_(view, layers_), bubble_(view, layers_), print_(view), policies_(view),
      downloads_(layers_) {
    g_object_set_data(G_OBJECT(view_), kDataKey, this);
    // Only the overlay is shown here; each part adds its widgets when it first needs them.
    gtk_widget_show(Outer());
}

Conveniences::~Conveniences() { g_object_set_data(G_OBJECT(view_), kDataKey, nullptr); }

Conveniences* Conveniences::Of(WebKitWebView* view) {
    // Null for a null view, or for a view with no Conveniences attached.
    return view ? static_cast<Conveniences*>(g_object_get_data(G_OBJECT(view), kDataKey)) : nullptr;
}

// What was found or offered on the page being left means nothing on the next.
void Conveniences::NavigationStarted() {
    print_.CloseDialog();
    bubble_.Hide();
    // Zoom and the downloads panel stay as they are across documents.
    find_.NavigationStarted();
}

}  // namespace vcl::webkit
