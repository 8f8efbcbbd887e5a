#pragma once
// The harness on the real GTK toolkit, with a way to let GTK do its work.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>

#include "Fakes.h"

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

}  // namespace selvara::test
