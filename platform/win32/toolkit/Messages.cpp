// Notices between our windows, and errors kept out of their procedures.
#include "Peer.h"

#include "Diagnostics.h"

namespace vcl::win32 {

bool RouteToChild(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND:
        // lParam is the control's window and HIWORD(wParam) its notification code. Menu and
        // accelerator commands carry no window there, so Of gives nullptr and the container
        // handles them itself.
        if (Peer* child = Peer::Of(reinterpret_cast<HWND>(lp))) {
            child->Command(HIWORD(wp));
            result = 0;
            return true;
        }
        return false;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (Peer* child = item ? Peer::Of(item->hwndItem) : nullptr) {
            if (child->DrawItem(*item)) {
                // TRUE tells the system the item is drawn.
                result = TRUE;
                return true;
            }
        }
        return false;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        if (Peer* child = Peer::Of(reinterpret_cast<HWND>(lp))) {
            // A child that gives nullptr leaves its colours to the system.
            if (HBRUSH b = child->Colors(reinterpret_cast<HDC>(wp))) {
                result = reinterpret_cast<LRESULT>(b);
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

void Report(HWND hwnd, std::exception_ptr error) noexcept {
    try {
        HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
        // The error goes to the form of the window's top-level ancestor, if that window is one of
        // ours and has events.
        Peer* form = Peer::Of(root);
        if (native::WindowEvents* events = form ? form->Events() : nullptr) {
            events->Failed(error);
            return;
        }
        Complain("error in a window procedure: " + ToUtf8(ExceptionMessage(error)));
    } catch (...) {
        // Both are said: the error, and the one its reporting met.
        const std::exception_ptr reporting = std::current_exception();
        try {
            Complain("error in a window procedure: " + ToUtf8(ExceptionMessage(error)) +
                     "; and in reporting it: " + ToUtf8(ExceptionMessage(reporting)));
        } catch (...) {
            Complain("error in a window procedure, and in reporting it");
        }
    }
}

}  // namespace vcl::win32
