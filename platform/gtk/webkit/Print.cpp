// The engine's own handler would run the toolkit's modal dialog in a loop of
// its own, which takes the whole window from the person; this dialog is an
// ordinary window beside it. The page's own operation would print
// synchronously, holding the window while its pages are drawn; a fresh one
// prints the same document.
#include <gtk/gtkunixprint.h>

#include "Conveniences.h"

namespace vcl::webkit {
namespace {
double Now() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }
}  // namespace

Printing::Printing(WebKitWebView* view) : view_(view) {
    signals_.emplace_back(view, "print", G_CALLBACK(OnPrintRequest), this);
}

Printing::~Printing() { CloseDialog(); }

gboolean Printing::OnPrintRequest(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
    static_cast<Printing*>(self)->Print(false);
    return TRUE;
}

void Printing::Print(bool byUser) {
    if (dialog_) {
        if (byUser) gtk_window_present(GTK_WINDOW(dialog_));
        return;
    }
    if (!byUser && !throttle_.AllowScript(Now())) return;
    operation_ = gtk::GObjectRef<WebKitPrintOperation>::Adopt(webkit_print_operation_new(view_));
    fromPage_ = !byUser;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
    dialog_ = gtk_print_unix_dialog_new("Print", parent);
    auto* dialog = GTK_PRINT_UNIX_DIALOG(dialog_);
    gtk_window_set_modal(GTK_WINDOW(dialog_), FALSE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog_), TRUE);
    if (settings_) gtk_print_unix_dialog_set_settings(dialog, settings_.get());
    if (pageSetup_) gtk_print_unix_dialog_set_page_setup(dialog, pageSetup_.get());
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                                                  GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                                                  GTK_PRINT_CAPABILITY_SCALE));
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    dialogSignals_.emplace_back(dialog_, "response", G_CALLBACK(OnResponse), this);
    dialogSignals_.emplace_back(dialog_, "destroy", G_CALLBACK(OnDestroyed), this);
    gtk_widget_show(dialog_);
}

void Printing::OnResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<Printing*>(data);
    if (response == GTK_RESPONSE_OK) {
        auto* unix = GTK_PRINT_UNIX_DIALOG(dialog);
        auto settings = gtk::GObjectRef<GtkPrintSettings>::Adopt(gtk_print_unix_dialog_get_settings(unix));
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix))
            gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
        self->settings_ = std::move(settings);
        self->pageSetup_ = gtk::GObjectRef<GtkPageSetup>::Retain(gtk_print_unix_dialog_get_page_setup(unix));
        WebKitPrintOperation* operation = self->operation_.get();
        webkit_print_operation_set_print_settings(operation, self->settings_.get());
        webkit_print_operation_set_page_setup(operation, self->pageSetup_.get());
        // The job holds its operation until it is sent, however soon the
        // dialog and this object go; the reference is the job's, not a scope's.
        g_object_ref(operation);
        g_signal_connect(operation, "finished",
                         G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }), nullptr);
        webkit_print_operation_print(operation);
    }
    self->CloseDialog();
}

void Printing::CloseDialog() {
    if (dialog_) gtk_widget_destroy(dialog_);
}

// Also when the window goes and takes the dialog with it.
void Printing::OnDestroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<Printing*>(data);
    self->dialogSignals_.clear();
    self->dialog_ = nullptr;
    self->operation_.reset();
    if (self->fromPage_) self->throttle_.Dismissed(Now());
    self->fromPage_ = false;
}

}  // namespace vcl::webkit
