/*
 * Shows the address of the link under the pointer in a bubble at the bottom-left of the page's
 * layers, and hides it when the pointer is over no link or leaves the view. The constructor only
 * connects the two signals. The widgets are built at the first Show with a non-empty address, so
 * Hide may run before any bubble exists.
 */
#include "Conveniences.h"

namespace vcl::webkit {

LinkBubble::LinkBubble(WebKitWebView* view, Layers& layers) : layers_(layers) {
    signals_.emplace_back(view, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
    signals_.emplace_back(view, "leave-notify-event", G_CALLBACK(OnLeave), this);
}

void LinkBubble::Build() {
    bubble_ = gtk_event_box_new();
    label_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label_), 90);
    gtk_label_set_single_line_mode(GTK_LABEL(label_), TRUE);
    // Addresses are laid out left to right whatever the locale's direction.
    gtk_widget_set_direction(label_, GTK_TEXT_DIR_LTR);
    gtk_container_add(GTK_CONTAINER(bubble_), label_);
    Style(bubble_, layers_.Css(), "selvara-bubble");
    gtk_widget_set_halign(bubble_, GTK_ALIGN_START);
    gtk_widget_set_valign(bubble_, GTK_ALIGN_END);
    gtk_widget_show(label_);
    // A show-all on the layers then leaves the empty bubble hidden; only Show reveals it.
    gtk_widget_set_no_show_all(bubble_, TRUE);
    layers_.Add(bubble_, Layers::kBubble, true);
}

void LinkBubble::OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
    const bool link = webkit_hit_test_result_context_is_link(hit);
    // A target that is no link passes nullptr, which Show turns into Hide.
    static_cast<LinkBubble*>(self)->Show(link ? webkit_hit_test_result_get_link_uri(hit) : nullptr);
}

gboolean LinkBubble::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
    static_cast<LinkBubble*>(self)->Hide();
    // FALSE lets other leave handlers still run.
    return FALSE;
}

void LinkBubble::Show(const char* uri) {
    if (!uri || !*uri) {
        Hide();
        return;
    }
    if (!bubble_) Build();
    gtk_label_set_text(GTK_LABEL(label_), BubbleText(uri).c_str());
    gtk_widget_show(bubble_);
}

}  // namespace vcl::webkit
