#include "Conveniences.h"

#include <gtk/gtkunixprint.h>

#include <cmath>

#include "Downloads.h"

namespace vcl::webkit {
namespace {

constexpr const char* kDataKey = "selvara-conveniences";
constexpr guint kZoomShownMs = 1500;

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

double Now() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

GtkWidget* Button(const char* label, const char* tip, GtkCssProvider* css, GCallback onClick, gpointer data) {
    GtkWidget* b = gtk_button_new_with_label(label);
    gtk_widget_set_tooltip_text(b, tip);
    gtk_widget_set_can_focus(b, FALSE);
    Style(b, css);
    g_signal_connect(b, "clicked", onClick, data);
    return b;
}

}  // namespace

void Style(GtkWidget* widget, GtkCssProvider* css, const char* cssClass) {
    GtkStyleContext* ctx = gtk_widget_get_style_context(widget);
    // Above the window's own look, which styles every button and entry.
    gtk_style_context_add_provider(ctx, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 5);
    if (cssClass) gtk_style_context_add_class(ctx, cssClass);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, gpointer p) { Style(child, static_cast<GtkCssProvider*>(p)); },
            css);
    }
}

Conveniences::Conveniences(WebKitWebView* view, ViewCommands commands)
    : view_(view), commands_(std::move(commands)), css_(gtk_css_provider_new()), overlay_(gtk_overlay_new()) {
    gtk_css_provider_load_from_data(css_, kCss, -1, nullptr);
    g_object_ref_sink(overlay_);
    gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
    g_object_set_data(G_OBJECT(view_), kDataKey, this);

    // The zoom level, shown for a moment after each change.
    zoomLabel_ = gtk_label_new("");
    Style(zoomLabel_, css_, "selvara-zoom");
    gtk_widget_set_halign(zoomLabel_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(zoomLabel_, GTK_ALIGN_START);
    gtk_widget_set_margin_top(zoomLabel_, 16);
    gtk_widget_set_no_show_all(zoomLabel_, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), zoomLabel_);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), zoomLabel_, TRUE);

    // The find bar, top right.
    findBar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    findEntry_ = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(findEntry_), "Find on page");
    gtk_entry_set_width_chars(GTK_ENTRY(findEntry_), 22);
    findCount_ = gtk_label_new("");
    gtk_label_set_width_chars(GTK_LABEL(findCount_), 10);
    gtk_box_pack_start(GTK_BOX(findBar_), findEntry_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(findBar_), findCount_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(findBar_),
                       Button("\u2191", "Previous match (Shift+F3)", css_,
                              G_CALLBACK(+[](GtkButton*, gpointer p) {
                                  static_cast<Conveniences*>(p)->Search(false, true);
                              }),
                              this),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(findBar_),
                       Button("\u2193", "Next match (F3)", css_,
                              G_CALLBACK(+[](GtkButton*, gpointer p) {
                                  static_cast<Conveniences*>(p)->Search(false, false);
                              }),
                              this),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(findBar_),
        Button("\u2715", "Close (Esc)", css_,
               G_CALLBACK(+[](GtkButton*, gpointer p) { static_cast<Conveniences*>(p)->CloseFind(); }), this),
        FALSE, FALSE, 0);
    Style(findBar_, css_, "selvara-findbar");
    gtk_widget_set_halign(findBar_, GTK_ALIGN_END);
    gtk_widget_set_valign(findBar_, GTK_ALIGN_START);
    gtk_widget_set_margin_top(findBar_, 8);
    gtk_widget_set_margin_end(findBar_, 24);
    gtk_widget_show_all(findBar_);
    gtk_widget_hide(findBar_);
    gtk_widget_set_no_show_all(findBar_, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), findBar_);
    g_signal_connect(findEntry_, "changed", G_CALLBACK(OnFindChanged), this);
    g_signal_connect(findEntry_, "key-press-event", G_CALLBACK(OnFindKey), this);
    WebKitFindController* find = webkit_web_view_get_find_controller(view_);
    g_signal_connect(find, "counted-matches", G_CALLBACK(OnCounted), this);
    g_signal_connect(find, "found-text", G_CALLBACK(OnFound), this);
    g_signal_connect(find, "failed-to-find-text", G_CALLBACK(OnNotFound), this);

    // Where the link under the pointer goes, bottom left.
    bubble_ = gtk_event_box_new();
    bubbleLabel_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(bubbleLabel_), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(bubbleLabel_), 90);
    gtk_label_set_single_line_mode(GTK_LABEL(bubbleLabel_), TRUE);
    gtk_widget_set_direction(bubbleLabel_, GTK_TEXT_DIR_LTR);
    gtk_container_add(GTK_CONTAINER(bubble_), bubbleLabel_);
    Style(bubble_, css_, "selvara-bubble");
    gtk_widget_set_halign(bubble_, GTK_ALIGN_START);
    gtk_widget_set_valign(bubble_, GTK_ALIGN_END);
    gtk_widget_show(bubbleLabel_);
    gtk_widget_set_no_show_all(bubble_, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), bubble_);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), bubble_, TRUE);

    downloads_ = std::make_unique<DownloadsPanel>(css_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), downloads_->Widget());

    g_signal_connect(view_, "scroll-event", G_CALLBACK(OnScroll), this);
    g_signal_connect(view_, "print", G_CALLBACK(OnPrintRequest), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
    g_signal_connect(view_, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermission), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(overlay_, "hierarchy-changed", G_CALLBACK(OnHierarchy), this);
    gtk_widget_show(overlay_);
}

