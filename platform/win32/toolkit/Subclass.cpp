/*
 * Installs one comctl32 subclass under a fixed id and remembers the window and procedure, so that
 * Remove undoes exactly that one.
 */
#include "Subclass.h"

#include "Diagnostics.h"

namespace vcl::win32 {

namespace {
// One subclass of ours per window: the peer's.
constexpr UINT_PTR kId = 1;
}  // namespace

void Subclass::Install(HWND hwnd, SUBCLASSPROC proc, void* data) {
    if (SetWindowSubclass(hwnd, proc, kId, reinterpret_cast<DWORD_PTR>(data))) {
        hwnd_ = hwnd;
        proc_ = proc;
        return;
    }
    // On failure hwnd_ and proc_ are left unchanged.
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    Complain("cannot subclass a control of the class " + ToUtf8(FromWide(cls)) +
             ": it works as the system's own, without what this program adds to it");
}

void Subclass::Remove() {
    // IsWindow skips a window that is already destroyed. Clearing hwnd_ makes a second Remove,
    // such as the destructor's, do nothing.
    if (hwnd_ && IsWindow(hwnd_)) RemoveWindowSubclass(hwnd_, proc_, kId);
    hwnd_ = nullptr;
}

}  // namespace vcl::win32
