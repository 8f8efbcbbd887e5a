// The focus cues: the system hides which control has the focus until the
// keyboard is used in a window; the toolkit shows them as soon as it is.
#include "Toolkit.h"

namespace vcl::win32 {

void ShowFocusCues(HWND hwnd) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (root && (SendMessageW(root, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS))
        SendMessageW(root, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

}  // namespace vcl::win32