Conveniences::~Conveniences() {
    ClosePrintDialog();
    if (printSettings_) g_object_unref(printSettings_);
    if (pageSetup_) g_object_unref(pageSetup_);
    if (zoomHide_) g_source_remove(zoomHide_);
    if (toplevel_) {
        g_signal_handler_disconnect(toplevel_, toplevelKey_);
        g_object_remove_weak_pointer(G_OBJECT(toplevel_), reinterpret_cast<gpointer*>(&toplevel_));
    }
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(overlay_, this);
    g_object_set_data(G_OBJECT(view_), kDataKey, nullptr);
    downloads_.reset();
    gtk_widget_destroy(overlay_);
    g_object_unref(overlay_);
    g_object_unref(css_);
}

Conveniences* Conveniences::Of(WebKitWebView* view) {
    return view ? static_cast<Conveniences*>(g_object_get_data(G_OBJECT(view), kDataKey)) : nullptr;
}

// ---------------------------------------------------------------- keys

void Conveniences::OnHierarchy(GtkWidget*, GtkWidget*, gpointer self) {
    static_cast<Conveniences*>(self)->AttachToplevel();
}

// Keys reach the window before the widget that has the focus, so the browser
// keys work whether the page, a button or the window has it.
void Conveniences::AttachToplevel() {
    GtkWidget* top = gtk_widget_get_toplevel(overlay_);
    if (!gtk_widget_is_toplevel(top)) top = nullptr;
    if (top == toplevel_) return;
    if (toplevel_) {
        g_signal_handler_disconnect(toplevel_, toplevelKey_);
        g_object_remove_weak_pointer(G_OBJECT(toplevel_), reinterpret_cast<gpointer*>(&toplevel_));
    }
    toplevel_ = top;
    if (toplevel_) {
        g_object_add_weak_pointer(G_OBJECT(toplevel_), reinterpret_cast<gpointer*>(&toplevel_));
        toplevelKey_ = g_signal_connect(toplevel_, "key-press-event", G_CALLBACK(OnToplevelKey), this);
    }
}

gboolean Conveniences::OnToplevelKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    return static_cast<Conveniences*>(self)->OnKey(event);
}

