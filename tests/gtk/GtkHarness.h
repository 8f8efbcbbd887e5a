#pragma once
// The harness on the real GTK toolkit, with a way to let GTK do its work, a
// form on screen and keys as the X server delivers them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <utility>

#include "Fakes.h"
#include "KeyEvents.h"
#include "SavedEnvironment.h"

namespace selvara::test {

inline std::shared_ptr<vcl::native::Toolkit> SharedGtkToolkit() {
    static std::shared_ptr<vcl::native::Toolkit> toolkit = [] {
        auto t = vcl::native::CreateToolkit();
        t->Initialize();
        return t;
    }();
    return toolkit;
}

struct GtkHarness : Harness {
    explicit GtkHarness(vcl::Resources resources = AppResources()) : Harness(std::move(resources), SharedGtkToolkit()) {}
};

// Runs the main loop until done() holds or the time is up; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (done()) break;
        g_usleep(2000);
    }
    return done();
}

// A key pressed in window as the X server hands it to GTK's main loop, which
// makes it the current event while the window and then the focused widget
// handle it.
inline void PressKey(GtkWidget* window, guint keyval, GdkModifierType state = GdkModifierType(0)) {
    const vcl::gtk::OwnedEvent e =
        vcl::gtk::NewKeyEvent(GDK_KEY_PRESS, gtk_widget_get_window(window), keyval, state, GDK_CURRENT_TIME);
    gtk_main_do_event(e.get());
}

// The window gains the keyboard focus, as it does from the X server when the
// person picks it.
inline void Activate(GtkWidget* window) {
    const vcl::gtk::OwnedEvent e(gdk_event_new(GDK_FOCUS_CHANGE));
    g_set_object(&e->focus_change.window, gtk_widget_get_window(window));
    e->focus_change.in = TRUE;
    gtk_widget_event(window, e.get());
}

// The form on screen as the person has it: its engine ready, its window
// realized and the active one. Closed at the end.
class ShownForm : public testing::Test {
protected:
    void SetUp() override {
        form.Show();
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(window); }));
        Activate(window);
    }
    void TearDown() override { form.Close(); }

    GtkHarness h;
    TForm1& form = h.CreateForm();
    FakeView& view = h.engine->Ready();
    GtkWidget* window = GTK_WIDGET(form.Handle());
};

}  // namespace selvara::test
