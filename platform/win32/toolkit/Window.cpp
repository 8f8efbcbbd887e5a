// The form's window: a top-level window of our own class that sizes itself
// in client pixels at its monitor's DPI, follows DPI changes with the size
// Windows suggests, gives the focus back to the control that had it, and
// tells the layer when it moves, is minimised and is restored.
#include <algorithm>
#include <optional>
#include <utility>

#include "vcl/Scope.h"
#include "vcl/Text.h"

#include "Dpi.h"
#include "FullScreen.h"
#include "Painting.h"
#include "Peer.h"
#include "Toolkit.h"

namespace vcl::win32 {

namespace {

class FormPeer : public native::Window, public Peer {
public:
    static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    static constexpr DWORD kExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

    FormPeer(native::WindowEvents& events, PalettePtr palette) : events_(events), palette_(std::move(palette)) {
        HWND hwnd = CreateWindowExW(kExStyle, kFormClass, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, nullptr, nullptr, Instance(), this);
        if (!hwnd) throw Exception(u"Cannot create the window: error " + text::Num(GetLastError()));
        hwnd_.Reset(hwnd);
        ready_ = true;
    }
    ~FormPeer() override {
        ready_ = false;
        if (IsWindow(hwnd_.Get())) Peer::Detach(hwnd_.Get());
    }

    void SetBounds(int, int, int, int) override {}
    void SetText(const String& text) override { SetWindowTextW(hwnd_.Get(), W(text)); }
    String GetText() const override { return WindowText(hwnd_.Get()); }
    void* Handle() const override { return hwnd_.Get(); }
    void SetFocusOrder(const std::vector<native::Widget*>& children) override { SetTabOrder(children); }
    bool HasFocus() const override { return GetFocus() == hwnd_.Get(); }
    void SetFocus(TFocusReason) override { ::SetFocus(hwnd_.Get()); }
    void SetVisible(bool visible) override { visible ? Show() : Hide(); }

