// The GTK 3 side of the widget seam. Every form and panel is a GtkLayout, so
// children sit at exact pixel positions (negative ones included) and the
// window can shrink below its children's extent, which then are cut off.
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Native.h"
#include "vcl/Text.h"

namespace vcl::native {
namespace {

const char* OrEmpty(const char* s) { return s ? s : ""; }

// Widget metrics that the stored layout's sizes rely on, whatever the theme.
constexpr const char* kBaseCss = R"css(
.selvara-form button { min-height: 0; min-width: 0; padding: 0 4px; }
.selvara-form button label { padding: 0; }
.selvara-form entry { min-height: 0; min-width: 0; padding: 0 4px; }
)css";

// GTK's own entry buffer stops at 65,535 bytes and drops the rest of a paste
// without a word; this one keeps whatever the user puts in the field.
struct UnboundedBuffer {
    GtkEntryBuffer parent;
    std::string* text;
    guint chars;
};
struct UnboundedBufferClass {
    GtkEntryBufferClass parent;
};
G_DEFINE_TYPE(UnboundedBuffer, unbounded_buffer, GTK_TYPE_ENTRY_BUFFER)

UnboundedBuffer* AsUnbounded(GtkEntryBuffer* b) { return reinterpret_cast<UnboundedBuffer*>(b); }

void unbounded_buffer_init(UnboundedBuffer* self) {
    self->text = new std::string();
    self->chars = 0;
}

void unbounded_buffer_finalize(GObject* object) {
    delete reinterpret_cast<UnboundedBuffer*>(object)->text;
    G_OBJECT_CLASS(unbounded_buffer_parent_class)->finalize(object);
}

const gchar* UnboundedGetText(GtkEntryBuffer* buffer, gsize* bytes) {
    UnboundedBuffer* self = AsUnbounded(buffer);
    if (bytes) *bytes = self->text->size();
    return self->text->c_str();
}

guint UnboundedGetLength(GtkEntryBuffer* buffer) { return AsUnbounded(buffer)->chars; }

guint UnboundedInsert(GtkEntryBuffer* buffer, guint position, const gchar* chars, guint count) {
    UnboundedBuffer* self = AsUnbounded(buffer);
    position = std::min(position, self->chars);
    const gchar* end = g_utf8_offset_to_pointer(chars, count);
    const char* base = self->text->c_str();
    size_t at = static_cast<size_t>(g_utf8_offset_to_pointer(base, position) - base);
    self->text->insert(at, chars, static_cast<size_t>(end - chars));
    self->chars += count;
    gtk_entry_buffer_emit_inserted_text(buffer, position, chars, count);
    return count;
}

guint UnboundedDelete(GtkEntryBuffer* buffer, guint position, guint count) {
    UnboundedBuffer* self = AsUnbounded(buffer);
    if (position > self->chars) position = self->chars;
    count = std::min(count, self->chars - position);
    if (count == 0) return 0;
    const char* base = self->text->c_str();
    const char* from = g_utf8_offset_to_pointer(base, position);
    const char* to = g_utf8_offset_to_pointer(from, count);
    self->text->erase(static_cast<size_t>(from - base), static_cast<size_t>(to - from));
    self->chars -= count;
    gtk_entry_buffer_emit_deleted_text(buffer, position, count);
    return count;
}

void unbounded_buffer_class_init(UnboundedBufferClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = unbounded_buffer_finalize;
    GtkEntryBufferClass* buffer = GTK_ENTRY_BUFFER_CLASS(klass);
    buffer->get_text = UnboundedGetText;
    buffer->get_length = UnboundedGetLength;
    buffer->insert_text = UnboundedInsert;
    buffer->delete_text = UnboundedDelete;
}

class Peer : public Widget {
public:
    // Takes the floating reference of a new widget and puts it in parent.
    Peer(GtkWidget* widget, GtkLayout* parent) : widget_(widget), parent_(parent) {
        g_object_ref_sink(widget_);
        if (parent_) gtk_layout_put(parent_, widget_, 0, 0);
        gtk_widget_show(widget_);
    }
    ~Peer() override {
        gtk_widget_destroy(widget_);
        g_object_unref(widget_);
    }
    void SetBounds(int left, int top, int width, int height) override {
        if (parent_) gtk_layout_move(parent_, widget_, left, top);
        gtk_widget_set_size_request(widget_, std::max(width, 0), std::max(height, 0));
    }
    void SetText(const String&) override {}
    String GetText() const override { return {}; }
    void* Handle() const override { return widget_; }
    // Where children of this widget are put.
    virtual GtkLayout* Container() const { return nullptr; }

protected:
    GtkWidget* widget_;
    GtkLayout* parent_;
};

GtkLayout* ContainerOf(Widget& parent) {
    GtkLayout* c = static_cast<Peer&>(parent).Container();
    if (!c) throw Exception(u"This control cannot hold other controls");
    return c;
}

class CssProvider {
public:
    CssProvider() : provider_(gtk_css_provider_new()) {}
    ~CssProvider() { g_object_unref(provider_); }
    CssProvider(const CssProvider&) = delete;
    CssProvider& operator=(const CssProvider&) = delete;
    void Load(const std::string& css) { gtk_css_provider_load_from_data(provider_, css.c_str(), -1, nullptr); }
    GtkStyleProvider* Get() const { return GTK_STYLE_PROVIDER(provider_); }

private:
    GtkCssProvider* provider_;
};

class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback cb, gpointer data)
        : instance_(instance), id_(g_signal_connect(instance, signal, cb, data)) {}
    ~SignalConnection() { Disconnect(); }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    void Disconnect() {
        if (id_ && instance_) g_signal_handler_disconnect(instance_, id_);
        id_ = 0;
    }

