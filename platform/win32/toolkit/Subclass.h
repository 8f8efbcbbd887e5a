#pragma once
// The owner of a system control's subclassing through comctl32: installed
// once by the control's peer, undone with it.
#include "Win32.h"

#include <commctrl.h>

namespace vcl::win32 {

class Subclass {
public:
    Subclass() = default;
    ~Subclass() { Remove(); }
    Subclass(const Subclass&) = delete;
    Subclass& operator=(const Subclass&) = delete;

    // proc sees the window's messages before the control, with data. Should
    // that fail, the control stays the system's alone, and stderr says so.
    void Install(HWND hwnd, SUBCLASSPROC proc, void* data);
    void Remove();

private:
    HWND hwnd_ = nullptr;
    SUBCLASSPROC proc_ = nullptr;
};

}  // namespace vcl::win32
