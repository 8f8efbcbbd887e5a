/*
 * Finds engine sandboxes stranded by a failed launch and says why in a notice over the page area.
 * The constructor makes the process inherit orphaned descendants and listens for loads. Allows
 * probes the runtime folder before a navigation. Expect starts a poll that kills any orphaned
 * sandbox and then fails, and any load event ends that poll. Fail logs to stderr and builds the
 * notice at its first call, only refilling it later; a committed load hides it.
 */
#include "SandboxWatch.h"

#include <cstdio>

#include "Css.h"
#include "Sandbox.h"

namespace vcl::webkit {
namespace {

// With the 30-second window this is at most 150 polls for one request.
constexpr guint kTickMs = 200;
// A sandbox that cannot start gives up within moments; a request that starts
// no load at all (Back with nothing before) is not watched for ever.
constexpr gint64 kWatchUs = 30 * G_USEC_PER_SEC;

constexpr const char* kCss =
    ".selvara-engine-failed { background: #fde7e9; color: #1f1f1f; border: 1px solid #c42b1c; "
    "border-radius: 6px; padding: 16px 24px; font-size: 15px; }";

PageLanguage SessionLanguage() {
    const gchar* const* names = g_get_language_names();
    // Falls back to "C" when GLib offers no language name.
    return PageLanguageOf(names && names[0] ? names[0] : "C");
}

}  // namespace

SandboxWatch::SandboxWatch(WebKitWebView* view, GtkOverlay* overlay)
    : view_(view), overlay_(overlay), language_(SessionLanguage()) {
    AdoptOrphanedSandboxes();
    signals_.emplace_back(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
}

bool SandboxWatch::Allows() {
    const std::string problem = SandboxProblem();
    if (problem.empty()) return true;
    Fail(problem);
    return false;
}

void SandboxWatch::Expect() {
    until_ = g_get_monotonic_time() + kWatchUs;
    // A later Expect only moves the deadline on; one timer serves both.
    if (!tick_) tick_ = gtk::SourceId(g_timeout_add(kTickMs, OnTick, this));
}

gboolean SandboxWatch::OnTick(gpointer data) {
    auto* self = static_cast<SandboxWatch*>(data);
    // Zero means none was still running, so the watch goes on until the deadline.
    if (EndOrphanedSandboxes() == 0) {
        if (g_get_monotonic_time() < self->until_) return G_SOURCE_CONTINUE;
        self->tick_.Ended();
        return G_SOURCE_REMOVE;
    }
    self->tick_.Ended();
    // The sandbox was killed; the cause is looked for in the runtime folder, and the reason is
    // empty if none is seen there.
    self->Fail(SandboxProblem());
    return G_SOURCE_REMOVE;
}

// A page process that starts a load has started.
void SandboxWatch::OnLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer data) {
    auto* self = static_cast<SandboxWatch*>(data);
    self->tick_.Remove();
    if (e == WEBKIT_LOAD_COMMITTED && self->notice_) gtk_widget_hide(self->notice_);
}

void SandboxWatch::Fail(const std::string& reason) {
    // The program's other lines on stderr go on in lower case after its name.
    std::string line = EngineFailureText(PageLanguage::English, reason);
    line[0] = g_ascii_tolower(line[0]);
    std::fprintf(stderr, "selvara-browser: %s\n", line.c_str());
    const std::string text = EngineFailureText(language_, reason);
    if (!notice_) {
        css_ = gtk::GObjectRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
        gtk::LoadCss(css_.get(), kCss);
        label_ = gtk_label_new(nullptr);
        gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label_), 60);
        gtk_label_set_selectable(GTK_LABEL(label_), TRUE);
        notice_ = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(notice_), label_);
        GtkStyleContext* ctx = gtk_widget_get_style_context(notice_);
        // Above application priority, so these colours win over a stylesheet added at that
        // priority.
        gtk_style_context_add_provider(ctx, GTK_STYLE_PROVIDER(css_.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 5);
        gtk_style_context_add_class(ctx, "selvara-engine-failed");
        gtk_widget_set_halign(notice_, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(notice_, GTK_ALIGN_START);
        gtk_widget_set_margin_top(notice_, 48);
        gtk_overlay_add_overlay(overlay_, notice_);
        // Shows the label once; later calls only need to show the box.
        gtk_widget_show_all(notice_);
    }
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_widget_show(notice_);
}

}  // namespace vcl::webkit
