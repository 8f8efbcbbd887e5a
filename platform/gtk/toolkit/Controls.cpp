// The controls on a form: the panel, the button, the edit field and the host
// the browser control puts its page in.
#include <algorithm>

#include "KeyEvents.h"
#include "ScopedValue.h"
#include "Toolkit.h"
#include "vcl/Text.h"

namespace vcl::gtk {
namespace {

const char* OrEmpty(const char* s) { return s ? s : ""; }

template <class Seam = native::Widget>
class Peer : public Seam {
public:
    // Takes the floating reference of a new widget and puts it in parent.
    Peer(GtkWidget* widget, GtkLayout* parent) : widget_(widget), parent_(parent) {
        if (parent_) gtk_layout_put(parent_, widget_.get(), 0, 0);
        gtk_widget_show(widget_.get());
    }
    void SetBounds(int left, int top, int width, int height) override {
        if (parent_) gtk_layout_move(parent_, widget_.get(), left, top);
        gtk_widget_set_size_request(widget_.get(), std::max(width, 0), std::max(height, 0));
    }
    void SetText(const String&) override {}
    String GetText() const override { return {}; }
    void* Handle() const override { return widget_.get(); }
    void SetFocus(TFocusReason) override { gtk_widget_grab_focus(widget_.get()); }
    bool HasFocus() const override { return gtk_widget_has_focus(widget_.get()); }
    void SetVisible(bool visible) override { gtk_widget_set_visible(widget_.get(), visible); }

protected:
    GtkWidget* Gtk() const { return widget_.get(); }

private:
    OwnedWidget<> widget_;
    GtkLayout* parent_;
};

class PanelPeer : public Peer<>, public Container {
public:
    explicit PanelPeer(GtkLayout* parent) : Peer(gtk_layout_new(nullptr, nullptr), parent), label_(gtk_label_new("")) {
        gtk_style_context_add_class(gtk_widget_get_style_context(Gtk()), "selvara-panel");
        gtk_layout_put(Children(), label_, 0, 0);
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
    GtkLayout* Children() const override { return GTK_LAYOUT(Gtk()); }
    void SetFocusOrder(const std::vector<native::Widget*>& children) override {
        SetFocusChain(Children(), children);
    }

private:
    void CentreCaption() {
        GtkRequisition size;
        gtk_widget_get_preferred_size(label_, nullptr, &size);
        gtk_layout_move(Children(), label_, (width_ - size.width) / 2, (height_ - size.height) / 2);
    }
    GtkWidget* label_;
    int width_ = 0, height_ = 0;
};

class ButtonPeer : public Peer<> {
public:
    ButtonPeer(GtkLayout* parent, native::ClickEvents& events)
        : Peer(gtk_button_new_with_label(""), parent), clicked_(Gtk(), "clicked", G_CALLBACK(OnClicked), &events) {}
    void SetText(const String& text) override { gtk_button_set_label(GTK_BUTTON(Gtk()), ToUtf8(text).c_str()); }
    String GetText() const override { return FromUtf8(OrEmpty(gtk_button_get_label(GTK_BUTTON(Gtk())))); }

private:
    static void OnClicked(GtkButton*, gpointer events) { static_cast<native::ClickEvents*>(events)->Clicked(); }
    SignalConnection clicked_;
};

class EditPeer : public Peer<native::EditWidget> {
public:
    EditPeer(GtkLayout* parent, native::KeyEvents& events)
        : Peer(gtk_entry_new_with_buffer(NewUnboundedBuffer().get()), parent), events_(events),
          key_(Gtk(), "key-press-event", G_CALLBACK(OnKey), this) {
        gtk_entry_set_width_chars(GTK_ENTRY(Gtk()), 1);
    }
    void SetText(const String& text) override { gtk_entry_set_text(GTK_ENTRY(Gtk()), ToUtf8(text).c_str()); }
    String GetText() const override { return FromUtf8(gtk_entry_get_text(GTK_ENTRY(Gtk()))); }
    void SelectAll() override { gtk_editable_select_region(GTK_EDITABLE(Gtk()), 0, -1); }
    void SetAccessibleName(const String& name) override {
        atk_object_set_name(gtk_widget_get_accessible(Gtk()), ToUtf8(name).c_str());
    }

private:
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
        GtkEditable* ed = GTK_EDITABLE(self->Gtk());
        gtk_editable_delete_selection(ed);
        gint pos = gtk_editable_get_position(ed);
        std::string utf8 = ToUtf8(result);
        gtk_editable_insert_text(ed, utf8.c_str(), static_cast<gint>(utf8.size()), &pos);
        gtk_editable_set_position(ed, pos);
        return TRUE;
    }

