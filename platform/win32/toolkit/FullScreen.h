#pragma once
// A top-level window made to cover a whole monitor, and put back exactly as
// it was: its style, and its placement (where it sits when restored, and
// whether it was maximised).
#include <windows.h>

namespace vcl::win32 {

class WindowFullScreen {
public:
    WindowFullScreen() = default;
    WindowFullScreen(const WindowFullScreen&) = delete;
    WindowFullScreen& operator=(const WindowFullScreen&) = delete;

    // Covers the monitor nearest the window, with no frame and no caption.
    // False, and nothing changed, when it already does or the window is minimised.
    bool Enter(HWND window);
    // Puts back what Enter found. A window minimised meanwhile stays
    // minimised, and comes back from there as it was before Enter.
    // Nothing when not in full screen.
    void Leave();
    bool Active() const { return window_ != nullptr; }
    // While Enter or Leave moves the window; its own moves are not the person's.
    bool Changing() const { return changing_; }
    // Whether the window still covers the monitor Enter gave it: false once
    // anything else has moved, sized, minimised or restored it.
    bool StillCovers() const;

private:
    HWND window_ = nullptr;
    LONG_PTR style_ = 0;
    LONG_PTR exStyle_ = 0;
    WINDOWPLACEMENT placement_{};
    RECT covered_{};
    bool changing_ = false;
};

}  // namespace vcl::win32
