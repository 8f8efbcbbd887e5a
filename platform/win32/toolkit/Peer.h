#pragma once
// What the toolkit's window procedures share: every window of ours carries a
// property pointing at its peer, so that a container can hand its children's
// notices (WM_COMMAND, WM_DRAWITEM, WM_CTLCOLOR...) to them, and no foreign
// window (the engine's) is ever taken for one of ours.
#include <exception>

#include "Native.h"
#include "Win32.h"

namespace vcl::win32 {

class Peer {
public:
    virtual ~Peer() = default;
    virtual void Command(WORD /*code*/) {}
    virtual bool DrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }
    // The brush for WM_CTLCOLOR*, after setting the colours on dc; nullptr: the system's.
    virtual HBRUSH Colors(HDC /*dc*/) { return nullptr; }
    // Only the form answers: where errors of this window's procedures go.
    virtual native::WindowEvents* Events() { return nullptr; }

    static Peer* Of(HWND hwnd) { return hwnd ? static_cast<Peer*>(GetPropW(hwnd, kProperty)) : nullptr; }
    static void Attach(HWND hwnd, Peer* peer) { SetPropW(hwnd, kProperty, peer); }
    static void Detach(HWND hwnd) { RemovePropW(hwnd, kProperty); }

private:
    static constexpr const wchar_t* kProperty = L"Selvara.Peer";
};

// A notice that containers receive on behalf of a child of ours, handed to
// that child; false when it is not one of those or the child leaves it to
// the system.
bool RouteToChild(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

// Nothing may leave a window procedure: an error goes to the application's
// handling through the window's form, failing that to stderr.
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

}  // namespace vcl::win32
