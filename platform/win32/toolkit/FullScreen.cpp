#include "FullScreen.h"

#include <utility>

namespace vcl::win32 {

namespace {

// What makes a frame; a window without them has a client area as large as itself.
constexpr LONG_PTR kFrameStyle = WS_OVERLAPPEDWINDOW;
constexpr LONG_PTR kFrameExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;

class OwnMove {
public:
    explicit OwnMove(bool& flag) : flag_(flag), was_(std::exchange(flag, true)) {}
    ~OwnMove() { flag_ = was_; }
    OwnMove(const OwnMove&) = delete;
    OwnMove& operator=(const OwnMove&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

bool WindowFullScreen::Enter(HWND window) {
    if (window_ || !IsWindow(window) || IsIconic(window)) return false;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return false;
    // Nearest, not the primary: the person expects the screen the window is on.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return false;

    OwnMove own(changing_);
    window_ = window;
    placement_ = placement;
    style_ = GetWindowLongPtrW(window, GWL_STYLE);
    exStyle_ = GetWindowLongPtrW(window, GWL_EXSTYLE);
    covered_ = monitor.rcMonitor;
    // A maximised window is sized by the system to its work area; without
    // WS_MAXIMIZE it takes the whole monitor, taskbar included. The saved
    // placement brings the maximised state back.
    SetWindowLongPtrW(window, GWL_STYLE, style_ & ~(kFrameStyle | WS_MAXIMIZE));
    SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle_ & ~kFrameExStyle);
    SetWindowPos(window, HWND_TOP, covered_.left, covered_.top, covered_.right - covered_.left,
                 covered_.bottom - covered_.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    return true;
}

void WindowFullScreen::Leave() {
    HWND window = std::exchange(window_, nullptr);
    if (!window || !IsWindow(window)) return;
    OwnMove own(changing_);
    const bool minimized = IsIconic(window) != FALSE;
    // The placement sets the maximised and minimised states itself.
    const LONG_PTR states = GetWindowLongPtrW(window, GWL_STYLE) & (WS_MINIMIZE | WS_VISIBLE);
    SetWindowLongPtrW(window, GWL_STYLE, (style_ & ~(WS_MAXIMIZE | WS_MINIMIZE | WS_VISIBLE)) | states);
    SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle_);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    WINDOWPLACEMENT placement = placement_;
    placement.length = sizeof placement;
    placement.flags = 0;
    if (minimized) {
        // Minimised in full screen: it stays down, and comes back as before.
        if (placement.showCmd == SW_SHOWMAXIMIZED) placement.flags = WPF_RESTORETOMAXIMIZED;
        placement.showCmd = SW_SHOWMINNOACTIVE;
    }
    SetWindowPlacement(window, &placement);
}

bool WindowFullScreen::StillCovers() const {
    if (!window_ || !IsWindow(window_) || IsIconic(window_)) return false;
    RECT now{};
    if (!GetWindowRect(window_, &now)) return false;
    return EqualRect(&now, &covered_) != FALSE;
}

}  // namespace vcl::win32
