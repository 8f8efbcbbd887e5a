// The question's bar on GTK: hidden until asked, named for a screen reader,
// deaf for half a second after it appears or changes, Esc and the close
// button answering "not now", and no focus taken when it appears.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "Fakes.h"
#include "GtkHarness.h"

namespace selvara::test {
namespace {

struct Answers : vcl::native::PromptEvents {
    void Accepted() override { got.push_back("accepted"); }
    void AcceptedAlways() override { got.push_back("accepted always"); }
    void Refused() override { got.push_back("refused"); }
    void Dismissed() override { got.push_back("dismissed"); }
    std::vector<std::string> got;
};

// The bar's buttons by what a screen reader calls them.
GtkWidget* ButtonNamed(GtkWidget* bar, const char* name) {
    GtkWidget* area = gtk_info_bar_get_action_area(GTK_INFO_BAR(bar));
    const vcl::gtk::OwnedList children(gtk_container_get_children(GTK_CONTAINER(area)));
    for (GList* l = children.get(); l; l = l->next) {
        auto* w = static_cast<GtkWidget*>(l->data);
        const char* n = atk_object_get_name(gtk_widget_get_accessible(w));
        if (n && std::string(n) == name) return w;
    }
    return nullptr;
}

// Waits out the bar's deafness, counted from a moment after it began.
void PastTheGuard(gint64 after) {
    const gint64 until = after + gint64{vcl::native::kPromptGuardMilliseconds} * 1000;
    while (g_get_monotonic_time() <= until) g_usleep(static_cast<gulong>(until - g_get_monotonic_time() + 1000));
}

TEST(PromptBar, AsksWithoutTakingTheFocusIgnoresEarlyInputAndAnswers) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    form.Show();
    form.edtURL->SetFocus();
    GtkWidget* window = GTK_WIDGET(form.Handle());
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(window); }));
    GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(window));

    Answers answers;
    auto bar = h.app->Env().toolkit->CreatePromptBar(*form.Peer(), answers);
    ASSERT_NE(bar, nullptr);
    auto* widget = static_cast<GtkWidget*>(bar->Handle());
    EXPECT_FALSE(gtk_widget_get_visible(widget));

    bar->Ask({u"https://a.test wants to know your location.", u"Allow", u"Block", false, u"Close", {}});
    gint64 after = g_get_monotonic_time();
    EXPECT_TRUE(gtk_widget_get_visible(widget));
    EXPECT_GT(bar->PreferredHeight(), 0);
    EXPECT_EQ(bar->GetText(), u"https://a.test wants to know your location.");
    GtkWidget* allow = ButtonNamed(widget, "Allow");
    GtkWidget* block = ButtonNamed(widget, "Block");
    GtkWidget* close = ButtonNamed(widget, "Close");
    ASSERT_TRUE(allow && block && close);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), focused) << "the bar takes no focus when it appears";

    gtk_button_clicked(GTK_BUTTON(allow));
    EXPECT_TRUE(answers.got.empty()) << "a click at once is not meant for the question";
    PastTheGuard(after);
    gtk_button_clicked(GTK_BUTTON(allow));
    EXPECT_EQ(answers.got, std::vector<std::string>{"accepted"});

    // A new question is a new half second.
    bar->Ask({u"https://a.test wants to use your camera.", u"允许", u"阻止", false, u"关闭", {}});
    after = g_get_monotonic_time();
    block = ButtonNamed(widget, "阻止");
    ASSERT_NE(block, nullptr);
    gtk_button_clicked(GTK_BUTTON(block));
    EXPECT_EQ(answers.got.size(), 1u);
    PastTheGuard(after);

    // Moving into the bar lands on Block, the default.
    bar->SetFocus(vcl::TFocusReason::Programmatic);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), block);
    EXPECT_TRUE(bar->HasFocus());
    g_signal_emit_by_name(widget, "close");  // what Esc does in the bar
    gtk_button_clicked(GTK_BUTTON(ButtonNamed(widget, "关闭")));
    gtk_button_clicked(GTK_BUTTON(block));
    EXPECT_EQ(answers.got, (std::vector<std::string>{"accepted", "dismissed", "dismissed", "refused"}));

    bar->Close();
    EXPECT_FALSE(gtk_widget_get_visible(widget));
    gtk_button_clicked(GTK_BUTTON(block));
    EXPECT_EQ(answers.got.size(), 4u) << "a hidden bar answers nothing";
}