private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

class FormPeer : public Window {
public:
    explicit FormPeer(WindowEvents& events)
        : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), layout_(GTK_LAYOUT(gtk_layout_new(nullptr, nullptr))),
          events_(events) {
        g_object_ref_sink(window_);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        gtk_style_context_add_class(gtk_widget_get_style_context(window_), "selvara-form");
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(layout_));
        gtk_widget_show(GTK_WIDGET(layout_));
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_), font_.Get(),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        allocate_ = std::make_unique<SignalConnection>(layout_, "size-allocate", G_CALLBACK(OnAllocate), this);
        delete_ = std::make_unique<SignalConnection>(window_, "delete-event", G_CALLBACK(OnDelete), this);
        scale_ = std::make_unique<SignalConnection>(window_, "notify::scale-factor", G_CALLBACK(OnDpi), this);
        dpi_ = std::make_unique<SignalConnection>(gtk_settings_get_default(), "notify::gtk-xft-dpi",
                                                  G_CALLBACK(OnDpi), this);
    }
    ~FormPeer() override {
        if (resizeSource_) g_source_remove(resizeSource_);
        if (iconSource_) g_source_remove(iconSource_);
        mapped_.reset();
        allocate_.reset();
        delete_.reset();
        scale_.reset();
        dpi_.reset();
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }

    void SetBounds(int, int, int, int) override {}
    void SetText(const String& text) override {
        gtk_window_set_title(GTK_WINDOW(window_), ToUtf8(text).c_str());
    }
    String GetText() const override { return FromUtf8(OrEmpty(gtk_window_get_title(GTK_WINDOW(window_)))); }
    void* Handle() const override { return window_; }
    void SetFocusOrder(const std::vector<Widget*>& children) override { SetChain(GTK_CONTAINER(layout_), children); }

    void SetClientSize(int width, int height) override {
        if (gtk_widget_get_realized(window_)) gtk_window_resize(GTK_WINDOW(window_), std::max(width, 1), std::max(height, 1));
        else gtk_window_set_default_size(GTK_WINDOW(window_), std::max(width, 1), std::max(height, 1));
    }
    void SetFont(const FontSpec& font) override {
        std::string family = ToUtf8(font.family);
        std::string css = "* { font-family: \"" + family + "\", sans-serif; font-size: " +
                          std::to_string(font.pixelHeight) + "px; }";
        font_.Load(css);
    }
    // Decoding the sizes and handing them to the X server takes a tenth of
    // the time to the window, and nobody sees the icon before the window is
    // on screen: until then it waits, and then until more urgent work is done.
    void SetIcon(const std::vector<std::string_view>& pngs) override {
        pendingIcons_.assign(pngs.begin(), pngs.end());
        if (gtk_widget_get_mapped(window_)) ApplyIcons();
        else if (!mapped_) mapped_ = std::make_unique<SignalConnection>(window_, "map-event", G_CALLBACK(OnMapped), this);
    }
    void Show() override { gtk_widget_show(window_); }
    void Hide() override { gtk_widget_hide(window_); }
    int Dpi() const override { return WindowDpi(window_); }

    GtkLayout* Layout() const { return layout_; }

    static int WindowDpi(GtkWidget* w) {
        gint xft = 0;
        g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &xft, nullptr);
        double dpi = xft > 0 ? xft / 1024.0 : 96.0;
        int scale = w ? gtk_widget_get_scale_factor(w) : 1;
        return static_cast<int>(std::lround(dpi / std::max(scale, 1)));
    }

    static void SetChain(GtkContainer* container, const std::vector<Widget*>& children) {
        GList* chain = nullptr;
        for (Widget* w : children) chain = g_list_append(chain, w->Handle());
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_container_set_focus_chain(container, chain);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_list_free(chain);
    }

