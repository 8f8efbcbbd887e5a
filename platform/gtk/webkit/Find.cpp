/*
 * Drives the find bar laid over the page, which counts matches and steps between them through
 * WebKit's find controller. The widgets are built lazily, on the first Open (or Again). Typing in
 * the entry restarts a search, while Enter, Shift+Enter and the buttons step through the matches.
 * The controller's signals arrive later and set matches_ and current_, which Search also moves.
 * ShowCount then shows "n of m" or "No matches" from those two fields. Search reads entry_, so it
 * is called only after Build has made it.
 */
#include "Conveniences.h"

#include <string>

namespace vcl::webkit {

// No widget is made here; bar_, entry_ and count_ stay unset until Build runs.
FindBar::FindBar(WebKitWebView* view, Layers& layers) : view_(view), layers_(layers) {}

void FindBar::Build() {
    bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    entry_ = gtk_entry_new();
    count_ = gtk_label_new("");
    GtkCssProvider* css = layers_.Css();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find on page");
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 22);
    gtk_label_set_width_chars(GTK_LABEL(count_), 10);
    GtkBox* box = GTK_BOX(bar_);
    gtk_box_pack_start(box, entry_, FALSE, FALSE, 0);
    gtk_box_pack_start(box, count_, FALSE, FALSE, 0);
    // The unary plus turns each captureless lambda into a plain function pointer, which G_CALLBACK
    // needs. The FindBar is passed to them as the user data.
    auto previous = +[](GtkButton*, gpointer p) { static_cast<FindBar*>(p)->Search(false, true); };
    auto next = +[](GtkButton*, gpointer p) { static_cast<FindBar*>(p)->Search(false, false); };
    auto close = +[](GtkButton*, gpointer p) { static_cast<FindBar*>(p)->Close(); };
    gtk_box_pack_start(box, Button("\u2191", "Previous match (Shift+F3)", css, signals_, G_CALLBACK(previous), this),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(box, Button("\u2193", "Next match (F3)", css, signals_, G_CALLBACK(next), this), FALSE, FALSE,
                       0);
    gtk_box_pack_start(box, Button("\u2715", "Close (Esc)", css, signals_, G_CALLBACK(close), this), FALSE, FALSE, 0);
    Style(bar_, css, "selvara-findbar");
    gtk_widget_set_halign(bar_, GTK_ALIGN_END);
    gtk_widget_set_valign(bar_, GTK_ALIGN_START);
    gtk_widget_set_margin_top(bar_, 8);
    gtk_widget_set_margin_end(bar_, 24);
    // The children are shown first, so a later gtk_widget_show(bar_) reveals the whole bar. The
    // bar is then hidden, and no_show_all keeps a show_all on an ancestor from making it visible.
    gtk_widget_show_all(bar_);
    gtk_widget_hide(bar_);
    gtk_widget_set_no_show_all(bar_, TRUE);
    layers_.Add(bar_, Layers::kFind, false);
    signals_.emplace_back(entry_, "changed", G_CALLBACK(OnChanged), this);
    signals_.emplace_back(entry_, "key-press-event", G_CALLBACK(OnKey), this);
    WebKitFindController* find = webkit_web_view_get_find_controller(view_);
    signals_.emplace_back(find, "counted-matches", G_CALLBACK(OnCounted), this);
    signals_.emplace_back(find, "found-text", G_CALLBACK(OnFound), this);
    signals_.emplace_back(find, "failed-to-find-text", G_CALLBACK(OnNotFound), this);
}

void FindBar::Open() {
    if (!bar_) Build();
    // A search runs again only when a closed bar with text is reopened. An open bar is just
    // focused, so its place among the matches is kept.
    const bool wasOpen = Visible();
    gtk_widget_show(bar_);
    gtk_widget_grab_focus(entry_);  // selects what the entry holds, to be typed over
    if (!wasOpen && gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) Search(true, false);
}

void FindBar::Close() {
    if (!bar_) return;
    // Finishing the search clears the page's highlights before the bar hides.
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
    gtk_widget_hide(bar_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// With no entry yet, or an empty one, F3 opens the bar instead of searching.
void FindBar::Again(bool backwards) {
    if (!entry_ || gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) Open();
    else Search(false, backwards);
}

void FindBar::NavigationStarted() {
    if (!Visible()) return;
    // Focus goes back to the view only if the entry had it, so focus that was elsewhere is not
    // taken.
    const bool focused = gtk_widget_has_focus(entry_);
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
    gtk_widget_hide(bar_);
    if (focused) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::OnChanged(GtkEditable*, gpointer self) { static_cast<FindBar*>(self)->Search(true, false); }

gboolean FindBar::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    // Other keys return FALSE, so the entry still gets them as typing.
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
    self->Search(false, (event->state & GDK_SHIFT_MASK) != 0);
    return TRUE;
}

void FindBar::Search(bool restart, bool backwards) {
    WebKitFindController* find = webkit_web_view_get_find_controller(view_);
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (!text || !*text) {
        webkit_find_controller_search_finish(find);
        matches_ = current_ = 0;
        gtk_label_set_text(GTK_LABEL(count_), "");
        gtk_style_context_remove_class(gtk_widget_get_style_context(entry_), "selvara-nomatch");
        gtk_style_context_remove_class(gtk_widget_get_style_context(count_), "selvara-nomatch");
        return;
    }
    const guint options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    // A new search resets current_ and asks for a count and the first match. The results come back
    // later through OnCounted and OnFound, which set the numbers.
    if (restart || g_strcmp0(webkit_find_controller_get_search_text(find), text) != 0) {
        current_ = 0;
        webkit_find_controller_count_matches(find, text, options, G_MAXUINT);
        webkit_find_controller_search(find, text, options, G_MAXUINT);
        return;
    }
    // Until a count has arrived there is nothing to step through, so Enter does nothing.
    if (matches_ == 0) return;
    if (backwards) {
        // The position wraps the same way the search does. For example, with 5 matches, going back
        // from 1 gives 5, and going forward from 5 gives 1.
        current_ = current_ <= 1 ? matches_ : current_ - 1;
        webkit_find_controller_search_previous(find);
    } else {
        current_ = current_ >= matches_ ? 1 : current_ + 1;
        webkit_find_controller_search_next(find);
    }
    ShowCount();
}

void FindBar::OnCounted(WebKitFindController*, guint count, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    self->matches_ = count;
    // The first match is taken as current only when no step has been counted yet.
    if (count > 0 && self->current_ == 0) self->current_ = 1;
    self->ShowCount();
}

void FindBar::OnFound(WebKitFindController*, guint count, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    // A count from found-text is used only if no count has arrived yet, and G_MAXUINT is never
    // taken as a count.
    if (self->matches_ == 0 && count > 0 && count != G_MAXUINT) self->matches_ = count;
    if (self->current_ == 0 && self->matches_ > 0) self->current_ = 1;
    self->ShowCount();
}

void FindBar::OnNotFound(WebKitFindController*, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    // A failed search clears both numbers, so ShowCount shows "No matches".
    self->matches_ = self->current_ = 0;
    self->ShowCount();
}

void FindBar::ShowCount() {
    GtkStyleContext* entry = gtk_widget_get_style_context(entry_);
    GtkStyleContext* count = gtk_widget_get_style_context(count_);
    if (matches_ == 0) {
        gtk_label_set_text(GTK_LABEL(count_), "No matches");
        gtk_style_context_add_class(entry, "selvara-nomatch");
        gtk_style_context_add_class(count, "selvara-nomatch");
        return;
    }
    gtk_style_context_remove_class(entry, "selvara-nomatch");
    gtk_style_context_remove_class(count, "selvara-nomatch");
    // For example, current_ 2 and matches_ 7 give "2 of 7".
    const std::string text = std::to_string(current_) + " of " + std::to_string(matches_);
    gtk_label_set_text(GTK_LABEL(count_), text.c_str());
}

}  // namespace vcl::webkit
