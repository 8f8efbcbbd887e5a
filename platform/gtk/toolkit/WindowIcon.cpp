// Decoding the icon's sizes and handing them to the X server takes a tenth
// of the time to the window, and nobody sees the icon before the window is on
// screen: until then it waits, and then until more urgent work is done.
#include "Toolkit.h"

namespace vcl::gtk {

void WindowIcon::Set(const std::vector<std::string_view>& pngs) {
    pending_.assign(pngs.begin(), pngs.end());
    if (gtk_widget_get_mapped(GTK_WIDGET(window_))) Apply();
    else if (!mapped_.Instance()) mapped_ = SignalConnection(window_, "map-event", G_CALLBACK(OnMapped), this);
}

gboolean WindowIcon::OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowIcon*>(data);
    if (!self->idle_) self->idle_ = SourceId(g_idle_add_full(G_PRIORITY_LOW, OnIdle, self, nullptr));
    return FALSE;
}

gboolean WindowIcon::OnIdle(gpointer data) {
    auto* self = static_cast<WindowIcon*>(data);
    self->idle_.Ended();
    self->Apply();
    return G_SOURCE_REMOVE;
}

void WindowIcon::Apply() {
    if (pending_.empty()) return;
    std::vector<GObjectRef<GdkPixbuf>> icons;
    for (const std::string& data : pending_) {
        auto loader = GObjectRef<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new());
        const bool read =
            gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr);
        if (gdk_pixbuf_loader_close(loader.get(), nullptr) && read) {
            if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get()))
                icons.push_back(GObjectRef<GdkPixbuf>::Retain(icon));
        }
    }
    pending_.clear();
    OwnedList list;
    for (const auto& icon : icons) Append(list, icon.get());
    gtk_window_set_icon_list(window_, list.get());
}

}  // namespace vcl::gtk
