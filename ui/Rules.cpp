#include "Rules.h"

namespace selvara {

namespace {
constexpr size_t kTitleUnits = 18;
constexpr vcl::StringView kCaptionSuffix = u" ...  - Orlimar";

bool StartsWithNoCase(vcl::StringView text, vcl::StringView lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}
}  // namespace

vcl::String AddressFromEntry(vcl::StringView entry) {
    size_t begin = 0, end = entry.size();
    while (begin < end && entry[begin] <= u' ') ++begin;
    while (end > begin && entry[end - 1] <= u' ') --end;
    vcl::StringView trimmed = entry.substr(begin, end - begin);
    if (trimmed.empty()) return {};
    if (StartsWithNoCase(trimmed, u"http://") || StartsWithNoCase(trimmed, u"https://")) return vcl::String(trimmed);
    return u"https://" + vcl::String(trimmed);
}

vcl::String CaptionFromTitle(vcl::StringView title) {
    return vcl::String(title.substr(0, kTitleUnits)) + vcl::String(kCaptionSuffix);
}

int ToolbarLeft(int browserWidth, int toolbarWidth) { return (browserWidth - toolbarWidth) / 2; }

bool MayOpenFromPage(vcl::StringView uri) {
    // The scheme is everything before the first ':'; it is compared whole, so
    // "https-evil:" or " javascript:" are not taken for web addresses.
    size_t colon = uri.find(u':');
    if (colon == vcl::StringView::npos) return false;
    vcl::StringView scheme = uri.substr(0, colon);
    return (scheme.size() == 4 && StartsWithNoCase(scheme, u"http")) ||
           (scheme.size() == 5 && StartsWithNoCase(scheme, u"https"));
}

}  // namespace selvara