bool Conveniences::OnKey(GdkEventKey* event) {
    const guint mods = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    const guint key = gdk_keyval_to_lower(event->keyval);
    constexpr guint C = GDK_CONTROL_MASK, S = GDK_SHIFT_MASK, A = GDK_MOD1_MASK;
    GtkWidget* focus = toplevel_ ? gtk_window_get_focus(GTK_WINDOW(toplevel_)) : nullptr;
    const bool inFind = focus == findEntry_;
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
        Print(true);
    } else if (key == GDK_KEY_f && mods == C) {
        OpenFind();
    } else if (key == GDK_KEY_F3 && (mods == 0 || mods == S)) {
        if (gtk_entry_get_text_length(GTK_ENTRY(findEntry_)) == 0) OpenFind();
        else Search(false, mods == S);
    } else if (key == GDK_KEY_Escape && mods == 0 && gtk_widget_get_visible(findBar_) && (inFind || onPage)) {
        CloseFind();
        return inFind;  // on the page, Escape still reaches the page as well
    } else if ((key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add) && (mods & ~S) == C) {
        Zoom(NextZoom(webkit_web_view_get_zoom_level(view_), +1));
    } else if ((key == GDK_KEY_minus || key == GDK_KEY_KP_Subtract) && (mods & ~S) == C) {
        Zoom(NextZoom(webkit_web_view_get_zoom_level(view_), -1));
    } else if ((key == GDK_KEY_0 || key == GDK_KEY_KP_0) && mods == C) {
        Zoom(1.0);
    } else if ((key == GDK_KEY_F12 && mods == 0) || (key == GDK_KEY_c && mods == (C | S))) {
        ToggleInspector();
    } else if (key == GDK_KEY_j && mods == C) {
        downloads_->Toggle();
    } else {
        return false;
    }
    return true;
}

gboolean Conveniences::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<Conveniences*>(data);
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
    int direction = 0;
    if (event->direction == GDK_SCROLL_UP) direction = +1;
    else if (event->direction == GDK_SCROLL_DOWN) direction = -1;
    else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) direction = event->delta_y < 0 ? +1 : -1;
    if (direction) self->Zoom(NextZoom(webkit_web_view_get_zoom_level(self->view_), direction));
    return TRUE;
}

void Conveniences::ToggleInspector() {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
}

// ---------------------------------------------------------------- zoom

void Conveniences::Zoom(double level) {
    webkit_web_view_set_zoom_level(view_, level);
    gtk_label_set_text(GTK_LABEL(zoomLabel_), ZoomLabel(level).c_str());
    gtk_widget_show(zoomLabel_);
    if (zoomHide_) g_source_remove(zoomHide_);
    zoomHide_ = g_timeout_add(kZoomShownMs, [](gpointer p) -> gboolean {
        auto* self = static_cast<Conveniences*>(p);
        self->zoomHide_ = 0;
        gtk_widget_hide(self->zoomLabel_);
        return G_SOURCE_REMOVE;
    }, this);
}

// ---------------------------------------------------------------- find

void Conveniences::OpenFind() {
    const bool wasOpen = gtk_widget_get_visible(findBar_);
    gtk_widget_show(findBar_);
    gtk_widget_grab_focus(findEntry_);  // selects what the entry holds, to be typed over
    if (!wasOpen && gtk_entry_get_text_length(GTK_ENTRY(findEntry_)) > 0) Search(true, false);
}

