// Decoding the icon's sizes and handing them to the X server takes a tenth
// of the time to the window, and nobody sees the icon before the window is on
// screen. Then the engine's processes start, on the same few cores, until the
// first page has its title: the icon waits for that title (the window takes it
// as its own), and then until more urgent work is done. A page without a
// title, or one that never loads, still gets the icon a few seconds later.
#include <cstdio>

#include "Toolkit.h"

namespace vcl::gtk {

void WindowIcon::Set(const std::vector<std::string_view>& pngs) {
    pending_.assign(pngs.begin(), pngs.end());
    if (gtk_widget_get_mapped(GTK_WIDGET(window_))) {
        Apply();
        return;
    }
    if (!mapped_.Instance()) mapped_ = SignalConnection(window_, "map-event", G_CALLBACK(OnMapped), this);
}

// Titles the window had before it was on screen are not the page's.
gboolean WindowIcon::OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowIcon*>(data);
    if (!self->title_.Instance())
        self->title_ = SignalConnection(self->window_, "notify::title", G_CALLBACK(OnTitle), self);
    if (!self->noTitle_) self->noTitle_ = SourceId(g_timeout_add(self->noTitleMs_, OnNoTitle, self));
    return FALSE;
}

void WindowIcon::OnTitle(GObject*, GParamSpec*, gpointer data) { static_cast<WindowIcon*>(data)->Due(); }

gboolean WindowIcon::OnNoTitle(gpointer data) {
    auto* self = static_cast<WindowIcon*>(data);
    self->noTitle_.Ended();
    self->Due();
    return G_SOURCE_REMOVE;
}

void WindowIcon::Due() {
    if (!idle_ && !pending_.empty()) idle_ = SourceId(g_idle_add_full(G_PRIORITY_LOW, OnIdle, this, nullptr));
}

gboolean WindowIcon::OnIdle(gpointer data) {
    auto* self = static_cast<WindowIcon*>(data);
    self->idle_.Ended();
    self->Apply();
    return G_SOURCE_REMOVE;
}

// One size of the icon; empty when its data is no image, which is said on
// stderr: the window then goes without that size.
GObjectRef<GdkPixbuf> WindowIcon::Decode(const std::string& png) {
    auto loader = GObjectRef<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new());
    OwnedError error;
    bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                                        error.Out());
    // Closed after a failed write too, or the loader complains as it goes.
    read = gdk_pixbuf_loader_close(loader.get(), read ? error.Out() : nullptr) && read;
    GdkPixbuf* icon = read ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!icon) {
        std::fprintf(stderr, "selvara-browser: a size of the window's icon (%zu bytes) cannot be read: %s\n",
                     png.size(), read ? "it holds no image" : MessageOf(error.get()));
        return {};
    }
    return GObjectRef<GdkPixbuf>::Retain(icon);
}

void WindowIcon::Apply() {
    noTitle_.Remove();
    title_.Disconnect();
    mapped_.Disconnect();
    if (pending_.empty()) return;
    std::vector<GObjectRef<GdkPixbuf>> icons;
    for (const std::string& png : pending_)
        if (auto icon = Decode(png)) icons.push_back(std::move(icon));
    pending_.clear();
    OwnedList list;
    for (const auto& icon : icons) Append(list, icon.get());
    gtk_window_set_icon_list(window_, list.get());
}

}  // namespace vcl::gtk
