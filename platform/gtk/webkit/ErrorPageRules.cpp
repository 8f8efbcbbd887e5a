/*
 * Works out what a failed load was, picks the page's words for it in English or Chinese, and
 * builds the whole HTML page from them. ClassifyLoadError turns a GLib error into a LoadErrorKind.
 * TextsFor maps that kind and a PageLanguage to a title, a message and a button label.
 * ErrorPageHtml then puts those texts, escaped by EscapeHtml, into a page with a fixed style and a
 * content policy. The functions keep no state and read nothing but their arguments, so they can be
 * called in any order.
 */
#include "ErrorPageRules.h"

#include <gio/gio.h>

namespace vcl::webkit {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (g_ascii_tolower(text[i]) != prefix[i]) return false;
    return true;
}

bool WebAddress(std::string_view address) {
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

// Kept inline in the page because the page's content policy allows only inline style and fetches
// nothing.
constexpr const char* kStyle =
    "html{background:#f3f3f3;color:#1f1f1f;font-family:sans-serif;font-size:15px}"
    "body{margin:0}"
    "main{max-width:560px;margin:12vh auto 0;padding:0 24px}"
    "h1{font-size:24px;font-weight:600;margin:0 0 16px}"
    "p{line-height:1.5;margin:0 0 12px}"
    ".address{font-family:monospace;color:#505050;overflow-wrap:anywhere}"
    "a.retry{display:inline-block;margin-top:12px;padding:6px 20px;border-radius:4px;background:#0067c0;"
    "color:#ffffff;text-decoration:none}"
    "a.retry:focus{outline:2px solid #1f1f1f;outline-offset:2px}";

}  // namespace

// "zh" counts only as a whole word: "zh", "zh-CN", "ZH_tw.UTF-8" and "zh@x" give Chinese, while
// "zha", "zu", "en", "C" and an empty tag give English.
PageLanguage PageLanguageOf(std::string_view tag) {
    const bool chinese = StartsWithNoCase(tag, "zh") &&
                         (tag.size() == 2 || tag[2] == '-' || tag[2] == '_' || tag[2] == '.' || tag[2] == '@');
    return chinese ? PageLanguage::Chinese : PageLanguage::English;
}

// Only a few codes have kinds of their own. For example, a resolver NOT_FOUND gives NoSuchAddress,
// a resolver TEMPORARY_FAILURE or a socket's NETWORK_UNREACHABLE gives NoConnection, and a TLS
// BAD_CERTIFICATE gives Certificate. Any other code, and any other domain, gives Other.
LoadErrorKind ClassifyLoadError(GQuark domain, int code) {
    if (domain == G_RESOLVER_ERROR) {
        if (code == G_RESOLVER_ERROR_NOT_FOUND) return LoadErrorKind::NoSuchAddress;
        if (code == G_RESOLVER_ERROR_TEMPORARY_FAILURE) return LoadErrorKind::NoConnection;
        return LoadErrorKind::Other;
    }
    if (domain == G_IO_ERROR) {
        switch (code) {
        case G_IO_ERROR_CONNECTION_REFUSED: return LoadErrorKind::Refused;
        case G_IO_ERROR_TIMED_OUT: return LoadErrorKind::TimedOut;
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_HOST_UNREACHABLE: return LoadErrorKind::NoConnection;
        default: return LoadErrorKind::Other;
        }
    }
    if (domain == G_TLS_ERROR)
        return code == G_TLS_ERROR_BAD_CERTIFICATE ? LoadErrorKind::Certificate : LoadErrorKind::Other;
    return LoadErrorKind::Other;
}