    native::KeyEvents& events_;
    SignalConnection key_;
};

// Holds the page. While there is none it takes the focus itself, so that the
// control can hand it on once the page exists; with a page it never holds the
// focus, and the focus that reaches it goes straight into the page.
class HostPeer : public Peer<> {
public:
    HostPeer(GtkLayout* parent, native::HostEvents& events) : Peer(gtk_event_box_new(), parent), events_(events) {
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(Gtk()), FALSE);
        gtk_widget_set_can_focus(Gtk(), TRUE);
        signals_.emplace_back(Gtk(), "focus", G_CALLBACK(OnFocus), this);
        signals_.emplace_back(Gtk(), "focus-in-event", G_CALLBACK(OnFocusIn), this);
        signals_.emplace_back(Gtk(), "focus-out-event", G_CALLBACK(OnFocusOut), this);
        signals_.emplace_back(Gtk(), "add", G_CALLBACK(OnChildren), this);
        signals_.emplace_back(Gtk(), "remove", G_CALLBACK(OnChildren), this);
    }
    void SetFocus(TFocusReason reason) override { Enter(reason); }

private:
    bool HasPage() const { return gtk_bin_get_child(GTK_BIN(Gtk())) != nullptr; }
    bool HoldsFocus() const {
        GtkWidget* top = gtk_widget_get_toplevel(Gtk());
        GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
        return focus && (focus == Gtk() || gtk_widget_is_ancestor(focus, Gtk()));
    }

    // The focus comes to the host, by the layer's request or by GTK's Tab.
    // The page hears of it from GTK's notice that the focus arrived. No notice
    // comes to a host with a page, which never takes the focus itself: then
    // the page is told at once.
    void Enter(TFocusReason reason) {
        if (HasPage()) {
            events_.FocusEntered(reason);
            return;
        }
        const ScopedValue<TFocusReason> note(entering_, reason);
        gtk_widget_grab_focus(Gtk());
    }

    // GTK moves the focus forwards or backwards for Tab and Shift+Tab, and
    // forwards also for the window's first focus, which no key asked for.
    static TFocusReason ReasonFor(GtkDirectionType direction) {
        if (!HandlingKey()) return TFocusReason::Programmatic;
        if (direction == GTK_DIR_TAB_FORWARD) return TFocusReason::Next;
        if (direction == GTK_DIR_TAB_BACKWARD) return TFocusReason::Previous;
        return TFocusReason::Programmatic;
    }

    // The focus arrives from elsewhere in the window. Within the page area
    // (the find bar, say) GTK moves it as usual.
    static gboolean OnFocus(GtkWidget*, GtkDirectionType direction, gpointer data) {
        auto* self = static_cast<HostPeer*>(data);
        if (self->HoldsFocus()) return FALSE;
        self->Enter(ReasonFor(direction));
        return self->HoldsFocus();
    }
    static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* self = static_cast<HostPeer*>(data);
        self->events_.FocusEntered(self->entering_);
        return FALSE;
    }
    static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
        static_cast<HostPeer*>(data)->events_.FocusLeft();
        return FALSE;
    }
    // Both run once the child is in, or out.
    static void OnChildren(GtkContainer*, GtkWidget*, gpointer data) {
        auto* self = static_cast<HostPeer*>(data);
        gtk_widget_set_can_focus(self->Gtk(), !self->HasPage());
    }

    native::HostEvents& events_;
    // How the focus comes, while the host takes it; a focus that arrives
    // otherwise (the window made active again, say) came by no key.
    TFocusReason entering_ = TFocusReason::Programmatic;
    std::vector<SignalConnection> signals_;
};

