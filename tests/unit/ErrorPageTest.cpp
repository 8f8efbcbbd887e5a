// The error page's pure rules: which failure a network error is, the words
// for it in each interface language, and the page made from them.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <set>
#include <string>

#include "ErrorPageRules.h"

using namespace vcl::webkit;

namespace {

// All kinds and all languages. The loops below cross them so that every pair is checked.
const LoadErrorKind kKinds[] = {LoadErrorKind::NoSuchAddress, LoadErrorKind::NoConnection, LoadErrorKind::TimedOut,
                                LoadErrorKind::Refused,       LoadErrorKind::Certificate,  LoadErrorKind::Other};
const PageLanguage kLanguages[] = {PageLanguage::English, PageLanguage::Chinese};

// Counts the occurrences of part in text. Each search restarts one byte past the last match, so
// overlapping matches count too: "aaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// Each error domain maps only its own codes. A resolver's not-found means no such address. A
// temporary resolver failure or an unreachable network or host means no connection. Any code not
// listed, including a known code under another domain, is Other.
TEST(ErrorPage, ClassifiesTheNetworkStacksErrors) {
    struct Row {
        GQuark domain;
        int code;
        LoadErrorKind kind;
    } rows[] = {
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadErrorKind::NoSuchAddress},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadErrorKind::NoConnection},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL, LoadErrorKind::Other},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadErrorKind::Refused},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadErrorKind::TimedOut},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadErrorKind::NoConnection},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadErrorKind::NoConnection},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, LoadErrorKind::Other},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, LoadErrorKind::Other},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadErrorKind::Certificate},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, LoadErrorKind::Other},
        // Codes mean nothing outside their own domain.
        {G_FILE_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadErrorKind::Other},
        {g_quark_from_static_string("some-other-error"), 0, LoadErrorKind::Other},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ClassifyLoadError(r.domain, r.code), r.kind) << g_quark_to_string(r.domain) << " " << r.code;
}

// A tag counts as Chinese when it begins with zh in any case and either ends there or goes on with
// a separator such as -, _ or @. zha, a lone z and the empty tag stay English.
TEST(ErrorPage, LanguageIsChineseForAnyChineseElseEnglish) {
    struct Row {
        const char* tag;
        PageLanguage language;
    } rows[] = {
        {"zh-CN", PageLanguage::Chinese}, {"zh_TW.UTF-8", PageLanguage::Chinese}, {"zh", PageLanguage::Chinese},
        {"ZH-hk", PageLanguage::Chinese}, {"zh@latin", PageLanguage::Chinese},    {"zha", PageLanguage::English},
        {"en-US", PageLanguage::English}, {"C", PageLanguage::English},           {"", PageLanguage::English},
        {"z", PageLanguage::English},     {"de_DE.UTF-8", PageLanguage::English},
    };
    for (const auto& r : rows) EXPECT_EQ(PageLanguageOf(r.tag), r.language) << r.tag;
}

// Within one language the six titles must all differ, and so must the six texts. Each must also
// differ from the same kind's words in the other language, so a text left untranslated fails here.
TEST(ErrorPage, EachKindHasItsOwnWordsInEachLanguage) {
    for (PageLanguage language : kLanguages) {
        std::set<std::string> titles, texts;
        for (LoadErrorKind kind : kKinds) {
            const ErrorTexts t = TextsFor(kind, language);
            EXPECT_FALSE(t.title.empty());
            EXPECT_FALSE(t.text.empty());
            titles.insert(t.title);
            texts.insert(t.text);
            EXPECT_EQ(t.retry, language == PageLanguage::Chinese ? "重试" : "Try again");
            const ErrorTexts other =
                TextsFor(kind, language == PageLanguage::Chinese ? PageLanguage::English : PageLanguage::Chinese);
            EXPECT_NE(t.title, other.title);
            EXPECT_NE(t.text, other.text);
        }
        // The sets drop duplicates, so their sizes equal the number of kinds only when no two
        // kinds share words.
        EXPECT_EQ(titles.size(), std::size(kKinds));
        EXPECT_EQ(texts.size(), std::size(kKinds));
    }
    EXPECT_EQ(TextsFor(LoadErrorKind::NoSuchAddress, PageLanguage::English).title, "Site not found");
    EXPECT_EQ(TextsFor(LoadErrorKind::NoSuchAddress, PageLanguage::Chinese).title, "找不到该网站");
}

