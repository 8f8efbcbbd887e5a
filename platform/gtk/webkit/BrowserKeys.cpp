// The browser's keys over the page area: reload, back and forward, print,
// find, zoom, the inspector and the downloads panel. The view hands them
// every key its window hears, before the widget with the focus does.
#include "Conveniences.h"

namespace vcl::webkit {

bool Conveniences::KeyPressed(GtkWidget* toplevel, const GdkEventKey& event) {
    const guint mods = event.state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    const guint key = gdk_keyval_to_lower(event.keyval);
    constexpr guint C = GDK_CONTROL_MASK, S = GDK_SHIFT_MASK, A = GDK_MOD1_MASK;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
    const bool inFind = focus && focus == find_.Entry();
    const bool onPage = focus == GTK_WIDGET(view_);

    if ((key == GDK_KEY_F5 && mods == 0) || (key == GDK_KEY_r && mods == C)) {
        commands_.reload();
    } else if ((key == GDK_KEY_F5 && mods == C) || (key == GDK_KEY_r && mods == (C | S))) {
        commands_.reloadFromServer();
    } else if (key == GDK_KEY_Left && mods == A) {
        commands_.back();
    } else if (key == GDK_KEY_Right && mods == A) {
        commands_.forward();
    } else if (key == GDK_KEY_p && mods == C) {
        print_.Print(true);
    } else if (key == GDK_KEY_f && mods == C) {
        find_.Open();
    } else if (key == GDK_KEY_F3 && (mods == 0 || mods == S)) {
        find_.Again(mods == S);
    } else if (key == GDK_KEY_Escape && mods == 0 && find_.Visible() && (inFind || onPage)) {
        find_.Close();
        return inFind;  // on the page, Escape still reaches the page as well
    } else if ((key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add) && (mods & ~S) == C) {
        zoom_.Step(+1);
    } else if ((key == GDK_KEY_minus || key == GDK_KEY_KP_Subtract) && (mods & ~S) == C) {
        zoom_.Step(-1);
    } else if ((key == GDK_KEY_0 || key == GDK_KEY_KP_0) && mods == C) {
        zoom_.Set(1.0);
    } else if ((key == GDK_KEY_F12 && mods == 0) || (key == GDK_KEY_c && mods == (C | S))) {
        ToggleInspector();
    } else if (key == GDK_KEY_j && mods == C) {
        downloads_.Toggle();
    } else {
        return false;
    }
    return true;
}

void Conveniences::ToggleInspector() {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
}

}  // namespace vcl::webkit