// GTK's info bar: read by a screen reader as one; Esc and the close button
// (ours, which a screen reader can name) dismiss it. A question that offers
// to remember its answer has a check box beside the accepting button. Enter is not bound to the window's default: a key the page
// leaves unused must never answer the question. The refusing button is the
// one the focus lands on when the person moves into the bar.
class PromptBarPeer : public Peer<native::PromptBar> {
public:
    PromptBarPeer(GtkLayout* parent, native::PromptEvents& events)
        : Peer(gtk_info_bar_new(), parent), events_(events), label_(gtk_label_new("")) {
        GtkInfoBar* bar = GTK_INFO_BAR(Gtk());
        gtk_info_bar_set_message_type(bar, GTK_MESSAGE_QUESTION);
        gtk_style_context_add_class(gtk_widget_get_style_context(Gtk()), "selvara-promptbar");
        gtk_label_set_xalign(GTK_LABEL(label_), 0);
        gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
        gtk_label_set_selectable(GTK_LABEL(label_), FALSE);
        gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), label_);
        gtk_widget_show(label_);
        // First in the action area, so Tab meets it before the answers.
        always_ = gtk_check_button_new_with_label("");
        GtkWidget* actions = gtk_info_bar_get_action_area(bar);
        gtk_container_add(GTK_CONTAINER(actions), always_);
        gtk_box_reorder_child(GTK_BOX(actions), always_, 0);
        if (GTK_IS_BUTTON_BOX(actions)) gtk_button_box_set_child_non_homogeneous(GTK_BUTTON_BOX(actions), always_, TRUE);
        signals_.emplace_back(always_, "toggled", G_CALLBACK(OnToggled), this);
        accept_ = gtk_info_bar_add_button(bar, "", GTK_RESPONSE_ACCEPT);
        refuse_ = gtk_info_bar_add_button(bar, "", GTK_RESPONSE_REJECT);
        close_ = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
        gtk_button_set_relief(GTK_BUTTON(close_), GTK_RELIEF_NONE);
        // Esc answers as a button with this response does.
        gtk_info_bar_add_action_widget(bar, close_, GTK_RESPONSE_CANCEL);
        gtk_widget_show(close_);
        signals_.emplace_back(Gtk(), "response", G_CALLBACK(OnResponse), this);
        signals_.emplace_back(Gtk(), "key-press-event", G_CALLBACK(OnKey), this);
        gtk_widget_hide(Gtk());
    }
    void SetText(const String& text) override { gtk_label_set_text(GTK_LABEL(label_), ToUtf8(text).c_str()); }
    String GetText() const override { return FromUtf8(gtk_label_get_text(GTK_LABEL(label_))); }
    void SetFocus(TFocusReason) override { gtk_widget_grab_focus(defaultButton_ ? defaultButton_ : refuse_); }
    bool HasFocus() const override {
        GtkWidget* top = gtk_widget_get_toplevel(Gtk());
        GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
        return focus && gtk_widget_is_ancestor(focus, Gtk());
    }
    void Ask(const native::PromptContent& content) override {
        SetText(content.text);
        gtk_widget_set_tooltip_text(label_, ToUtf8(content.text).c_str());
        gtk_button_set_label(GTK_BUTTON(accept_), ToUtf8(content.accept).c_str());
        gtk_button_set_label(GTK_BUTTON(refuse_), ToUtf8(content.refuse).c_str());
        for (GtkWidget* b : {accept_, refuse_}) gtk_button_set_use_underline(GTK_BUTTON(b), FALSE);
        defaultButton_ = content.acceptIsDefault ? accept_ : refuse_;
        GtkWidget* other = content.acceptIsDefault ? refuse_ : accept_;
        gtk_style_context_add_class(gtk_widget_get_style_context(defaultButton_), "suggested-action");
        gtk_style_context_remove_class(gtk_widget_get_style_context(other), "suggested-action");
        {
            // A new question starts unticked: a tick is never carried over to it.
            const ScopedValue<bool> quiet(settingTick_, true);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(always_), FALSE);
        }
        gtk_button_set_label(GTK_BUTTON(always_), ToUtf8(content.always).c_str());
        gtk_button_set_use_underline(GTK_BUTTON(always_), FALSE);
        gtk_widget_set_visible(always_, !content.always.empty());
        gtk_widget_set_tooltip_text(close_, ToUtf8(content.dismiss).c_str());
        atk_object_set_name(gtk_widget_get_accessible(close_), ToUtf8(content.dismiss).c_str());
        AtkObject* a11y = gtk_widget_get_accessible(Gtk());
        atk_object_set_name(a11y, ToUtf8(content.text).c_str());
        shownAt_ = g_get_monotonic_time();
        gtk_widget_show(Gtk());
    }
    void Close() override {
        const bool hadFocus = HasFocus();
        gtk_widget_hide(Gtk());
        // A hidden widget keeps no focus; the window's then goes nowhere until the layer places it.
        if (hadFocus) {
            GtkWidget* top = gtk_widget_get_toplevel(Gtk());
            if (GTK_IS_WINDOW(top)) gtk_window_set_focus(GTK_WINDOW(top), nullptr);
        }
    }
    int PreferredHeight() const override {
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height(Gtk(), &minimum, &natural);
        return natural;
    }