// A certificate failure is the one kind that is not reloaded on its own when the connection comes
// back.
TEST(ErrorPage, OnlyACertificateIsNotRetriedWhenTheNetworkReturns) {
    for (LoadErrorKind kind : kKinds)
        EXPECT_EQ(RetriesWhenOnline(kind), kind != LoadErrorKind::Certificate) << static_cast<int>(kind);
}

// The five characters that can open a tag or end an attribute value become entities. Other text,
// including non-ASCII, passes through unchanged.
TEST(ErrorPage, EscapesEverythingThatCouldOpenMarkup) {
    EXPECT_EQ(EscapeHtml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
    EXPECT_EQ(EscapeHtml("网站 plain"), "网站 plain");
    EXPECT_EQ(EscapeHtml(""), "");
}

// For every kind and language, the page must carry the title, the escaped text, and the address
// both shown and linked from the retry button. It also needs a policy allowing only inline style
// and no fetching or form posting, no script element, and its language's lang attribute.
TEST(ErrorPage, PageHasTheTextsTheAddressAndTheButtonAndNoWayToRunOrFetch) {
    for (PageLanguage language : kLanguages) {
        for (LoadErrorKind kind : kKinds) {
            const ErrorTexts t = TextsFor(kind, language);
            const std::string address = "https://www.selvara.com/a?b=1&c=2";
            const std::string html = ErrorPageHtml(kind, language, address);
            EXPECT_NE(html.find("<title>" + t.title + "</title>"), std::string::npos);
            EXPECT_NE(html.find("<p>" + EscapeHtml(t.text) + "</p>"), std::string::npos);
            // The & in the query must appear as &amp; in the shown address.
            EXPECT_NE(html.find(">https://www.selvara.com/a?b=1&amp;c=2</p>"), std::string::npos) << html;
            EXPECT_NE(html.find("href=\"https://www.selvara.com/a?b=1&amp;c=2\">" + t.retry + "</a>"),
                      std::string::npos)
                << html;
            EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'; form-action 'none'\""),
                      std::string::npos);
            EXPECT_EQ(html.find("<script"), std::string::npos);
            EXPECT_NE(html.find(language == PageLanguage::Chinese ? "lang=\"zh-CN\"" : "lang=\"en\""),
                      std::string::npos);
        }
    }
}

// Every <, >, quote and apostrophe in the address is escaped, so none of its tags or attributes
// can turn into markup.
TEST(ErrorPage, HostileAddressStaysText) {
    const std::string address = "https://x.test/\"><script>alert(1)</script><a href='javascript:x'>";
    const std::string html = ErrorPageHtml(LoadErrorKind::Refused, PageLanguage::English, address);
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("'javascript"), std::string::npos) << html;
    // One anchor: the button's own.
    EXPECT_EQ(Count(html, "<a "), 1u) << html;
    // The address must still be shown, in its escaped form.
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

// The retry button appears only for http and https addresses, with the scheme matched in any case.
// A scheme that merely begins with https, such as httpsx, gets none.
TEST(ErrorPage, ButtonOnlyForWebAddresses) {
    struct Row {
        const char* address;
        bool button;
    } rows[] = {
        {"https://www.selvara.com", true}, {"HTTP://www.selvara.com/x", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},    {"about:blank", false},             {"", false},
        {"httpsx://a", false},
    };
    for (const auto& r : rows) {
        const std::string html = ErrorPageHtml(LoadErrorKind::Other, PageLanguage::English, r.address);
        EXPECT_EQ(html.find("class=\"retry\"") != std::string::npos, r.button) << r.address;
    }
}

// A non-empty reason is appended unchanged after the language's lead-in. An empty reason gets the
// sentence saying the sandbox stopped while starting.
TEST(ErrorPage, EngineFailureSaysWhyOrThatItsSandboxStopped) {
    struct Row {
        PageLanguage language;
        const char* reason;
        const char* text;
    } rows[] = {
        {PageLanguage::English, "No space left on device (/home/a/.cache)",
         "The page engine could not start: No space left on device (/home/a/.cache)"},
        {PageLanguage::Chinese, "No space left on device (/run/user/1000)",
         "页面引擎无法启动：No space left on device (/run/user/1000)"},
        {PageLanguage::English, "", "The page engine could not start: its sandbox stopped while it was starting."},
        {PageLanguage::Chinese, "", "页面引擎无法启动：它的沙箱在启动途中停止了。"},
    };
    for (const auto& r : rows) EXPECT_EQ(EngineFailureText(r.language, r.reason), r.text);
}
