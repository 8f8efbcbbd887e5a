#pragma once
// windows.h for the toolkit, and owners for the handles it gives out:
// windows, GDI objects, device contexts and objects selected into them.
#include <windows.h>

// The layer's Dialogs::MessageBox keeps the toolkit's name for it; the macro
// would turn it into MessageBoxW wherever a layer header follows windows.h,
// and the override in Dialogs.cpp would no longer override.
#undef MessageBox

#include "Wide.h"

namespace vcl::win32 {

// The text of any window, whatever its length.
inline String WindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    if (n <= 0) return {};
    String buffer(static_cast<size_t>(n) + 1, u'\0');
    int got = GetWindowTextW(hwnd, reinterpret_cast<wchar_t*>(buffer.data()), n + 1);
    buffer.resize(static_cast<size_t>(got > 0 ? got : 0));
    return buffer;
}

// Owns a window and destroys it with its children.
class WindowHandle {
public:
    WindowHandle() = default;
    ~WindowHandle() { Reset(); }
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;
    HWND Get() const { return h_; }
    void Reset(HWND h = nullptr) {
        if (h_ && IsWindow(h_)) DestroyWindow(h_);
        h_ = h;
    }

private:
    HWND h_ = nullptr;
};

// Owns one GDI object (font, brush, pen).
template <class T>
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(T h) : h_(h) {}
    ~GdiObject() { Reset(); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    GdiObject(GdiObject&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    GdiObject& operator=(GdiObject&& o) noexcept {
        if (this != &o) {
            Reset(o.h_);
            o.h_ = nullptr;
        }
        return *this;
    }
    T Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void Reset(T h = nullptr) {
        if (h_) DeleteObject(h_);
        h_ = h;
    }

private:
    T h_ = nullptr;
};

// A device context borrowed from a window (its client area, or with the
// frame: GetWindowDC) or from the screen (no window), given back with the scope.
class WindowDC {
public:
    enum Area { Client, WithFrame };
    explicit WindowDC(HWND hwnd, Area area = Client)
        : hwnd_(hwnd), dc_(area == WithFrame ? GetWindowDC(hwnd) : GetDC(hwnd)) {}
    ~WindowDC() {
        if (dc_) ReleaseDC(hwnd_, dc_);
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC Get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

// The painting of one WM_PAINT, from BeginPaint to EndPaint.
class PaintDC {
public:
    explicit PaintDC(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
    ~PaintDC() { EndPaint(hwnd_, &ps_); }
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    HDC Get() const { return dc_; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

// Selects an object into a device context for one scope.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
    ~Selected() {
        if (old_) SelectObject(dc_, old_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace vcl::win32
