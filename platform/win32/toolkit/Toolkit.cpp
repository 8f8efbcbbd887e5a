// The Win32 side of the widget seam: the form, the toolbar panel and the
// browser host are windows of our own classes; buttons and the address field
// are the system's BUTTON and EDIT. Children sit at exact pixel positions,
// negative ones included, and are cut off by their parent.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "Native.h"
#include "vcl/Forms.h"
#include "vcl/Text.h"

#include "Dpi.h"
#include "Peer.h"
#include "Win32.h"

#include <commctrl.h>

namespace vcl::native {

namespace win32peer {
void Report(HWND hwnd, std::exception_ptr error) noexcept {
    try {
        HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
        Peer* form = Peer::Of(root);
        if (WindowEvents* events = form ? form->Events() : nullptr) {
            events->Failed(error);
            return;
        }
        std::fprintf(stderr, "Error in a window procedure: %s\n", ToUtf8(ExceptionMessage(error)).c_str());
    } catch (...) {
    }
}
}  // namespace win32peer

namespace {

using namespace vcl::win32;
using win32peer::Guarded;
using win32peer::Peer;

constexpr const wchar_t* kFormClass = L"SelvaraForm";
constexpr const wchar_t* kPanelClass = L"SelvaraPanel";
constexpr const wchar_t* kHostClass = L"SelvaraBrowserHost";
// Control IDs stay clear of IDOK and IDCANCEL, which the dialog manager sends
// for Enter and Escape.
constexpr int kFirstControlId = 100;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

COLORREF Ref(Color c) { return RGB(c.r, c.g, c.b); }

// The style's colours, with brushes for the backgrounds. Without a style the
// controls keep the system look.
struct Palette {
    explicit Palette(const StyleData& s)
        : window(Ref(s.Colors.window)),
          text(Ref(s.Colors.text)),
          face(Ref(s.Colors.buttonFace)),
          hover(Ref(s.Colors.buttonHover)),
          pressed(Ref(s.Colors.buttonPressed)),
          buttonText(Ref(s.Colors.buttonText)),
          buttonBorder(Ref(s.Colors.buttonBorder)),
          editFace(Ref(s.Colors.editFace)),
          editText(Ref(s.Colors.editText)),
          editBorder(Ref(s.Colors.editBorder)),
          accent(Ref(s.Colors.focusAccent)),
          windowBrush(CreateSolidBrush(window)),
          editBrush(CreateSolidBrush(editFace)) {}
    COLORREF window, text, face, hover, pressed, buttonText, buttonBorder, editFace, editText, editBorder, accent;
    GdiObject<HBRUSH> windowBrush, editBrush;
};
using PalettePtr = std::shared_ptr<const Palette>;

HBRUSH Background(const PalettePtr& p) { return p ? p->windowBrush.Get() : GetSysColorBrush(COLOR_BTNFACE); }

// Notices that containers receive on behalf of their children.
bool RouteToChild(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND:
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

void FillBackground(HWND hwnd, HDC dc, const PalettePtr& palette) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, Background(palette));
}

// A child window of ours or of the system's, owned by its peer.
class ChildPeer : public Widget, public Peer {
public:
    void SetBounds(int left, int top, int width, int height) override {
        SetWindowPos(hwnd_.Get(), nullptr, left, top, std::max(width, 0), std::max(height, 0),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void SetText(const String& text) override { SetWindowTextW(hwnd_.Get(), W(text)); }
    String GetText() const override { return WindowText(hwnd_.Get()); }
    void* Handle() const override { return hwnd_.Get(); }
    ~ChildPeer() override {
        if (IsWindow(hwnd_.Get())) Peer::Detach(hwnd_.Get());
    }

protected:
    void Adopt(HWND hwnd, HWND parent) {
        if (!hwnd) throw Exception(u"Cannot create a window: error " + text::Num(GetLastError()));
        hwnd_.Reset(hwnd);
        Peer::Attach(hwnd, this);
        SendMessageW(hwnd, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    }
    static int NextId() {
        static int id = kFirstControlId;
        return id++;
    }
    WindowHandle hwnd_;
};

HWND Container(Widget& parent) { return static_cast<HWND>(parent.Handle()); }

// Orders the children for Tab: the dialog manager follows the Z order.
void SetTabOrder(const std::vector<Widget*>& children) {
    HWND after = HWND_TOP;
    for (Widget* w : children) {
        HWND h = static_cast<HWND>(w->Handle());
        LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
        bool container = GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_CONTROLPARENT;
        if (!container) SetWindowLongPtrW(h, GWL_STYLE, style | WS_TABSTOP);
        SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = h;
    }
}

class FormPeer : public Window, public Peer {
public:
    static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    static constexpr DWORD kExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

    FormPeer(WindowEvents& events, PalettePtr palette) : events_(events), palette_(std::move(palette)) {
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
    void SetFocusOrder(const std::vector<Widget*>& children) override { SetTabOrder(children); }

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

    void SetFont(const FontSpec& font) override {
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
    int Dpi() const override { return WindowDpi(hwnd_.Get()); }

    WindowEvents* Events() override { return ready_ ? &events_ : nullptr; }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            Peer::Attach(hwnd, static_cast<FormPeer*>(cs->lpCreateParams));
        }
        auto* self = static_cast<FormPeer*>(Peer::Of(hwnd));
        if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
        return Guarded(hwnd, [&] { return self->Handle(hwnd, msg, wp, lp); });
    }

private:
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        LRESULT routed = 0;
        if (RouteToChild(msg, wp, lp, routed)) return routed;
        switch (msg) {
        case WM_SIZE:
            // A minimized window keeps its layout: a client area of 0 x 0
            // would squeeze the anchored controls and lose their sizes.
            if (ready_ && wp != SIZE_MINIMIZED) events_.ClientResized(LOWORD(lp), HIWORD(lp));
            return 0;
        case WM_CLOSE:
            if (ready_) events_.CloseRequested();
            return 0;
        case WM_DPICHANGED: {
            const RECT suggested = *reinterpret_cast<const RECT*>(lp);
            dpiChanging_ = true;
            try {
                if (ready_) events_.DpiChanged(HIWORD(wp));
            } catch (...) {
                dpiChanging_ = false;
                throw;
            }
            dpiChanging_ = false;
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
            if (LOWORD(wp) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus && IsChild(hwnd, focus)) focus_ = focus;
            } else if (!HIWORD(wp)) {
                HWND target = focus_ && IsWindow(focus_) && IsChild(hwnd, focus_) ? focus_
                                                                                   : GetNextDlgTabItem(hwnd, nullptr, FALSE);
                if (target) SetFocus(target);
            }
            return 0;
        case WM_NCDESTROY:
            Peer::Detach(hwnd);
            break;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    WindowEvents& events_;
    PalettePtr palette_;
    WindowHandle hwnd_;
    GdiObject<HFONT> font_;
    HWND focus_ = nullptr;
    bool ready_ = false;
    bool shown_ = false;
    bool dpiChanging_ = false;
};

class PanelPeer : public ChildPeer {
public:
    PanelPeer(HWND parent, PalettePtr palette) : palette_(std::move(palette)) {
        Adopt(CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                              0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextId())), Instance(), nullptr),
              parent);
    }
    void SetText(const String& text) override {
        SetWindowTextW(hwnd_.Get(), W(text));
        InvalidateRect(hwnd_.Get(), nullptr, TRUE);
    }
    void SetFocusOrder(const std::vector<Widget*>& children) override { SetTabOrder(children); }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = static_cast<PanelPeer*>(Peer::Of(hwnd));
        if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
        return Guarded(hwnd, [&] { return self->Handle(hwnd, msg, wp, lp); });
    }

private:
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        LRESULT routed = 0;
        if (RouteToChild(msg, wp, lp, routed)) return routed;
        switch (msg) {
        case WM_ERASEBKGND:
            FillBackground(hwnd, reinterpret_cast<HDC>(wp), palette_);
            return 1;
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wp);
            if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_SIZE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_PAINT: {
            // The caption at the centre of the panel.
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            Selected font(dc, font_);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, palette_ ? palette_->text : GetSysColor(COLOR_BTNTEXT));
            std::wstring text(reinterpret_cast<const wchar_t*>(WindowText(hwnd).c_str()));
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            EndPaint(hwnd, &ps);
            return 0;
        }
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    PalettePtr palette_;
    HFONT font_ = nullptr;
};

