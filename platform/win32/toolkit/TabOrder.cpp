// The tab order on Windows is the dialog manager's: it follows the Z order
// of a container's children and stops at those with WS_TABSTOP, entering
// those with WS_EX_CONTROLPARENT. The layer's order is written into both.
#include "Toolkit.h"

namespace vcl::win32 {

void SetTabOrder(const std::vector<native::Widget*>& children) {
    HWND after = HWND_TOP;
    for (native::Widget* w : children) {
        HWND h = static_cast<HWND>(w->Handle());
        LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
        bool container = GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_CONTROLPARENT;
        if (!container) SetWindowLongPtrW(h, GWL_STYLE, style | WS_TABSTOP);
        SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = h;
    }
}

}  // namespace vcl::win32