private:
    static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<FormPeer*>(data);
        if (!self->iconSource_)
            self->iconSource_ = g_idle_add_full(G_PRIORITY_LOW, OnIconIdle, self, nullptr);
        return FALSE;
    }
    static gboolean OnIconIdle(gpointer data) {
        auto* self = static_cast<FormPeer*>(data);
        self->iconSource_ = 0;
        self->ApplyIcons();
        return G_SOURCE_REMOVE;
    }
    void ApplyIcons() {
        if (pendingIcons_.empty()) return;
        GList* list = nullptr;
        for (const std::string& data : pendingIcons_) {
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
            if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr)) {
                if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) list = g_list_append(list, g_object_ref(pb));
            } else {
                gdk_pixbuf_loader_close(loader, nullptr);
            }
            g_object_unref(loader);
        }
        pendingIcons_.clear();
        gtk_window_set_icon_list(GTK_WINDOW(window_), list);
        g_list_free_full(list, g_object_unref);
    }

    // Children moved or resized inside an allocation would not be laid out
    // again until something else asks, so the layer hears of the new size
    // just after the allocation instead of during it.
    static void OnAllocate(GtkWidget*, GdkRectangle* a, gpointer data) {
        auto* self = static_cast<FormPeer*>(data);
        self->allocated_ = {a->width, a->height};
        if (!self->resizeSource_) self->resizeSource_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, OnResizeIdle, self, nullptr);
    }
    static gboolean OnResizeIdle(gpointer data) {
        auto* self = static_cast<FormPeer*>(data);
        self->resizeSource_ = 0;
        self->events_.ClientResized(self->allocated_.first, self->allocated_.second);
        return G_SOURCE_REMOVE;
    }
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<FormPeer*>(self)->events_.CloseRequested();
        return TRUE;
    }
    static void OnDpi(GObject*, GParamSpec*, gpointer self) {
        auto* p = static_cast<FormPeer*>(self);
        p->events_.DpiChanged(p->Dpi());
    }

    GtkWidget* window_;
    GtkLayout* layout_;
    WindowEvents& events_;
    CssProvider font_;
    std::unique_ptr<SignalConnection> allocate_, delete_, scale_, dpi_, mapped_;
    std::pair<int, int> allocated_{0, 0};
    guint resizeSource_ = 0;
    std::vector<std::string> pendingIcons_;  // PNG data of each size, until the window is on screen
    guint iconSource_ = 0;
};

// FormPeer is a Window, not a Peer; this adapter lets children find its layout.
GtkLayout* ParentLayout(Widget& parent) {
    if (auto* f = dynamic_cast<FormPeer*>(&parent)) return f->Layout();
    return ContainerOf(parent);
}

class PanelPeer : public Peer {
public:
    explicit PanelPeer(GtkLayout* parent) : Peer(gtk_layout_new(nullptr, nullptr), parent) {
        gtk_style_context_add_class(gtk_widget_get_style_context(widget_), "selvara-panel");
        label_ = gtk_label_new("");
        gtk_layout_put(GTK_LAYOUT(widget_), label_, 0, 0);
        gtk_widget_show(label_);
    }
    void SetBounds(int left, int top, int width, int height) override {
        Peer::SetBounds(left, top, width, height);
        width_ = width;
        height_ = height;
        CentreCaption();
    }
    void SetText(const String& text) override {
        gtk_label_set_text(GTK_LABEL(label_), ToUtf8(text).c_str());
        CentreCaption();
    }
    String GetText() const override { return FromUtf8(gtk_label_get_text(GTK_LABEL(label_))); }
    GtkLayout* Container() const override { return GTK_LAYOUT(widget_); }
    void SetFocusOrder(const std::vector<Widget*>& children) override {
        FormPeer::SetChain(GTK_CONTAINER(widget_), children);
    }

private:
    void CentreCaption() {
        GtkRequisition size;
        gtk_widget_get_preferred_size(label_, nullptr, &size);
        gtk_layout_move(GTK_LAYOUT(widget_), label_, (width_ - size.width) / 2, (height_ - size.height) / 2);
    }
    GtkWidget* label_;
    int width_ = 0, height_ = 0;
};