void Conveniences::CloseFind() {
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
    gtk_widget_hide(findBar_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void Conveniences::OnFindChanged(GtkEditable*, gpointer self) { static_cast<Conveniences*>(self)->Search(true, false); }

gboolean Conveniences::OnFindKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<Conveniences*>(data);
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
    self->Search(false, (event->state & GDK_SHIFT_MASK) != 0);
    return TRUE;
}

void Conveniences::Search(bool restart, bool backwards) {
    WebKitFindController* find = webkit_web_view_get_find_controller(view_);
    const char* text = gtk_entry_get_text(GTK_ENTRY(findEntry_));
    if (!text || !*text) {
        webkit_find_controller_search_finish(find);
        matches_ = current_ = 0;
        gtk_label_set_text(GTK_LABEL(findCount_), "");
        gtk_style_context_remove_class(gtk_widget_get_style_context(findEntry_), "selvara-nomatch");
        gtk_style_context_remove_class(gtk_widget_get_style_context(findCount_), "selvara-nomatch");
        return;
    }
    const guint options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (restart || g_strcmp0(webkit_find_controller_get_search_text(find), text) != 0) {
        current_ = 0;
        webkit_find_controller_count_matches(find, text, options, G_MAXUINT);
        webkit_find_controller_search(find, text, options, G_MAXUINT);
        return;
    }
    if (matches_ == 0) return;
    if (backwards) {
        current_ = current_ <= 1 ? matches_ : current_ - 1;
        webkit_find_controller_search_previous(find);
    } else {
        current_ = current_ >= matches_ ? 1 : current_ + 1;
        webkit_find_controller_search_next(find);
    }
    ShowCount();
}

void Conveniences::OnCounted(WebKitFindController*, guint count, gpointer data) {
    auto* self = static_cast<Conveniences*>(data);
    self->matches_ = count;
    if (count > 0 && self->current_ == 0) self->current_ = 1;
    self->ShowCount();
}

void Conveniences::OnFound(WebKitFindController*, guint count, gpointer data) {
    auto* self = static_cast<Conveniences*>(data);
    if (self->matches_ == 0 && count > 0 && count != G_MAXUINT) self->matches_ = count;
    if (self->current_ == 0 && self->matches_ > 0) self->current_ = 1;
    self->ShowCount();
}

void Conveniences::OnNotFound(WebKitFindController*, gpointer data) {
    auto* self = static_cast<Conveniences*>(data);
    self->matches_ = self->current_ = 0;
    self->ShowCount();
}

void Conveniences::ShowCount() {
    GtkStyleContext* entry = gtk_widget_get_style_context(findEntry_);
    GtkStyleContext* count = gtk_widget_get_style_context(findCount_);
    if (matches_ == 0) {
        gtk_label_set_text(GTK_LABEL(findCount_), "No matches");
        gtk_style_context_add_class(entry, "selvara-nomatch");
        gtk_style_context_add_class(count, "selvara-nomatch");
        return;
    }
    gtk_style_context_remove_class(entry, "selvara-nomatch");
    gtk_style_context_remove_class(count, "selvara-nomatch");
    const std::string text = std::to_string(current_) + " of " + std::to_string(matches_);
    gtk_label_set_text(GTK_LABEL(findCount_), text.c_str());
}

// ---------------------------------------------------------------- print

// The engine's own handler would run the toolkit's modal dialog in a loop of
// its own, which takes the whole window from the person; this dialog is an
// ordinary window beside it. The page's own operation would print
// synchronously, holding the window while its pages are drawn; a fresh one
// prints the same document.
gboolean Conveniences::OnPrintRequest(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
    static_cast<Conveniences*>(self)->Print(false);
    return TRUE;
}

void Conveniences::Print(bool byUser) {
    if (printDialog_) {
        if (byUser) gtk_window_present(GTK_WINDOW(printDialog_));
        return;
    }
    if (!byUser && !throttle_.AllowScript(Now())) return;
    printOp_ = webkit_print_operation_new(view_);
    printFromPage_ = !byUser;
    GtkWindow* parent = toplevel_ ? GTK_WINDOW(toplevel_) : nullptr;
    printDialog_ = gtk_print_unix_dialog_new("Print", parent);
    auto* dialog = GTK_PRINT_UNIX_DIALOG(printDialog_);
    gtk_window_set_modal(GTK_WINDOW(printDialog_), FALSE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(printDialog_), TRUE);
    if (printSettings_) gtk_print_unix_dialog_set_settings(dialog, printSettings_);
    if (pageSetup_) gtk_print_unix_dialog_set_page_setup(dialog, pageSetup_);
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                                                  GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                                                  GTK_PRINT_CAPABILITY_SCALE));
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    g_signal_connect(printDialog_, "response", G_CALLBACK(OnPrintResponse), this);
    g_signal_connect(printDialog_, "destroy", G_CALLBACK(OnPrintDestroyed), this);
    gtk_widget_show(printDialog_);
}

