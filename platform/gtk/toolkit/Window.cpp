// The form's window: a toplevel holding one layout, which tells the layer of
// its size, of a request to close and of a change of DPI. Never of a move or
// of minimising: WebKitGTK follows its toplevel by itself.
#include <gdk/gdkwayland.h>

#include <algorithm>

#include "Css.h"
#include "Scaling.h"
#include "Toolkit.h"

namespace vcl::gtk {
namespace {

// window_ owns the toplevel. overlay_, layout_ and notice_ are plain pointers to widgets the
// window holds once the constructor has packed them: window, then overlay, then layout, with
// notice as the overlay's top layer. events_ is a reference used from every signal and timer
// callback. Members are destroyed in reverse order, so signals_ and the sources go before window_.
class FormPeer : public native::Window, public Container {
public:
    explicit FormPeer(native::WindowEvents& events)
        : font_(GObjectRef<GtkCssProvider>::Adopt(gtk_css_provider_new())),
          window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
          overlay_(GTK_OVERLAY(gtk_overlay_new())),
          layout_(GTK_LAYOUT(gtk_layout_new(nullptr, nullptr))),
          notice_(gtk_label_new("")),
          events_(events),
          icon_(GTK_WINDOW(window_.get())) {
        GtkWidget* window = window_.get();
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        gtk_style_context_add_class(gtk_widget_get_style_context(window), "selvara-form");
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(overlay_));
        gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(layout_));
        gtk_widget_show(GTK_WIDGET(overlay_));
        gtk_widget_show(GTK_WIDGET(layout_));
        // Over everything in the window, the page included; the pointer goes through.
        gtk_style_context_add_class(gtk_widget_get_style_context(notice_), "selvara-notice");
        gtk_widget_set_halign(notice_, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(notice_, GTK_ALIGN_START);
        // Keeps the notice hidden even when the window is shown with everything in it. Only
        // SetFullScreen shows it.
        gtk_widget_set_no_show_all(notice_, TRUE);
        gtk_overlay_add_overlay(overlay_, notice_);
        gtk_overlay_set_overlay_pass_through(overlay_, notice_, TRUE);
        // Installed on the window's own style context, not on the screen, so each form carries its
        // own font.
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(font_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        signals_.emplace_back(layout_, "size-allocate", G_CALLBACK(OnAllocate), this);
        signals_.emplace_back(window, "delete-event", G_CALLBACK(OnDelete), this);
        signals_.emplace_back(window, "key-press-event", G_CALLBACK(OnKey), this);
        signals_.emplace_back(window, "window-state-event", G_CALLBACK(OnState), this);
        // A change of the window's scale factor and a change of the global gtk-xft-dpi setting
        // both recompute the DPI in OnDpi.
        signals_.emplace_back(window, "notify::scale-factor", G_CALLBACK(OnDpi), this);
        signals_.emplace_back(gtk_settings_get_default(), "notify::gtk-xft-dpi", G_CALLBACK(OnDpi), this);
    }

    // Position and size come from the window manager, which centres the window, and from
    // SetClientSize.
    void SetBounds(int, int, int, int) override {}
    void SetText(const String& text) override { gtk_window_set_title(Gtk(), ToUtf8(text).c_str()); }
    String GetText() const override {
        const char* title = gtk_window_get_title(Gtk());
        return FromUtf8(title ? title : "");
    }
    void* Handle() const override { return window_.get(); }
    void SetFocusOrder(const std::vector<native::Widget*>& children) override {
        SetFocusChain(layout_, children);
    }
    GtkLayout* Children() const override { return layout_; }
    void SetFocus(TFocusReason) override { gtk_window_present(Gtk()); }
    bool HasFocus() const override { return gtk_widget_has_focus(window_.get()); }
    void SetVisible(bool visible) override { visible ? Show() : Hide(); }

    // Sizes are clamped to at least 1, so a width of 0 becomes 1. Before realisation only the
    // default size can be set; after it, the window is resized.
    void SetClientSize(int width, int height) override {
        width = std::max(width, 1);
        height = std::max(height, 1);
        if (gtk_widget_get_realized(window_.get())) gtk_window_resize(Gtk(), width, height);
        else gtk_window_set_default_size(Gtk(), width, height);
    }
    void SetFont(const native::FontSpec& font) override { LoadCss(font_.get(), FontCss(font)); }
    void SetIcon(const std::vector<std::string_view>& pngs) override { icon_.Set(pngs); }
    void Show() override { gtk_widget_show(window_.get()); }
    void Hide() override { gtk_widget_hide(window_.get()); }
    // The window manager covers the monitor the window is on, and brings
    // back its size, place and maximised state afterwards.
    void SetFullScreen(bool fullScreen, const String& notice) override {
        // Any earlier notice and its timer are cleared first, so a new call restarts the timer and
        // leaving full screen never leaves a notice behind.
        noticeEnd_.Remove();
        gtk_widget_hide(notice_);
        if (!fullScreen) {
            gtk_window_unfullscreen(Gtk());
            return;
        }
        gtk_window_fullscreen(Gtk());
        if (notice.empty()) return;
        gtk_label_set_text(GTK_LABEL(notice_), ToUtf8(notice).c_str());
        gtk_widget_show(notice_);
        // The notice is hidden again by OnNoticeEnd after kNoticeMs, 4000 ms.
        noticeEnd_ = SourceId(g_timeout_add(kNoticeMs, OnNoticeEnd, this));
    }

private:
    GtkWindow* Gtk() const { return GTK_WINDOW(window_.get()); }

    // Children moved or resized inside an allocation would not be laid out
    // again until something else asks, so the layer hears of the new size
    // just after the allocation instead of during it.
    static void OnAllocate(GtkWidget*, GdkRectangle* a, gpointer data) {
        auto* self = static_cast<FormPeer*>(data);
        // Each allocation only records its size. While an idle source is already queued no second
        // one is added, so a burst of allocations reaches the layer once, with the last size.
        self->allocated_ = {a->width, a->height};
        if (!self->resize_) self->resize_ = SourceId(g_idle_add_full(G_PRIORITY_HIGH_IDLE, OnResizeIdle, self, nullptr));
    }
    static gboolean OnResizeIdle(gpointer data) {
        auto* self = static_cast<FormPeer*>(data);
        // Ended clears resize_ because returning G_SOURCE_REMOVE ends the source, which lets the
        // next allocation queue a new one.
        self->resize_.Ended();
        self->events_.ClientResized(self->allocated_.first, self->allocated_.second);
        return G_SOURCE_REMOVE;
    }
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<FormPeer*>(self)->events_.CloseRequested();
        // TRUE keeps GTK from destroying the window; whether it closes is left to the layer.
        return TRUE;
    }
    // The window hears of a key before the widget with the focus, the page
    // included, since GTK hands every key to the window first.
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
        TShortCut key;
        // FALSE lets a key with no shortcut code go on to the focused widget. Otherwise the
        // layer's answer decides whether the key is consumed.
        if (!ShortCutOf(*event, key)) return FALSE;
        return static_cast<FormPeer*>(self)->events_.ShortCut(key);
    }
    static gboolean OnState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* self = static_cast<FormPeer*>(data);
        // However the window left full screen, the notice and its timer go with it before the
        // layer hears of the change.
        if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
            const bool full = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            if (!full) {
                self->noticeEnd_.Remove();
                gtk_widget_hide(self->notice_);
            }
            self->events_.FullScreenChanged(full);
        }
        // FALSE lets other handlers see the state change too.
        return FALSE;
    }
    static gboolean OnNoticeEnd(gpointer data) {
        auto* self = static_cast<FormPeer*>(data);
        // The timer ends by returning G_SOURCE_REMOVE, so noticeEnd_ is told the source is gone
        // before it is cleared.
        self->noticeEnd_.Ended();
        gtk_widget_hide(self->notice_);
        return G_SOURCE_REMOVE;
    }
    static void OnDpi(GObject*, GParamSpec*, gpointer self) {
        auto* p = static_cast<FormPeer*>(self);
        p->events_.DpiChanged(WindowDpi(p->window_.get()));
    }

    GObjectRef<GtkCssProvider> font_;
    static constexpr guint kNoticeMs = 4000;

    OwnedWidget<> window_;
    GtkOverlay* overlay_;
    GtkLayout* layout_;
    GtkWidget* notice_;
    SourceId noticeEnd_;
    native::WindowEvents& events_;
    WindowIcon icon_;
    std::pair<int, int> allocated_{0, 0};
    SourceId resize_;
    std::vector<SignalConnection> signals_;
};

}  // namespace

// Without a widget, the default display and a scale of 1 are used. Any display that is not Wayland
// counts as X11. Example: X11 with gtk-xft-dpi 196608 (192 × 1024) and scale 2 gives 96.
int WindowDpi(GtkWidget* w) {
    gint xft = 0;
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &xft, nullptr);
    GdkDisplay* display = w ? gtk_widget_get_display(w) : gdk_display_get_default();
    const DisplayServer server =
        display && GDK_IS_WAYLAND_DISPLAY(display) ? DisplayServer::Wayland : DisplayServer::X11;
    return FormDpi(server, xft, w ? gtk_widget_get_scale_factor(w) : 1);
}

// The events object is kept by reference, so it has to outlive the form.
std::unique_ptr<native::Window> CreateForm(native::WindowEvents& events) { return std::make_unique<FormPeer>(events); }

}  // namespace vcl::gtk
