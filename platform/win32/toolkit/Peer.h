#pragma once
// What the backend's window procedures share: every window of ours carries a
// property pointing at its peer, so that a container can hand its children's
// notices (WM_COMMAND, WM_DRAWITEM, WM_CTLCOLOR...) to them, and no foreign
// window (the engine's) is ever taken for one of ours.
#include <exception>

#include "Native.h"
#include "Win32.h"

namespace vcl::native::win32peer {

class Peer {
public:
    virtual ~Peer() = default;
    virtual void Command(WORD /*code*/) {}
    virtual bool DrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }
    // The brush for WM_CTLCOLOR*, after setting the colours on dc; nullptr: the system's.
    virtual HBRUSH Colors(HDC /*dc*/) { return nullptr; }
    // Only the form answers: where errors of this window's procedures go.
    virtual WindowEvents* Events() { return nullptr; }

    static Peer* Of(HWND hwnd) { return hwnd ? static_cast<Peer*>(GetPropW(hwnd, kProperty)) : nullptr; }
    static void Attach(HWND hwnd, Peer* peer) { SetPropW(hwnd, kProperty, peer); }
    static void Detach(HWND hwnd) { RemovePropW(hwnd, kProperty); }

private:
    static constexpr const wchar_t* kProperty = L"Selvara.Peer";
};

// Nothing may leave a window procedure: an error goes to the application's
// handling through the window's form; failing that it is dropped.
void Report(HWND hwnd, std::exception_ptr error) noexcept;

template <class F>
LRESULT Guarded(HWND hwnd, F&& body, LRESULT failed = 0) noexcept {
    try {
        return body();
    } catch (...) {
        Report(hwnd, std::current_exception());
        return failed;
    }
}

}  // namespace vcl::native::win32peer
