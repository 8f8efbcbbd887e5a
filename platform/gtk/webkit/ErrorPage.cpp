#include "ErrorPage.h"

namespace vcl::webkit {
namespace {

// Failures a person is not told about: a load given up for another (a new
// address, Stop, our own page taking the place of one that failed), turned
// into a download, or left to a plug-in.
bool Ignored(const GError* error) {
    if (!error) return true;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return true;
    if (error->domain == WEBKIT_NETWORK_ERROR) return error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
    return error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
           error->domain == WEBKIT_DOWNLOAD_ERROR;
}

PageLanguage SessionLanguage() {
    const gchar* const* names = g_get_language_names();
    return PageLanguageOf(names && names[0] ? names[0] : "C");
}

}  // namespace

ErrorPage::ErrorPage(WebKitWebView* view) : view_(view), language_(SessionLanguage()) {
    signals_.emplace_back(view, "load-failed", G_CALLBACK(OnLoadFailed), this);
    signals_.emplace_back(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), this);
    signals_.emplace_back(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    signals_.emplace_back(g_network_monitor_get_default(), "network-changed", G_CALLBACK(OnNetworkChanged), this);
}

// The engine keeps the history right for content loaded in place of a failed
// address from here: Back goes to the page before, and the view's address is
// the one that failed.
void ErrorPage::Show(LoadErrorKind kind, const char* uri) {
    const std::string address = uri ? uri : "";
    failed_ = address;
    ours_ = true;
    retryArmed_ = RetriesWhenOnline(kind);
    webkit_web_view_load_alternate_html(view_, ErrorPageHtml(kind, language_, address).c_str(), address.c_str(),
                                        nullptr);
}

gboolean ErrorPage::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<ErrorPage*>(data);
    if (Ignored(error)) return FALSE;
    self->Show(ClassifyLoadError(error->domain, error->code), uri);
    return TRUE;
}

// There is no going on past a certificate the system does not trust.
gboolean ErrorPage::OnTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
    static_cast<ErrorPage*>(data)->Show(LoadErrorKind::Certificate, uri);
    return TRUE;
}

void ErrorPage::OnLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer data) {
    auto* self = static_cast<ErrorPage*>(data);
    if (e != WEBKIT_LOAD_COMMITTED) return;
    if (self->ours_) self->ours_ = false;
    else self->retryArmed_ = false;
}

// Once per change: the retry that fails again shows a new page, armed anew.
void ErrorPage::OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<ErrorPage*>(data);
    if (!available || !self->retryArmed_ || self->ours_ || webkit_web_view_is_loading(self->view_)) return;
    const char* shown = webkit_web_view_get_uri(self->view_);
    if (!shown || self->failed_ != shown) return;
    self->retryArmed_ = false;
    webkit_web_view_reload(self->view_);
}

}  // namespace vcl::webkit
