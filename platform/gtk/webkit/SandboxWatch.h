#pragma once
// Says in the page area that the page engine could not start, and why, when
// a sandbox for its page process is found stranded (Sandbox.h).
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "ErrorPageRules.h"
#include "GObject.h"

namespace vcl::webkit {

class SandboxWatch {
public:
    SandboxWatch(WebKitWebView* view, GtkOverlay* overlay);
    SandboxWatch(const SandboxWatch&) = delete;
    SandboxWatch& operator=(const SandboxWatch&) = delete;

    // Whether a navigation may go to the engine now: false when a sandbox
    // could not start (the page area then says why, and stderr), since the
    // engine would start one and wait for it forever, or abort.
    bool Allows();
    // A navigation was asked for: a page process may be starting for it.
    // The engine says nothing when one cannot, so the watch looks until a
    // load starts, for half a minute at most.
    void Expect();

private:
    void Fail(const std::string& reason);
    static gboolean OnTick(gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer self);

    WebKitWebView* view_;
    GtkOverlay* overlay_;
    PageLanguage language_;
    GtkWidget* notice_ = nullptr;  // owned by the overlay
    GtkWidget* label_ = nullptr;
    gtk::GObjectRef<GtkCssProvider> css_;
    gtk::SourceId tick_;
    gint64 until_ = 0;  // monotonic time the watch ends at
    std::vector<gtk::SignalConnection> signals_;
};

}  // namespace vcl::webkit