// Subclassing through comctl32, undone with the peer.
class Subclass {
public:
    Subclass() = default;
    ~Subclass() { Remove(); }
    Subclass(const Subclass&) = delete;
    Subclass& operator=(const Subclass&) = delete;
    void Install(HWND hwnd, SUBCLASSPROC proc, void* data) {
        if (SetWindowSubclass(hwnd, proc, 1, reinterpret_cast<DWORD_PTR>(data))) {
            hwnd_ = hwnd;
            proc_ = proc;
        }
    }
    void Remove() {
        if (hwnd_ && IsWindow(hwnd_)) RemoveWindowSubclass(hwnd_, proc_, 1);
        hwnd_ = nullptr;
    }

private:
    HWND hwnd_ = nullptr;
    SUBCLASSPROC proc_ = nullptr;
};

class ButtonPeer : public ChildPeer {
public:
    ButtonPeer(HWND parent, ClickEvents& events, PalettePtr palette) : events_(events), palette_(std::move(palette)) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (palette_ ? BS_OWNERDRAW : BS_PUSHBUTTON);
        Adopt(CreateWindowExW(0, L"BUTTON", L"", style, 0, 0, 0, 0, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextId())), Instance(), nullptr),
              parent);
        subclass_.Install(hwnd_.Get(), Proc, this);
    }
    ~ButtonPeer() override { subclass_.Remove(); }

    void Command(WORD code) override {
        if (code == BN_CLICKED) events_.Clicked();
    }

    bool DrawItem(const DRAWITEMSTRUCT& d) override {
        if (!palette_) return false;
        const Palette& p = *palette_;
        const bool pressed = d.itemState & ODS_SELECTED;
        const bool focused = d.itemState & ODS_FOCUS;
        HDC dc = d.hDC;
        RECT r = d.rcItem;
        FillRect(dc, &r, p.windowBrush.Get());
        GdiObject<HBRUSH> face(CreateSolidBrush(pressed ? p.pressed : hover_ ? p.hover : p.face));
        GdiObject<HPEN> border(CreatePen(PS_SOLID, 1, focused ? p.accent : p.buttonBorder));
        {
            Selected b(dc, face.Get());
            Selected pen(dc, border.Get());
            const int round = std::max(2, MulDiv(8, WindowDpi(d.hwndItem), 96));
            RoundRect(dc, r.left, r.top, r.right, r.bottom, round, round);
        }
        Selected font(dc, reinterpret_cast<HFONT>(SendMessageW(d.hwndItem, WM_GETFONT, 0, 0)));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, p.buttonText);
        std::wstring text(reinterpret_cast<const wchar_t*>(WindowText(d.hwndItem).c_str()));
        UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
        if (d.itemState & ODS_NOACCEL) format |= DT_HIDEPREFIX;
        if (pressed) OffsetRect(&r, 0, 1);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
        return true;
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<ButtonPeer*>(data);
        return Guarded(hwnd, [&]() -> LRESULT {
            switch (msg) {
            case WM_GETDLGCODE:
                // Drawn by us, it is still a push button: Enter clicks it when it has the focus.
                if (self->palette_) return DefSubclassProc(hwnd, msg, wp, lp) | DLGC_UNDEFPUSHBUTTON;
                break;
            case WM_MOUSEMOVE:
                if (self->palette_ && !self->hover_) {
                    self->hover_ = true;
                    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd, 0};
                    TrackMouseEvent(&t);
                    InvalidateRect(hwnd, nullptr, FALSE);
                }
                break;
            case WM_MOUSELEAVE:
                self->hover_ = false;
                InvalidateRect(hwnd, nullptr, FALSE);
                break;
            }
            return DefSubclassProc(hwnd, msg, wp, lp);
        });
    }

    ClickEvents& events_;
    PalettePtr palette_;
    Subclass subclass_;
    bool hover_ = false;
};