// The "always" check box: shown only for a question that offers it, deaf
// while the question is new, never carried over to the next question, and
// Open with it ticked is the one answer that is kept.
TEST(PromptBar, TheAlwaysBoxShowsOnlyWhenOfferedAndTurnsOpenIntoAlways) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    form.Show();
    Answers answers;
    auto bar = h.app->Env().toolkit->CreatePromptBar(*form.Peer(), answers);
    ASSERT_NE(bar, nullptr);
    auto* widget = static_cast<GtkWidget*>(bar->Handle());
    const char* alwaysName = "Always allow this site to open these links";

    bar->Ask({u"https://a.test wants to open this mailto: link with “Mail”.", u"Open", u"Cancel", false,
              u"Close", vcl::FromUtf8(alwaysName)});
    gint64 after = g_get_monotonic_time();
    GtkWidget* always = ButtonNamed(widget, alwaysName);
    ASSERT_NE(always, nullptr);
    ASSERT_TRUE(GTK_IS_CHECK_BUTTON(always));
    EXPECT_TRUE(gtk_widget_get_visible(always));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(always)));
    gtk_button_clicked(GTK_BUTTON(always));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(always))) << "a tick at once is undone";
    PastTheGuard(after);
    gtk_button_clicked(GTK_BUTTON(always));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(always)));

    // From the keyboard: the bar's controls in a row, the box first, Tab and
    // the arrows moving along it.
    GtkWidget* window = GTK_WIDGET(form.Handle());
    bar->SetBounds(0, 0, 900, bar->PreferredHeight());
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(always) && gtk_widget_get_allocated_width(always) > 1; }));
    Activate(window);
    const auto focused = [&] { return gtk_window_get_focus(GTK_WINDOW(window)); };
    bar->SetFocus(vcl::TFocusReason::Next);
    EXPECT_EQ(focused(), ButtonNamed(widget, "Cancel")) << "Cancel, the default, takes the focus";
    PressKey(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(focused(), ButtonNamed(widget, "Open"));
    PressKey(window, GDK_KEY_Left);
    EXPECT_EQ(focused(), always);
    PressKey(window, GDK_KEY_Left);
    EXPECT_EQ(focused(), always) << "the arrows stay in the bar";
    PressKey(window, GDK_KEY_Tab);
    EXPECT_EQ(focused(), ButtonNamed(widget, "Open"));
    PressKey(window, GDK_KEY_Right);
    PressKey(window, GDK_KEY_Right);
    EXPECT_EQ(focused(), ButtonNamed(widget, "Close"));

    gtk_button_clicked(GTK_BUTTON(ButtonNamed(widget, "Cancel")));
    EXPECT_EQ(answers.got, std::vector<std::string>{"refused"}) << "Cancel remembers nothing, ticked or not";

    // The same question again starts unticked; Open alone is a plain Open.
    bar->Ask({u"https://a.test wants to open this mailto: link with “Mail”.", u"Open", u"Cancel", false,
              u"Close", vcl::FromUtf8(alwaysName)});
    after = g_get_monotonic_time();
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(always)));
    PastTheGuard(after);
    gtk_button_clicked(GTK_BUTTON(ButtonNamed(widget, "Open")));
    gtk_button_clicked(GTK_BUTTON(always));
    gtk_button_clicked(GTK_BUTTON(ButtonNamed(widget, "Open")));
    EXPECT_EQ(answers.got, (std::vector<std::string>{"refused", "accepted", "accepted always"}));

    // A question that offers no "always" hides the box, even if it was ticked.
    bar->Ask({u"https://a.test wants to use your camera.", u"Allow", u"Block", false, u"Close", {}});
    after = g_get_monotonic_time();
    EXPECT_FALSE(gtk_widget_get_visible(always));
    PastTheGuard(after);
    gtk_button_clicked(GTK_BUTTON(ButtonNamed(widget, "Allow")));
    EXPECT_EQ(answers.got.back(), "accepted");
}

}  // namespace
}  // namespace selvara::test