private:
    // A click or key that arrives too soon after the question appeared or
    // changed was not meant for it.
    bool TooSoon() const {
        return g_get_monotonic_time() - shownAt_ < gint64{native::kPromptGuardMilliseconds} * 1000;
    }
    // Tab and the arrows move among the bar's own controls, which are in no
    // chain of the window's; Tab past the first or last goes on as the window would.
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<PromptBarPeer*>(data);
        if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
        const bool back = (event->state & GDK_SHIFT_MASK) != 0;
        GtkWidget* actions = gtk_info_bar_get_action_area(GTK_INFO_BAR(self->Gtk()));
        switch (event->keyval) {
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab:
            return gtk_widget_child_focus(actions, back ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD);
        case GDK_KEY_ISO_Left_Tab: return gtk_widget_child_focus(actions, GTK_DIR_TAB_BACKWARD);
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: gtk_widget_child_focus(actions, GTK_DIR_LEFT); return TRUE;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: gtk_widget_child_focus(actions, GTK_DIR_RIGHT); return TRUE;
        default: return FALSE;
        }
    }
    // A tick too soon is undone, as a click on an answer would be ignored.
    static void OnToggled(GtkToggleButton* box, gpointer data) {
        auto* self = static_cast<PromptBarPeer*>(data);
        if (self->settingTick_ || !self->TooSoon()) return;
        const ScopedValue<bool> quiet(self->settingTick_, true);
        gtk_toggle_button_set_active(box, !gtk_toggle_button_get_active(box));
    }
    static void OnResponse(GtkInfoBar*, gint response, gpointer data) {
        auto* self = static_cast<PromptBarPeer*>(data);
        if (!gtk_widget_get_visible(self->Gtk()) || self->TooSoon()) return;
        const bool always =
            gtk_widget_get_visible(self->always_) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(self->always_));
        switch (response) {
        case GTK_RESPONSE_ACCEPT:
            if (always) self->events_.AcceptedAlways();
            else self->events_.Accepted();
            break;
        case GTK_RESPONSE_REJECT: self->events_.Refused(); break;
        default: self->events_.Dismissed(); break;
        }
    }

    native::PromptEvents& events_;
    GtkWidget* label_;
    GtkWidget* always_ = nullptr;
    bool settingTick_ = false;
    GtkWidget* accept_ = nullptr;
    GtkWidget* refuse_ = nullptr;
    GtkWidget* close_ = nullptr;
    GtkWidget* defaultButton_ = nullptr;
    gint64 shownAt_ = 0;
    std::vector<SignalConnection> signals_;
};

}  // namespace

GtkLayout* ParentLayout(native::Widget& parent) {
    auto* container = dynamic_cast<Container*>(&parent);
    if (!container) throw Exception(u"This control cannot hold other controls");
    return container->Children();
}

void SetFocusChain(GtkLayout* layout, const std::vector<native::Widget*>& children) {
    OwnedList chain;
    for (native::Widget* w : children) Append(chain, w->Handle());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(layout), chain.get());
    G_GNUC_END_IGNORE_DEPRECATIONS
    // A screen reader lists a layout's children in the order they were put
    // in: put them in again in the order of Tab, each where it was.
    for (native::Widget* w : children) {
        auto* child = static_cast<GtkWidget*>(w->Handle());
        if (gtk_widget_get_parent(child) != GTK_WIDGET(layout)) continue;
        gint x = 0, y = 0;
        gtk_container_child_get(GTK_CONTAINER(layout), child, "x", &x, "y", &y, nullptr);
        const auto kept = GObjectRef<GtkWidget>::Retain(child);  // alive while out of the layout that held it
        gtk_container_remove(GTK_CONTAINER(layout), child);
        gtk_layout_put(layout, child, x, y);
    }
}

std::unique_ptr<native::Widget> CreatePanel(GtkLayout* parent) { return std::make_unique<PanelPeer>(parent); }
std::unique_ptr<native::Widget> CreateButton(GtkLayout* parent, native::ClickEvents& events) {
    return std::make_unique<ButtonPeer>(parent, events);
}
std::unique_ptr<native::EditWidget> CreateEdit(GtkLayout* parent, native::KeyEvents& events) {
    return std::make_unique<EditPeer>(parent, events);
}
std::unique_ptr<native::Widget> CreateBrowserHost(GtkLayout* parent, native::HostEvents& events) {
    return std::make_unique<HostPeer>(parent, events);
}
std::unique_ptr<native::PromptBar> CreatePromptBar(GtkLayout* parent, native::PromptEvents& events) {
    return std::make_unique<PromptBarPeer>(parent, events);
}

}  // namespace vcl::gtk