class ButtonPeer : public Peer {
public:
    ButtonPeer(GtkLayout* parent, ClickEvents& events)
        : Peer(gtk_button_new_with_label(""), parent), clicked_(widget_, "clicked", G_CALLBACK(OnClicked), &events) {}
    void SetText(const String& text) override { gtk_button_set_label(GTK_BUTTON(widget_), ToUtf8(text).c_str()); }
    String GetText() const override { return FromUtf8(OrEmpty(gtk_button_get_label(GTK_BUTTON(widget_)))); }

private:
    static void OnClicked(GtkButton*, gpointer events) { static_cast<ClickEvents*>(events)->Clicked(); }
    SignalConnection clicked_;
};

class EditPeer : public Peer {
public:
    EditPeer(GtkLayout* parent, KeyEvents& events)
        : Peer(NewEntry(), parent), events_(events),
          key_(widget_, "key-press-event", G_CALLBACK(OnKey), this) {
        gtk_entry_set_width_chars(GTK_ENTRY(widget_), 1);
    }
    void SetText(const String& text) override { gtk_entry_set_text(GTK_ENTRY(widget_), ToUtf8(text).c_str()); }
    String GetText() const override { return FromUtf8(gtk_entry_get_text(GTK_ENTRY(widget_))); }

private:
    static GtkWidget* NewEntry() {
        auto* buffer = GTK_ENTRY_BUFFER(g_object_new(unbounded_buffer_get_type(), nullptr));
        GtkWidget* entry = gtk_entry_new_with_buffer(buffer);
        g_object_unref(buffer);
        return entry;
    }

    // The code units a keystroke types, as the field's own processing would see them.
    static std::u16string Typed(const GdkEventKey* e) {
        const guint kv = e->keyval;
        const bool ctrl = e->state & GDK_CONTROL_MASK;
        if (kv == GDK_KEY_Return || kv == GDK_KEY_KP_Enter || kv == GDK_KEY_ISO_Enter) return u"\r";
        if (ctrl && (kv == GDK_KEY_j || kv == GDK_KEY_J)) return u"\n";
        if (kv == GDK_KEY_BackSpace) return u"\b";
        if (kv == GDK_KEY_Escape) return u"\x1b";
        if (ctrl || (e->state & GDK_MOD1_MASK)) return {};
        gunichar c = gdk_keyval_to_unicode(kv);
        if (c < 0x20 || c == 0x7F || c > 0x10FFFF) return {};
        std::u16string units;
        text::AppendCodePoint(units, c);
        return units;
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
        auto* self = static_cast<EditPeer*>(data);
        const std::u16string typed = Typed(e);
        if (typed.empty()) return FALSE;
        std::u16string result;
        for (char16_t unit : typed) {
            char16_t r = self->events_.KeyPress(unit);
            if (r) result += r;
        }
        if (result == typed) return FALSE;  // unchanged: the field handles the keystroke itself
        if (result.empty() || result[0] < 0x20) return TRUE;
        GtkEditable* ed = GTK_EDITABLE(self->widget_);
        gtk_editable_delete_selection(ed);
        gint pos = gtk_editable_get_position(ed);
        std::string utf8 = ToUtf8(result);
        gtk_editable_insert_text(ed, utf8.c_str(), static_cast<gint>(utf8.size()), &pos);
        gtk_editable_set_position(ed, pos);
        return TRUE;
    }

    KeyEvents& events_;
    SignalConnection key_;
};

class HostPeer : public Peer {
public:
    explicit HostPeer(GtkLayout* parent) : Peer(gtk_event_box_new(), parent) {
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(widget_), FALSE);
        gtk_widget_set_can_focus(widget_, TRUE);
    }
};