class EditPeer : public ChildPeer {
public:
    EditPeer(HWND parent, KeyEvents& events, PalettePtr palette) : events_(events), palette_(std::move(palette)) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT | (palette_ ? WS_BORDER : 0);
        DWORD exStyle = palette_ ? 0 : WS_EX_CLIENTEDGE;
        Adopt(CreateWindowExW(exStyle, L"EDIT", L"", style, 0, 0, 0, 0, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextId())), Instance(), nullptr),
              parent);
        // No limit on the length of what the user types or pastes.
        SendMessageW(hwnd_.Get(), EM_SETLIMITTEXT, 0, 0);
        subclass_.Install(hwnd_.Get(), Proc, this);
    }
    ~EditPeer() override { subclass_.Remove(); }

    HBRUSH Colors(HDC dc) override {
        if (!palette_) return nullptr;
        SetTextColor(dc, palette_->editText);
        SetBkColor(dc, palette_->editFace);
        return palette_->editBrush.Get();
    }

private:
    static bool IsEnterOrEscape(const MSG* m) {
        if (!m) return false;
        if (m->message == WM_KEYDOWN) return m->wParam == VK_RETURN || m->wParam == VK_ESCAPE;
        if (m->message == WM_CHAR) return m->wParam == L'\r' || m->wParam == 0x1b;
        return false;
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<EditPeer*>(data);
        return Guarded(hwnd, [&]() -> LRESULT {
            switch (msg) {
            case WM_GETDLGCODE: {
                // Enter and Escape come to the field as characters, so that
                // OnKeyPress sees them, instead of going to the dialog manager.
                LRESULT code = DefSubclassProc(hwnd, msg, wp, lp);
                if (IsEnterOrEscape(reinterpret_cast<const MSG*>(lp))) code |= DLGC_WANTMESSAGE;
                return code;
            }
            case WM_CHAR: {
                // Every typed code unit goes through OnKeyPress first; a zero
                // swallows it, so the field neither sees it nor beeps.
                char16_t key = self->events_.KeyPress(static_cast<char16_t>(wp));
                if (key == 0) return 0;
                return DefSubclassProc(hwnd, msg, static_cast<WPARAM>(key), lp);
            }
            case WM_NCPAINT:
                if (self->palette_) {
                    DefSubclassProc(hwnd, msg, wp, lp);
                    self->PaintBorder(hwnd);
                    return 0;
                }
                break;
            case WM_SETFOCUS:
            case WM_KILLFOCUS: {
                LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
                if (self->palette_) RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
                return r;
            }
            case WM_SETFONT: {
                LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
                const int margin = MulDiv(4, WindowDpi(hwnd), 96);
                SendMessageW(hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
                return r;
            }
            }
            return DefSubclassProc(hwnd, msg, wp, lp);
        });
    }

    void PaintBorder(HWND hwnd) {
        HDC dc = GetWindowDC(hwnd);
        if (!dc) return;
        RECT r;
        GetWindowRect(hwnd, &r);
        OffsetRect(&r, -r.left, -r.top);
        GdiObject<HBRUSH> brush(CreateSolidBrush(GetFocus() == hwnd ? palette_->accent : palette_->editBorder));
        FrameRect(dc, &r, brush.Get());
        ReleaseDC(hwnd, dc);
    }

    KeyEvents& events_;
    PalettePtr palette_;
    Subclass subclass_;
};

