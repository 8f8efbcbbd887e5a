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
    void Refused() override { got.push_back("refused"); }
    void Dismissed() override { got.push_back("dismissed"); }
    void FocusLeaving(bool forward) override { got.push_back(forward ? "left forward" : "left backward"); }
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

    bar->Ask({u"https://a.test wants to know your location.", u"Allow", u"Block", false, u"Close"});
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
    bar->Ask({u"https://a.test wants to use your camera.", u"允许", u"阻止", false, u"关闭"});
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

// Tab and Shift+Tab go among the bar's buttons as GTK orders them, and past
// either end the bar says so and keeps the key from the window's own chain,
// which does not hold the bar.
TEST(PromptBar, TabMovesAmongItsButtonsAndPastEitherEndIsTheLayersToPlace) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    form.Show();
    GtkWidget* window = GTK_WIDGET(form.Handle());
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(window); }));
    Activate(window);
    Answers answers;
    auto bar = h.app->Env().toolkit->CreatePromptBar(*form.Peer(), answers);
    bar->Ask({u"https://a.test wants to use your camera.", u"Allow", u"Block", false, u"Close"});
    bar->SetBounds(0, 0, 600, bar->PreferredHeight());
    auto* widget = static_cast<GtkWidget*>(bar->Handle());
    GtkWidget* allow = ButtonNamed(widget, "Allow");
    GtkWidget* block = ButtonNamed(widget, "Block");
    GtkWidget* close = ButtonNamed(widget, "Close");
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_allocated_width(close) > 1; }));
    auto focus = [&] { return gtk_window_get_focus(GTK_WINDOW(window)); };

    bar->SetFocus(vcl::TFocusReason::Next);
    ASSERT_EQ(focus(), block);
    PressKey(window, GDK_KEY_Tab);
    EXPECT_EQ(focus(), close);
    EXPECT_TRUE(answers.got.empty());
    PressKey(window, GDK_KEY_Tab);
    EXPECT_EQ(answers.got, std::vector<std::string>{"left forward"});
    EXPECT_EQ(focus(), close) << "where it goes is the layer's to say";

    answers.got.clear();
    PressKey(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(focus(), block);
    PressKey(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(focus(), allow);
    EXPECT_TRUE(answers.got.empty());
    PressKey(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(answers.got, std::vector<std::string>{"left backward"});
    form.Close();
}

}  // namespace
}  // namespace selvara::test