    void SetClientSize(int width, int height) override {
        // The suggested rectangle of a DPI change decides the size instead.
        if (dpiChanging_) return;
        HWND h = hwnd_.Get();
        HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        const int dpi = shown_ ? WindowDpi(h) : MonitorDpi(primary);
        RECT r = WindowRectFor(RECT{0, 0, std::max(width, 0), std::max(height, 0)}, kStyle, kExStyle, dpi);
        const int w = r.right - r.left, ht = r.bottom - r.top;
        if (!shown_) {
            // Centred on the screen for its first appearance.
            MONITORINFO mi{};
            mi.cbSize = sizeof mi;
            GetMonitorInfoW(primary, &mi);
            const RECT& m = mi.rcMonitor;
            int x = m.left + (m.right - m.left - w) / 2;
            int y = m.top + (m.bottom - m.top - ht) / 2;
            SetWindowPos(h, nullptr, x, y, w, ht, SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (IsZoomed(h) || IsIconic(h)) {
            WINDOWPLACEMENT wp{};
            wp.length = sizeof wp;
            GetWindowPlacement(h, &wp);
            wp.rcNormalPosition.right = wp.rcNormalPosition.left + w;
            wp.rcNormalPosition.bottom = wp.rcNormalPosition.top + ht;
            wp.showCmd = IsZoomed(h) ? SW_SHOWMAXIMIZED : SW_SHOWMINNOACTIVE;
            SetWindowPlacement(h, &wp);
        } else {
            SetWindowPos(h, nullptr, 0, 0, w, ht, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    void SetFont(const native::FontSpec& font) override {
        LOGFONTW lf{};
        lf.lfHeight = -std::max(font.pixelHeight, 1);
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = CLEARTYPE_QUALITY;
        String face = font.family.substr(0, LF_FACESIZE - 1);
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        GdiObject<HFONT> created(CreateFontIndirectW(&lf));
        if (!created) return;
        font_ = std::move(created);
        // Every window of ours takes the form's font; the engine's windows keep theirs.
        EnumChildWindows(
            hwnd_.Get(),
            [](HWND child, LPARAM f) -> BOOL {
                if (Peer::Of(child)) SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(f), TRUE);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(font_.Get()));
    }
    // The window class carries the executable's icon group MAINICON.
    void SetIcon(const std::vector<std::string_view>&) override {}

    void Show() override {
        HWND h = hwnd_.Get();
        int show = SW_SHOWNORMAL;
        if (!shown_) {
            shown_ = true;
            // The launcher's show state: maximized, or minimized without activation.
            STARTUPINFOW si{};
            si.cb = sizeof si;
            GetStartupInfoW(&si);
            if (si.dwFlags & STARTF_USESHOWWINDOW) {
                if (si.wShowWindow == SW_SHOWMAXIMIZED) show = SW_SHOWMAXIMIZED;
                else if (si.wShowWindow == SW_SHOWMINNOACTIVE) show = SW_SHOWMINNOACTIVE;
            }
        } else if (IsWindowVisible(h)) {
            return;
        }
        ShowWindow(h, show);
        UpdateWindow(h);
    }
    void Hide() override { ShowWindow(hwnd_.Get(), SW_HIDE); }

    void SetFullScreen(bool fullScreen, const String& notice) override {
        HWND h = hwnd_.Get();
        if (fullScreen) {
            if (!full_.Enter(h)) return;
            ShowNotice(notice);
            events_.FullScreenChanged(true);
        } else if (full_.Active()) {
            HideNotice();
            full_.Leave();
            events_.FullScreenChanged(false);
        }
    }

    native::WindowEvents* Events() override { return ready_ ? &events_ : nullptr; }

    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        LRESULT routed = 0;
        if (RouteToChild(msg, wp, lp, routed)) return routed;
        switch (msg) {
        case WM_SIZE:
            if (!ready_) return 0;
            // A minimized window keeps its layout: a client area of 0 x 0
            // would squeeze the anchored controls and lose their sizes.
            if (wp == SIZE_MINIMIZED) {
                if (!std::exchange(minimized_, true)) events_.Minimized();
                return 0;
            }
            events_.ClientResized(LOWORD(lp), HIWORD(lp));
            if ((wp == SIZE_RESTORED || wp == SIZE_MAXIMIZED) && std::exchange(minimized_, false)) events_.Restored();
            return 0;
        case WM_MOVE:
            Moved(hwnd);
            return 0;
        case WM_WINDOWPOSCHANGED: {
            // WM_MOVE comes out of DefWindowProc, and only when it reckons
            // that the client area moved; a move it leaves untold (or whose
            // WM_MOVE a subclass keeps from us) is told from here.
            const LRESULT result = DefWindowProcW(hwnd, msg, wp, lp);
            Moved(hwnd);
            // Moved, sized or minimised by the desktop's own means: the full
            // screen is over, and the window goes back to where it was.
            if (full_.Active() && !full_.Changing() && !full_.StillCovers()) {
                HideNotice();
                full_.Leave();
                if (ready_) events_.FullScreenChanged(false);
            }
            return result;
        }
        case WM_TIMER:
            if (wp == kNoticeTimer) {
                HideNotice();
                return 0;
            }
            break;
        case WM_CLOSE:
            if (ready_) events_.CloseRequested();
            return 0;
        case WM_DPICHANGED: {
            const RECT suggested = *reinterpret_cast<const RECT*>(lp);
            {
                ScopedFlag changing(dpiChanging_);
                if (ready_) events_.DpiChanged(HIWORD(wp));
            }
            SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                         suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ERASEBKGND:
            FillBackground(hwnd, reinterpret_cast<HDC>(wp), palette_);
            return 1;
        case WM_SETFONT:
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_.Get());
        case WM_ACTIVATE:
            // The control that had the focus gets it back with the window.
            // When the page had it, that control is the browser's host, which
            // hands it back to the page as a new arrival.
            if (LOWORD(wp) == WA_INACTIVE) {
                if (HWND control = OurControl(hwnd, GetFocus())) focus_ = control;
            } else if (!HIWORD(wp)) {
                HWND target = focus_ && IsWindow(focus_) && IsChild(hwnd, focus_) ? focus_
                                                                                   : GetNextDlgTabItem(hwnd, nullptr, FALSE);
                if (target) ::SetFocus(target);
            }
            return 0;
        case WM_NCDESTROY:
            Peer::Detach(hwnd);
            break;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

private:
    static constexpr UINT_PTR kNoticeTimer = 1;
    static constexpr UINT kNoticeMilliseconds = 4000;

    // A line over the top of the window for a few seconds, taking no focus and no clicks.
    void ShowNotice(const String& text) {
        HideNotice();
        if (text.empty()) return;
        HWND h = hwnd_.Get();
        HWND notice = CreateWindowExW(WS_EX_TRANSPARENT, L"STATIC", W(text),
                                      WS_CHILD | WS_BORDER | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0, h,
                                      nullptr, Instance(), nullptr);
        if (!notice) return;
        notice_.Reset(notice);
        SendMessageW(notice, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
        RECT client{};
        GetClientRect(h, &client);
        const int dpi = WindowDpi(h);
        const int width = std::min<int>(client.right, MulDiv(360, dpi, 96)), height = MulDiv(36, dpi, 96);
        SetWindowPos(notice, HWND_TOP, (client.right - width) / 2, MulDiv(24, dpi, 96), width, height,
                     SWP_NOACTIVATE | SWP_SHOWWINDOW);
        SetTimer(h, kNoticeTimer, kNoticeMilliseconds, nullptr);
    }
    void HideNotice() {
        KillTimer(hwnd_.Get(), kNoticeTimer);
        notice_.Reset();
    }

    // Tells of a move once, however many messages bring it: where the client
    // area is on the screen, against where it was when last told.
    void Moved(HWND hwnd) {
        // Where a minimized window is kept is no place on the screen.
        if (!ready_ || IsIconic(hwnd)) return;
        POINT origin{0, 0};
        if (!ClientToScreen(hwnd, &origin)) return;
        if (told_ && told_->x == origin.x && told_->y == origin.y) return;
        told_ = origin;
        events_.Moved();
    }

    // The nearest of our own windows that holds `focus`, inside the form.
    static HWND OurControl(HWND form, HWND focus) {
        for (HWND w = focus; w && w != form && IsChild(form, w); w = GetParent(w))
            if (Peer::Of(w)) return w;
        return nullptr;
    }

    native::WindowEvents& events_;
    PalettePtr palette_;
    WindowHandle hwnd_;
    WindowFullScreen full_;
    WindowHandle notice_;
    GdiObject<HFONT> font_;
    HWND focus_ = nullptr;
    bool ready_ = false;
    bool shown_ = false;
    bool dpiChanging_ = false;
    bool minimized_ = false;
    std::optional<POINT> told_;
};

}  // namespace

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        Peer::Attach(hwnd, static_cast<FormPeer*>(cs->lpCreateParams));
    }
    auto* self = static_cast<FormPeer*>(Peer::Of(hwnd));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return Guarded(hwnd, [&] { return self->Handle(hwnd, msg, wp, lp); });
}

std::unique_ptr<native::Window> CreateFormWindow(native::WindowEvents& events, PalettePtr palette) {
    return std::make_unique<FormPeer>(events, std::move(palette));
}

}  // namespace vcl::win32
