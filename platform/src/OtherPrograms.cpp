/*
 * Decides whether a link may be handed to another program, and builds the words for asking about
 * it. SchemeOf and SiteOf reduce an address to its lowercase scheme and to the scheme plus a
 * coarse site. MayHandOn refuses malformed schemes and those on a fixed list. Decide combines
 * these with whether the person clicked, whether that click was already used and whether the site
 * is already allowed.
 */
#include "OtherPrograms.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vcl::programs {
namespace {

// Folds only ASCII capitals; every other code unit is returned unchanged.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
bool IsAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

String Lowered(StringView s) {
    String out(s);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

// Schemes the engine loads or that are the browser's own, and those every
// browser refuses to hand on: they run script, carry their own content, name
// local or network files, or start the system's help and shell.
constexpr std::array<StringView, 26> kNever = {
    u"about",  u"afp",  u"blob",  u"chrome", u"data",  u"disk",      u"disks",   u"file",  u"filesystem",
    u"ftp",    u"hcp",  u"http",  u"https",  u"ie.http", u"javascript", u"mk",  u"ms-help", u"ms-its",
    u"nntp",   u"res",  u"shell", u"vbscript", u"view-source", u"vnd.ms.radio", u"ws", u"wss",
};

bool IsIpv4(StringView host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char16_t c) { return IsDigit(c) || c == u'.'; });
}

}  // namespace

// The scheme is the part before the first ':', starting with a letter and holding only letters,
// digits, '+', '-' and '.'. "Mailto:x" gives mailto, while "1a:x" and ":x" give an empty string.
String SchemeOf(StringView uri) {
    const size_t colon = uri.find(u':');
    if (colon == StringView::npos || colon == 0 || !IsAlpha(uri[0])) return {};
    for (size_t i = 1; i < colon; ++i) {
        const char16_t c = uri[i];
        if (!IsAlpha(c) && !IsDigit(c) && c != u'+' && c != u'-' && c != u'.') return {};
    }
    return Lowered(uri.substr(0, colon));
}

// The round trip through SchemeOf accepts only a valid scheme already in lower case with at least
// two characters, so "Mailto" fails because SchemeOf returns mailto.
bool MayHandOn(StringView scheme) {
    if (scheme.size() < 2 || SchemeOf(String(scheme) + u":") != scheme) return false;
    return std::find(kNever.begin(), kNever.end(), scheme) == kNever.end();
}

// User info and port are dropped, and a bracketed host is kept whole. Host a.bcd.co.uk keeps three
// labels and gives bcd.co.uk, while a.b.com keeps two and gives b.com.
String SiteOf(StringView address) {
    const String scheme = SchemeOf(address);
    if (scheme.empty()) return {};
    StringView rest = address.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != u"//") return {};
    rest.remove_prefix(2);
    rest = rest.substr(0, rest.find_first_of(u"/?#"));
    if (const size_t at = rest.rfind(u'@'); at != StringView::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == u'[') {
        const size_t close = rest.find(u']');
        if (close == StringView::npos) return {};
        return scheme + u"://" + Lowered(rest.substr(0, close + 1));
    }
    String host = Lowered(rest.substr(0, rest.find(u':')));
    while (!host.empty() && host.back() == u'.') host.pop_back();
    if (host.empty()) return {};
    // A host made only of digits and dots is kept whole, not cut to its last labels.
    if (IsIpv4(host)) return scheme + u"://" + host;
    // Without the list of public suffixes: two labels, or three where the
    // second-level one is a short registry's own ("com.cn", "co.uk").
    std::vector<size_t> dots;
    for (size_t i = 0; i < host.size(); ++i)
        if (host[i] == u'.') dots.push_back(i);
    size_t keep = 2;
    if (dots.size() >= 2) {
        const size_t last = dots.back(), second = dots[dots.size() - 2];
        const size_t tld = host.size() - last - 1, sld = last - second - 1;
        if (tld == 2 && sld <= 3) keep = 3;
    }
    if (dots.size() >= keep) host = host.substr(dots[dots.size() - keep] + 1);
    return scheme + u"://" + host;
}

namespace {
// zh, zh-CN, zh_TW and ZH.UTF-8 match, while zhx does not.
bool Chinese(StringView language) {
    return language.size() >= 2 && Lower(language[0]) == u'z' && Lower(language[1]) == u'h' &&
           (language.size() == 2 || language[2] == u'-' || language[2] == u'_' || language[2] == u'.');
}
}  // namespace

String QuestionText(const String& site, const String& scheme, const String& program, const String& language) {
    if (Chinese(language)) return site + u" 想用“" + program + u"”打开此 " + scheme + u": 链接。";
    return site + u" wants to open this " + scheme + u": link with \u201c" + program + u"\u201d.";
}

String NoProgramText(const String& scheme, const String& program, const String& language) {
    if (Chinese(language)) {
        if (!program.empty()) return u"“" + program + u"”无法打开此 " + scheme + u": 链接。";
        return u"这台电脑上没有能打开 " + scheme + u": 链接的程序。";
    }
    if (!program.empty()) return u"\u201c" + program + u"\u201d could not open this " + scheme + u": link.";
    return u"No program on this computer opens " + scheme + u": links.";
}

ButtonNames Buttons(const String& language) {
    if (Chinese(language)) return {u"打开", u"取消", u"关闭", u"始终允许此网站打开这类链接"};
    return {u"Open", u"Cancel", u"Close", u"Always allow this site to open these links"};
}

// Each check can only refuse. An initiating origin must reduce to the same non-empty site as the
// page; a request passing every check opens at once for an allowed site and asks otherwise.
Launch Decide(const LaunchRequest& r) {
    if (!MayHandOn(SchemeOf(r.uri))) return Launch::Refuse;
    if (!r.userInitiated || r.clickUsed) return Launch::Refuse;
    if (!r.initiatingOrigin.empty()) {
        const String site = SiteOf(r.initiatingOrigin);
        if (site.empty() || site != SiteOf(r.pageAddress)) return Launch::Refuse;
    }
    return r.siteAllowed ? Launch::Open : Launch::Ask;
}

}  // namespace vcl::programs
