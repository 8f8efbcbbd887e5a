// The message box: a button's index, or dismissed when closed without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "GtkHarness.h"

namespace selvara::test {
namespace {

// Acts on the message box once it is on screen, from inside its modal loop.
class OnceShown {
public:
    // Poll runs every 20 ms on the GLib main loop, which keeps turning while MessageBox waits for
    // an answer, so it finds the box once GTK has mapped it.
    explicit OnceShown(void (*act)(GtkDialog*)) : act_(act), poll_(g_timeout_add(20, Poll, this)) {}
    // Filled in response-id order, each label followed by '|'; it stays empty until the box has
    // been found.
    std::string labels;  // the buttons' labels, as GTK shows them

private:
    static gboolean Poll(gpointer data) {
        auto* self = static_cast<OnceShown*>(data);
        const vcl::gtk::OwnedList all(gtk_window_list_toplevels());
        GtkDialog* box = nullptr;
        for (GList* l = all.get(); l; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) box = GTK_DIALOG(l->data);
        // With no mapped message dialog among the toplevels yet, the timer keeps firing.
        if (!box) return G_SOURCE_CONTINUE;
        // Walks response ids 0, 1, … until one has no widget: for the two buttons here it reads
        // ids 0 and 1 and stops at 2.
        for (gint i = 0; GtkWidget* b = gtk_dialog_get_widget_for_response(box, i); ++i)
            self->labels += std::string(gtk_button_get_label(GTK_BUTTON(b))) + "|";
        // poll_ is told first, because returning G_SOURCE_REMOVE below ends the source itself, and
        // act_ may close the box and end the modal loop.
        self->poll_.Ended();
        self->act_(box);
        return G_SOURCE_REMOVE;
    }
    void (*act_)(GtkDialog*);
    vcl::gtk::SourceId poll_;
};

TEST(Dialogs, AnswersTheButtonsIndexOrDismissedWhenClosedWithoutOne) {
    SharedGtkToolkit();
    auto dialogs = vcl::native::CreateDialogs();
    struct Row {
        const char* what;
        void (*act)(GtkDialog*);
        int expected;
    } rows[] = {
        {"the second button", [](GtkDialog* d) { gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(d, 1))); }, 1},
        {"the first button", [](GtkDialog* d) { gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(d, 0))); }, 0},
        {"closed by the window manager", [](GtkDialog* d) { gtk_window_close(GTK_WINDOW(d)); }, vcl::Dialogs::kDismissed},
    };
    // A fresh OnceShown for each row, so labels starts empty and a new timer looks for the new
    // box.
    for (const auto& r : rows) {
        OnceShown shown(r.act);
        EXPECT_EQ(dialogs->MessageBox(u"Caption", u"Text", vcl::TMsgIcon::Warning, {u"&Yes", u"No_w && then"}),
                  r.expected)
            << r.what;
        // '&' turns into GTK's '_' mnemonic marker, and a literal '_' is doubled so that GTK does
        // not take it as one: "No_w && then" becomes "No__w & then".
        EXPECT_EQ(shown.labels, "_Yes|No__w & then|") << "'&' marks the access key, '&&' is one '&'";
    }
}

}  // namespace
}  // namespace selvara::test