// The page area: a window of its own that the engine fills with its view.
class HostPeer : public ChildPeer {
public:
    HostPeer(HWND parent, PalettePtr palette) : palette_(std::move(palette)) {
        Adopt(CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN, 0, 0, 0, 0,
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextId())), Instance(), nullptr),
              parent);
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = static_cast<HostPeer*>(Peer::Of(hwnd));
        if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
        return Guarded(hwnd, [&]() -> LRESULT {
            switch (msg) {
            case WM_ERASEBKGND:
                FillBackground(hwnd, reinterpret_cast<HDC>(wp), self->palette_);
                return 1;
            case WM_LBUTTONDOWN:
                SetFocus(hwnd);
                return 0;
            case WM_GETDLGCODE:
                // Keys typed over the page belong to the page, not to the
                // dialog manager's access-key search (which would beep).
                return DLGC_WANTCHARS | DLGC_WANTARROWS;
            }
            return DefWindowProcW(hwnd, msg, wp, lp);
        });
    }

private:
    PalettePtr palette_;
};

void Register(const wchar_t* name, WNDPROC proc, UINT style, bool icon) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = name;
    if (icon) {
        wc.hIcon = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
        wc.hIconSm = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    }
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Exception(u"Cannot register the window class: error " + text::Num(GetLastError()));
}

class Win32Toolkit : public Toolkit {
public:
    void Initialize() override {
        if (initialized_) return;
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        Register(kFormClass, FormPeer::Proc, 0, true);
        Register(kPanelClass, PanelPeer::Proc, CS_HREDRAW | CS_VREDRAW, false);
        Register(kHostClass, HostPeer::Proc, 0, false);
        initialized_ = true;
    }
    int ScreenDpi() const override { return MonitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); }
    void ApplyStyle(const StyleData& style) override { palette_ = std::make_shared<const Palette>(style); }
    std::unique_ptr<Window> CreateForm(WindowEvents& events) override {
        Initialize();
        return std::make_unique<FormPeer>(events, palette_);
    }
    std::unique_ptr<Widget> CreatePanel(Widget& parent) override {
        return std::make_unique<PanelPeer>(Container(parent), palette_);
    }
    std::unique_ptr<Widget> CreateButton(Widget& parent, ClickEvents& events) override {
        return std::make_unique<ButtonPeer>(Container(parent), events, palette_);
    }
    std::unique_ptr<Widget> CreateEdit(Widget& parent, KeyEvents& events) override {
        return std::make_unique<EditPeer>(Container(parent), events, palette_);
    }
    std::unique_ptr<Widget> CreateBrowserHost(Widget& parent) override {
        return std::make_unique<HostPeer>(Container(parent), palette_);
    }

    void RunLoop() override {
        if (quitRequested_) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            // Tab, Shift+Tab, arrows and Enter on buttons, as in a dialog box.
            HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            if (root && IsOurForm(root) && IsDialogMessageW(root, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    void QuitLoop() override {
        quitRequested_ = true;
        PostQuitMessage(0);
    }

private:
    static bool IsOurForm(HWND hwnd) {
        wchar_t name[32];
        return GetClassNameW(hwnd, name, 32) && lstrcmpW(name, kFormClass) == 0;
    }

    bool initialized_ = false;
    bool quitRequested_ = false;
    PalettePtr palette_;
};

}  // namespace

std::shared_ptr<Toolkit> CreateToolkit() { return std::make_shared<Win32Toolkit>(); }

}  // namespace vcl::native
