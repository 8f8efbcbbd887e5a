#pragma once
// The program's own page for an address that could not be opened: shown in
// the view in place of the engine's bare message, in the interface language,
// and opened again by itself when the network comes back.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "ErrorPageRules.h"
#include "GObject.h"

namespace vcl::webkit {

class ErrorPage {
public:
    explicit ErrorPage(WebKitWebView* view);
    ErrorPage(const ErrorPage&) = delete;
    ErrorPage& operator=(const ErrorPage&) = delete;

private:
    void Show(LoadErrorKind kind, const char* uri);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static gboolean OnTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer self);
    static void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self);

    WebKitWebView* view_;
    PageLanguage language_;
    std::string failed_;       // the address our page stands for
    bool ours_ = false;       // our page is on its way into the view
    bool retryArmed_ = false;  // our page is shown and tries once more when the network changes
    std::vector<gtk::SignalConnection> signals_;
};

}  // namespace vcl::webkit