// Each of the six kinds sets a title and a text, and the retry label is set before the switch
// whatever the kind. A kind with no case here would leave the title and the text empty.
ErrorTexts TextsFor(LoadErrorKind kind, PageLanguage language) {
    const bool zh = language == PageLanguage::Chinese;
    ErrorTexts t;
    t.retry = zh ? "重试" : "Try again";
    switch (kind) {
    case LoadErrorKind::NoSuchAddress:
        t.title = zh ? "找不到该网站" : "Site not found";
        t.text = zh ? "没有找到这个地址的服务器。请检查地址是否拼写正确。"
                    : "No server could be found at this address. Check that it is spelled correctly.";
        break;
    case LoadErrorKind::NoConnection:
        t.title = zh ? "未连接到网络" : "No connection";
        t.text = zh ? "这台计算机没有连接到网络。网络恢复后，页面会自动重新打开。"
                    : "This computer is not connected to a network. The page opens again by itself once the "
                      "network is back.";
        break;
    case LoadErrorKind::TimedOut:
        t.title = zh ? "网站响应时间过长" : "Site took too long";
        t.text = zh ? "网站在规定时间内没有回应。它可能暂时很忙，请稍后重试。"
                    : "The site did not answer in time. It may be busy for the moment: try again in a while.";
        break;
    case LoadErrorKind::Refused:
        t.title = zh ? "网站拒绝了连接" : "Connection refused";
        t.text = zh ? "网站的服务器没有接受连接。它可能暂时关闭，请稍后重试。"
                    : "The site's server did not accept the connection. It may be down for the moment: try again "
                      "in a while.";
        break;
    case LoadErrorKind::Certificate:
        t.title = zh ? "网站证书不受信任" : "Certificate error";
        t.text = zh ? "无法证实这个网站的身份，因此没有打开页面。可能有人在冒充该网站。"
                    : "The identity of this site could not be verified, so the page was not opened. Someone may "
                      "be pretending to be the site.";
        break;
    case LoadErrorKind::Other:
        t.title = zh ? "无法打开此页面" : "Cannot open page";
        t.text = zh ? "打开页面时出现了问题。" : "Something went wrong while opening the page.";
        break;
    }
    return t;
}

// An empty reason is replaced by a fixed sentence about the sandbox stopping, so the text never
// ends at the colon.
std::string EngineFailureText(PageLanguage language, std::string_view reason) {
    const bool zh = language == PageLanguage::Chinese;
    std::string text = zh ? "页面引擎无法启动：" : "The page engine could not start: ";
    if (!reason.empty()) text += reason;
    else text += zh ? "它的沙箱在启动途中停止了。" : "its sandbox stopped while it was starting.";
    return text;
}

// Only Certificate is left alone when the network comes back; every other kind, Other included, is
// retried.
bool RetriesWhenOnline(LoadErrorKind kind) { return kind != LoadErrorKind::Certificate; }

// Escaping these five characters makes the text usable both inside an element and inside a quoted
// attribute. For example, a<b"c comes out as a&lt;b&quot;c. The reserve matches the input's size,
// and the string grows further for each entity.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The content policy meta comes before the title and the style, so it already applies to
// everything that follows it. It blocks scripts, fetches and form posts, while allowing the inline
// style block.
std::string ErrorPageHtml(LoadErrorKind kind, PageLanguage language, std::string_view address) {
    const ErrorTexts t = TextsFor(kind, language);
    std::string html;
    html += "<!DOCTYPE html><html lang=\"";
    html += language == PageLanguage::Chinese ? "zh-CN" : "en";
    html += "\"><head><meta charset=\"utf-8\">"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "style-src 'unsafe-inline'; form-action 'none'\">"
            "<title>";
    html += EscapeHtml(t.title);
    html += "</title><style>";
    html += kStyle;
    html += "</style></head><body><main><h1>";
    html += EscapeHtml(t.title);
    html += "</h1><p>";
    html += EscapeHtml(t.text);
    html += "</p><p class=\"address\">";
    html += EscapeHtml(address);
    html += "</p>";
    // The address is escaped again for the href, and the parser turns the entities back, so the
    // link points at the very address that failed. A page for any other scheme shows the address
    // only as text.
    if (WebAddress(address)) {
        html += "<a class=\"retry\" id=\"retry\" href=\"";
        html += EscapeHtml(address);
        html += "\">";
        html += EscapeHtml(t.retry);
        html += "</a>";
    }
    html += "</main></body></html>";
    return html;
}

}  // namespace vcl::webkit
