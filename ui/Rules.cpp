/*
 * Pure decision functions for the browser window: each turns a typed entry, a page title, two
 * widths, a page-supplied URI, a key or a session language into a value the window acts on. They
 * hold no state. The two language functions share the Chinese test, so changing that test changes
 * the notice and the field name together.
 */
#include "Rules.h"

#include "vcl/Text.h"

namespace selvara {

namespace {
constexpr size_t kTitleUnits = 18;
constexpr vcl::StringView kCaptionSuffix = u" ...  - Orlimar";
using vcl::text::StartsWithNoCase;
}  // namespace

vcl::String AddressFromEntry(vcl::StringView entry) {
    const vcl::StringView trimmed = vcl::text::TrimBlanks(entry);
    if (trimmed.empty()) return {};
    if (StartsWithNoCase(trimmed, u"http://") || StartsWithNoCase(trimmed, u"https://")) return vcl::String(trimmed);
    return u"https://" + vcl::String(trimmed);
}

vcl::String CaptionFromTitle(vcl::StringView title) {
    return vcl::String(title.substr(0, kTitleUnits)) + vcl::String(kCaptionSuffix);
}

// A browser 1000 wide and a toolbar 400 wide give 300. A toolbar wider than the browser gives a
// negative edge, e.g. (300 - 401) / 2 = -50.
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

bool SelectsAddressField(const vcl::TShortCut& key) {
    using vcl::TShortCut;
    namespace vk = vcl::vk;
    return key == TShortCut{vk::Letter('L'), true, false, false} || key == TShortCut{vk::Letter('D'), false, true, false} ||
           key == TShortCut{vk::F6, false, false, false};
}

namespace {
// Matches "zh" alone or followed by '-', '_' or '.', so "zh-CN" and "zh_TW.UTF-8" count but "zhx"
// does not. The size test short-circuits before language[2] is read.
bool Chinese(vcl::StringView language) {
    return StartsWithNoCase(language, u"zh") &&
           (language.size() == 2 || language[2] == u'-' || language[2] == u'_' || language[2] == u'.');
}
}  // namespace

bool TogglesFullScreen(const vcl::TShortCut& key) { return key == vcl::TShortCut{vcl::vk::F11, false, false, false}; }

bool LeavesPageFullScreen(const vcl::TShortCut& key) {
    return key == vcl::TShortCut{vcl::vk::Escape, false, false, false};
}

vcl::String FullScreenNotice(vcl::StringView language) {
    return Chinese(language) ? u"按 Esc 退出全屏" : u"Press Esc to exit full screen";
}

vcl::String AddressFieldName(vcl::StringView language) { return Chinese(language) ? u"地址" : u"Address"; }

}  // namespace selvara