void Conveniences::OnPrintResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<Conveniences*>(data);
    if (response == GTK_RESPONSE_OK) {
        auto* unix = GTK_PRINT_UNIX_DIALOG(dialog);
        GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix);  // a new reference
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix))
            gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
        if (self->printSettings_) g_object_unref(self->printSettings_);
        self->printSettings_ = settings;
        if (self->pageSetup_) g_object_unref(self->pageSetup_);
        self->pageSetup_ = GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(unix)));
        webkit_print_operation_set_print_settings(self->printOp_, self->printSettings_);
        webkit_print_operation_set_page_setup(self->printOp_, self->pageSetup_);
        // Kept until the job is sent, however soon the dialog goes.
        g_object_ref(self->printOp_);
        g_signal_connect(self->printOp_, "finished",
                         G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }), nullptr);
        webkit_print_operation_print(self->printOp_);
    }
    self->ClosePrintDialog();
}

void Conveniences::ClosePrintDialog() {
    if (printDialog_) gtk_widget_destroy(printDialog_);
}

// Also when the window goes and takes the dialog with it.
void Conveniences::OnPrintDestroyed(GtkWidget* dialog, gpointer data) {
    auto* self = static_cast<Conveniences*>(data);
    g_signal_handlers_disconnect_by_data(dialog, self);
    self->printDialog_ = nullptr;
    if (self->printOp_) g_object_unref(self->printOp_);
    self->printOp_ = nullptr;
    if (self->printFromPage_) self->throttle_.Dismissed(Now());
    self->printFromPage_ = false;
}

// What was found or offered on the page being left means nothing on the next.
void Conveniences::NavigationStarted() {
    ClosePrintDialog();
    gtk_widget_hide(bubble_);
    if (gtk_widget_get_visible(findBar_)) {
        const bool focused = gtk_widget_has_focus(findEntry_);
        webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
        gtk_widget_hide(findBar_);
        if (focused) gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
}

// ---------------------------------------------------------------- bubble

void Conveniences::OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
    const bool link = webkit_hit_test_result_context_is_link(hit);
    static_cast<Conveniences*>(self)->ShowBubble(link ? webkit_hit_test_result_get_link_uri(hit) : nullptr);
}

gboolean Conveniences::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
    static_cast<Conveniences*>(self)->ShowBubble(nullptr);
    return FALSE;
}

void Conveniences::ShowBubble(const char* uri) {
    if (!uri || !*uri) {
        gtk_widget_hide(bubble_);
        return;
    }
    gtk_label_set_text(GTK_LABEL(bubbleLabel_), BubbleText(uri).c_str());
    gtk_widget_show(bubble_);
}

// ---------------------------------------------------------------- policies

// Location, camera, microphone, notifications and the rest stay denied: the
// program has no way to ask the person, and a page gets nothing it was not
// given on every other system either.
gboolean Conveniences::OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// A document the engine cannot show is saved rather than dropped. Only the
// page's own: a frame does not start a download that way.
gboolean Conveniences::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
        webkit_response_policy_decision_is_mime_type_supported(response))
        return FALSE;
    const guint status = webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response));
    if (status == 204 || status == 205 || status == 304) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
}

void Conveniences::AddDownload(WebKitDownload* download) { downloads_->Add(download); }

}  // namespace vcl::webkit
