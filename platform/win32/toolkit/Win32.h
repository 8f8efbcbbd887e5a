#pragma once
// windows.h for the backend, included after the layer's headers: its macros
// (S_OK, E_FAIL, MessageBox, GetEnvironmentVariable, ...) would otherwise
// rename the layer's own names.
#include <string>

#include "vcl/System.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef MessageBox

namespace vcl::win32 {

// char16_t and wchar_t are both UTF-16 code units on Windows: the layer's
// strings reach the W functions unchanged, a lone surrogate included.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* W(const String& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline String FromWide(const wchar_t* s, size_t n) { return String(reinterpret_cast<const char16_t*>(s), n); }
inline String FromWide(const std::wstring& s) { return FromWide(s.data(), s.size()); }

// The text of any window, whatever its length.
inline String WindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    if (n <= 0) return {};
    std::wstring buffer(static_cast<size_t>(n) + 1, L'\0');
    int got = GetWindowTextW(hwnd, buffer.data(), n + 1);
    return FromWide(buffer.data(), static_cast<size_t>(got > 0 ? got : 0));
}

// Owns a window and destroys it with its children.
class WindowHandle {
public:
    WindowHandle() = default;
    explicit WindowHandle(HWND h) : h_(h) {}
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

// Selects an object into a device context for one scope.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(object ? SelectObject(dc, object) : nullptr) {}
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
