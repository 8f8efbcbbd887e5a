/*
 * Zooms the page with Ctrl and the wheel. Each step moves the level through NextZoom, and Set
 * applies it and shows its label over the page for kShownMs before a timeout hides it. The label
 * is built on first use and added to the layers.
 */
#include "Conveniences.h"

namespace vcl::webkit {
namespace {
constexpr guint kShownMs = 1500;
}

Zoom::Zoom(WebKitWebView* view, Layers& layers) : view_(view), layers_(layers) {
    signals_.emplace_back(view, "scroll-event", G_CALLBACK(OnScroll), this);
}

GtkWidget* Zoom::Label() {
    // Built once, on the first Set, and kept in the layers after that.
    if (label_) return label_;
    label_ = gtk_label_new("");
    Style(label_, layers_.Css(), "selvara-zoom");
    gtk_widget_set_halign(label_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(label_, GTK_ALIGN_START);
    gtk_widget_set_margin_top(label_, 16);
    gtk_widget_set_no_show_all(label_, TRUE);
    layers_.Add(label_, Layers::kZoom, true);
    return label_;
}

void Zoom::Set(double level) {
    webkit_web_view_set_zoom_level(view_, level);
    gtk_label_set_text(GTK_LABEL(Label()), ZoomLabel(level).c_str());
    gtk_widget_show(label_);
    hide_ = gtk::SourceId(g_timeout_add(kShownMs, OnHide, this));
}

void Zoom::Step(int direction) { Set(NextZoom(webkit_web_view_get_zoom_level(view_), direction)); }

gboolean Zoom::OnHide(gpointer data) {
    auto* self = static_cast<Zoom*>(data);
    // GLib drops the source itself on G_SOURCE_REMOVE, so hide_ is told first that it has ended.
    self->hide_.Ended();
    gtk_widget_hide(self->label_);
    return G_SOURCE_REMOVE;
}

// Ctrl with the wheel zooms, whichever way the device scrolls.
gboolean Zoom::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<Zoom*>(data);
    // Only Ctrl alone among the usual modifiers counts, so Ctrl+Shift with the wheel goes to the
    // page.
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
    int direction = 0;
    if (event->direction == GDK_SCROLL_UP) direction = +1;
    else if (event->direction == GDK_SCROLL_DOWN) direction = -1;
    else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) direction = event->delta_y < 0 ? +1 : -1;
    if (direction) self->Step(direction);
    // Every Ctrl scroll is consumed, even a sideways one that zooms nothing, so the page never
    // scrolls under it.
    return TRUE;
}

}  // namespace vcl::webkit
