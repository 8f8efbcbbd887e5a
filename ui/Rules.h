#pragma once
// The window's pure rules, kept apart so that each can be read and tested on its own.
#include "vcl/Keys.h"
#include "vcl/System.h"

namespace selvara {

// The address a typed entry opens: trimmed of code units up to U+0020, with
// "https://" put in front unless it begins with "http://" or "https://" in any
// ASCII case. Empty when nothing is left to open.
vcl::String AddressFromEntry(vcl::StringView entry);

// The caption for a page title: its first 18 UTF-16 code units, then " ...  - Orlimar".
vcl::String CaptionFromTitle(vcl::StringView title);

// The toolbar's left edge: (browser width - toolbar width) / 2, rounded toward zero.
int ToolbarLeft(int browserWidth, int toolbarWidth);

// Whether a page may have an address opened for its new-window request: only http and https.
bool MayOpenFromPage(vcl::StringView uri);

// Whether a key puts the caret in the address field, as in every browser:
// Ctrl+L, Alt+D or F6, with no other modifier.
bool SelectsAddressField(const vcl::TShortCut& key);

// F11: the window covers the screen, or comes back, at the person's wish.
bool TogglesFullScreen(const vcl::TShortCut& key);
// Esc, with no modifier: the page leaves its full screen.
bool LeavesPageFullScreen(const vcl::TShortCut& key);
// The notice shown as a page's full screen begins, in a session's language.
vcl::String FullScreenNotice(vcl::StringView language);

// The address field's name for a screen reader in a session's language
// ("zh-CN", "zh_TW.UTF-8", "en"): Chinese for any Chinese, else English.
vcl::String AddressFieldName(vcl::StringView language);

}  // namespace selvara