class GtkToolkit : public Toolkit {
public:
    void Initialize() override {
        if (initialized_) return;
        if (!gtk_init_check(nullptr, nullptr)) throw Exception(u"Cannot open the display");
        initialized_ = true;
        base_.Load(kBaseCss);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), base_.Get(),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    }
    int ScreenDpi() const override { return FormPeer::WindowDpi(nullptr); }
    void ApplyStyle(const StyleData& style) override {
        Initialize();
        style_.Load(StyleCss(style));
        if (!styleInstalled_) {
            gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), style_.Get(),
                                                      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            styleInstalled_ = true;
        }
    }
    std::unique_ptr<Window> CreateForm(WindowEvents& events) override { return std::make_unique<FormPeer>(events); }
    std::unique_ptr<Widget> CreatePanel(Widget& parent) override {
        return std::make_unique<PanelPeer>(ParentLayout(parent));
    }
    std::unique_ptr<Widget> CreateButton(Widget& parent, ClickEvents& events) override {
        return std::make_unique<ButtonPeer>(ParentLayout(parent), events);
    }
    std::unique_ptr<Widget> CreateEdit(Widget& parent, KeyEvents& events) override {
        return std::make_unique<EditPeer>(ParentLayout(parent), events);
    }
    std::unique_ptr<Widget> CreateBrowserHost(Widget& parent) override {
        return std::make_unique<HostPeer>(ParentLayout(parent));
    }
    void RunLoop() override {
        if (quitRequested_) return;
        gtk_main();
    }
    void QuitLoop() override {
        quitRequested_ = true;
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    // The style's colours as CSS for the widgets the layer makes.
    static std::string StyleCss(const StyleData& s) {
        const StyleColors& k = s.Colors;
        auto c = [](Color v) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02x%02x%02x", v.r, v.g, v.b);
            return std::string(hex);
        };
        std::string css;
        css += ".selvara-form { background-color: " + c(k.window) + "; color: " + c(k.text) + "; }\n";
        css += ".selvara-form button { background-image: none; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none;"
               " background-color: " + c(k.buttonFace) + "; color: " + c(k.buttonText) +
               "; border: 1px solid " + c(k.buttonBorder) + "; border-radius: 4px; }\n";
        css += ".selvara-form button:hover { background-color: " + c(k.buttonHover) + "; }\n";
        css += ".selvara-form button:active { background-color: " + c(k.buttonPressed) + "; }\n";
        css += ".selvara-form button:focus { border-color: " + c(k.focusAccent) + "; }\n";
        css += ".selvara-form entry { background-image: none; box-shadow: none; background-color: " + c(k.editFace) +
               "; color: " + c(k.editText) + "; border: 1px solid " + c(k.editBorder) + "; border-radius: 4px; }\n";
        css += ".selvara-form entry:focus { border-color: " + c(k.focusAccent) + "; box-shadow: inset 0 -2px " +
               c(k.focusAccent) + "; }\n";
        css += ".selvara-form entry selection { background-color: " + c(k.selection) + "; color: #ffffff; }\n";
        return css;
    }

private:
    bool initialized_ = false;
    bool styleInstalled_ = false;
    bool quitRequested_ = false;
    CssProvider base_;
    CssProvider style_;
};

class GtkDialogs : public Dialogs {
public:
    int MessageBox(const String& caption, const String& text, TMsgIcon icon,
                   const std::vector<String>& buttons) override {
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fprintf(stderr, "%s: %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
            return -1;
        }
        GtkMessageType type = GTK_MESSAGE_INFO;
        if (icon == TMsgIcon::Error || icon == TMsgIcon::Stop) type = GTK_MESSAGE_ERROR;
        else if (icon == TMsgIcon::Warning) type = GTK_MESSAGE_WARNING;
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                                   ToUtf8(text).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(caption).c_str());
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        for (size_t i = 0; i < buttons.size(); ++i)
            gtk_dialog_add_button(GTK_DIALOG(dialog), Mnemonic(buttons[i]).c_str(), static_cast<gint>(i));
        gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return response >= 0 ? response : -1;
    }

private:
    // '&' marks the access key; GTK marks it with '_'.
    static std::string Mnemonic(const String& caption) {
        String out;
        for (size_t i = 0; i < caption.size(); ++i) {
            char16_t c = caption[i];
            if (c == u'_') out += u"__";
            else if (c == u'&' && i + 1 < caption.size() && caption[i + 1] == u'&') out += caption[++i];
            else if (c == u'&') out += u'_';
            else out += c;
        }
        return ToUtf8(out);
    }
};

}  // namespace

std::shared_ptr<Toolkit> CreateToolkit() { return std::make_shared<GtkToolkit>(); }
std::shared_ptr<Dialogs> CreateDialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace vcl::native
