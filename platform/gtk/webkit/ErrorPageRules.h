#pragma once
// Pure rules of the program's own error page: which failure it is, what the
// page says about it in the interface language, and the page itself. No
// toolkit, no engine. Text is UTF-8.
#include <glib.h>

#include <string>
#include <string_view>

namespace vcl::webkit {

enum class LoadErrorKind {
    NoSuchAddress,  // the name does not exist
    NoConnection,   // no network to look the name up or reach the host
    TimedOut,
    Refused,        // the host is there, nothing answers on its port
    Certificate,    // the site's certificate was not accepted
    Other,
};

enum class PageLanguage { English, Chinese };

// A session's language ("zh-CN", "zh_TW.UTF-8", "en", "C"): Chinese for any
// Chinese, else English, as the window chooses for its own texts.
PageLanguage PageLanguageOf(std::string_view tag);

// The kind of a failed load, from the GLib error the network stack reported
// (the resolver's, a socket's, TLS's); anything else is Other.
LoadErrorKind ClassifyLoadError(GQuark domain, int code);

struct ErrorTexts {
    std::string title;   // the page's title, which the caption shows
    std::string text;    // what happened and what the person can do
    std::string retry;   // the button
};
ErrorTexts TextsFor(LoadErrorKind kind, PageLanguage language);

// Whether the page tries again by itself when the network comes back. A
// certificate does not change with the network.
bool RetriesWhenOnline(LoadErrorKind kind);

// What the page area says when the page engine could not start: reason is
// the cause as found (in the system's words), or empty when none was.
std::string EngineFailureText(PageLanguage language, std::string_view reason);

// Text safe inside an HTML element or a double-quoted attribute.
std::string EscapeHtml(std::string_view text);

// The whole page for a failed address: no script, nothing fetched (its
// policy forbids both), the address shown as text, and a link to the
// address itself as the button, offered only for http and https.
std::string ErrorPageHtml(LoadErrorKind kind, PageLanguage language, std::string_view address);

}  // namespace vcl::webkit
