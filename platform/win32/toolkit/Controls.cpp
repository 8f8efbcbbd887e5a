// The form's children: the toolbar panel and the browser host are windows of
// our own classes; buttons and the address field are the system's BUTTON and
// EDIT, subclassed. Children sit at exact pixel positions, negative ones
// included, and are cut off by their parent.
#include <algorithm>

#include "vcl/Text.h"

#include "Accessible.h"
#include "Dpi.h"
#include "Painting.h"
#include "Peer.h"
#include "Subclass.h"
#include "Toolkit.h"

namespace vcl::win32 {

namespace {

// Control IDs stay clear of IDOK and IDCANCEL, which the dialog manager sends
// for Enter and Escape.
constexpr int kFirstControlId = 100;
int NextId();

// A child window of ours or of the system's, owned by its peer; Base is the
// seam's interface it answers to.
template <class Base = native::Widget>
class ChildPeer : public Base, public Peer {
public:
    void SetBounds(int left, int top, int width, int height) override {
        SetWindowPos(hwnd_.Get(), nullptr, left, top, std::max(width, 0), std::max(height, 0),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void SetText(const String& text) override { SetWindowTextW(hwnd_.Get(), W(text)); }
    String GetText() const override { return WindowText(hwnd_.Get()); }
    void* Handle() const override { return hwnd_.Get(); }
    bool HasFocus() const override { return GetFocus() == hwnd_.Get(); }
    void SetVisible(bool visible) override { ShowWindow(hwnd_.Get(), visible ? SW_SHOWNA : SW_HIDE); }
    void SetFocus(TFocusReason reason) override {
        // Tab in the page moves the focus here without passing the window's
        // loop: the focus cues are shown as for any Tab.
        if (reason != TFocusReason::Programmatic) ShowFocusCues(hwnd_.Get());
        ::SetFocus(hwnd_.Get());
    }
    ~ChildPeer() override {
        if (IsWindow(hwnd_.Get())) Peer::Detach(hwnd_.Get());
    }

protected:
    void Create(DWORD exStyle, const wchar_t* cls, DWORD style, HWND parent) {
        HWND hwnd = CreateWindowExW(exStyle, cls, L"", style, 0, 0, 0, 0, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextId())), Instance(), nullptr);
        if (!hwnd) throw Exception(u"Cannot create a window: error " + text::Num(GetLastError()));
        hwnd_.Reset(hwnd);
        Peer::Attach(hwnd, this);
        SendMessageW(hwnd, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    }
    WindowHandle hwnd_;
};

// The frame is to be measured again (WM_NCCALCSIZE) and drawn anew.
void FrameChanged(HWND hwnd) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// One numbering for every kind of child.
int NextId() {
    static int id = kFirstControlId;
    return id++;
}

class PanelPeer : public ChildPeer<> {
public:
    PanelPeer(HWND parent, PalettePtr palette) : palette_(std::move(palette)) {
        Create(WS_EX_CONTROLPARENT, kPanelClass, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, parent);
    }
    void SetText(const String& text) override {
        SetWindowTextW(hwnd_.Get(), W(text));
        InvalidateRect(hwnd_.Get(), nullptr, TRUE);
    }
    void SetFocusOrder(const std::vector<native::Widget*>& children) override { SetTabOrder(children); }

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
        case WM_PAINT:
            PaintCaption(hwnd, font_, palette_);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

private:
    PalettePtr palette_;
    HFONT font_ = nullptr;
};

class ButtonPeer : public ChildPeer<> {
public:
    ButtonPeer(HWND parent, native::ClickEvents& events, PalettePtr palette)
        : events_(events), palette_(std::move(palette)) {
        Create(0, L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | (palette_ ? BS_OWNERDRAW : BS_PUSHBUTTON), parent);
        subclass_.Install(hwnd_.Get(), Proc, this);
    }
    ~ButtonPeer() override { subclass_.Remove(); }

    void Command(WORD code) override {
        if (code == BN_CLICKED) events_.Clicked();
    }

    bool DrawItem(const DRAWITEMSTRUCT& item) override {
        if (!palette_) return false;
        DrawButton(item, *palette_, hover_);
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
            case BM_SETSTYLE:
                // The dialog manager makes the focused push button the default
                // one by its style, which would hand its drawing back to the system.
                if (self->palette_) wp = (wp & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW;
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

    native::ClickEvents& events_;
    PalettePtr palette_;
    Subclass subclass_;
    bool hover_ = false;
};

class EditPeer : public ChildPeer<native::EditWidget> {
public:
    EditPeer(HWND parent, native::KeyEvents& events, PalettePtr palette)
        : events_(events), palette_(std::move(palette)) {
        // In the style the frame is ours alone (WM_NCCALCSIZE, WM_NCPAINT): a
        // border style would have the system's theme draw over it.
        Create(palette_ ? 0 : WS_EX_CLIENTEDGE, L"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT,
               parent);
        // No limit on the length of what the user types or pastes.
        SendMessageW(hwnd_.Get(), EM_SETLIMITTEXT, 0, 0);
        subclass_.Install(hwnd_.Get(), Proc, this);
        if (palette_) FrameChanged(hwnd_.Get());
    }
    ~EditPeer() override { subclass_.Remove(); }

    // Reached by Tab (or the page's Tab past its ends), the field selects its
    // text as the dialog manager's Tab does.
    void SetFocus(TFocusReason reason) override {
        ChildPeer::SetFocus(reason);
        if (reason != TFocusReason::Programmatic) SelectAll();
    }
    void SelectAll() override { SendMessageW(hwnd_.Get(), EM_SETSEL, 0, -1); }
    void SetAccessibleName(const String& name) override { accessibleName_ = name; }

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
            case WM_NCCALCSIZE:
                if (self->palette_) {
                    // A pixel of frame round the text, and below it room for
                    // the focus indicator's full thickness.
                    LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
                    RECT* client = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
                    const RECT frame = FieldFrame(hwnd);
                    client->left += frame.left;
                    client->top += frame.top;
                    client->right = std::max(client->left, client->right - frame.right);
                    client->bottom = std::max(client->top, client->bottom - frame.bottom);
                    return r;
                }
                break;
            case WM_NCPAINT:
                if (self->palette_) {
                    PaintFieldFrame(hwnd, *self->palette_);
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
                // A new DPI comes with a new font: the focus strip follows it.
                if (self->palette_) FrameChanged(hwnd);
                return r;
            }
            case WM_GETOBJECT:
                if (LRESULT named = AnswerNamedField(hwnd, wp, lp, self->accessibleName_)) return named;
                break;
            }
            return DefSubclassProc(hwnd, msg, wp, lp);
        });
    }

    native::KeyEvents& events_;
    PalettePtr palette_;
    Subclass subclass_;
    String accessibleName_;
};

// The page area: a window of its own that the engine fills with its view.
// Whatever focus it gets it hands on to the page, saying how it came by it.
class HostPeer : public ChildPeer<> {
public:
    HostPeer(HWND parent, native::HostEvents& events, PalettePtr palette, FocusNotePtr note)
        : events_(events), palette_(std::move(palette)), note_(std::move(note)) {
        Create(0, kHostClass, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN, parent);
    }

    void SetFocus(TFocusReason reason) override {
        const FocusNote::Moving moving(*note_, reason);
        ::SetFocus(hwnd_.Get());
    }

    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        switch (msg) {
        case WM_ERASEBKGND:
            FillBackground(hwnd, reinterpret_cast<HDC>(wp), palette_);
            return 1;
        case WM_LBUTTONDOWN:
            ::SetFocus(hwnd);
            return 0;
        case WM_SETFOCUS:
            events_.FocusEntered(note_->Take());
            return 0;
        case WM_KILLFOCUS:
            events_.FocusLeft();
            return 0;
        case WM_GETDLGCODE:
            // Keys typed over the page belong to the page, not to the
            // dialog manager's access-key search (which would beep).
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

private:
    native::HostEvents& events_;
    PalettePtr palette_;
    FocusNotePtr note_;
};

// The procedure of a window class of ours, for the peer attached to the window.
template <class P>
LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = static_cast<P*>(Peer::Of(hwnd));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return Guarded(hwnd, [&] { return self->Handle(hwnd, msg, wp, lp); });
}

}  // namespace

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return Dispatch<PanelPeer>(hwnd, msg, wp, lp); }
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return Dispatch<HostPeer>(hwnd, msg, wp, lp); }

std::unique_ptr<native::Widget> CreatePanelWindow(HWND parent, PalettePtr palette) {
    return std::make_unique<PanelPeer>(parent, std::move(palette));
}
std::unique_ptr<native::Widget> CreateButtonWindow(HWND parent, native::ClickEvents& events, PalettePtr palette) {
    return std::make_unique<ButtonPeer>(parent, events, std::move(palette));
}
std::unique_ptr<native::EditWidget> CreateEditWindow(HWND parent, native::KeyEvents& events, PalettePtr palette) {
    return std::make_unique<EditPeer>(parent, events, std::move(palette));
}
std::unique_ptr<native::Widget> CreateHostWindow(HWND parent, native::HostEvents& events, PalettePtr palette,
                                                 FocusNotePtr note) {
    return std::make_unique<HostPeer>(parent, events, std::move(palette), std::move(note));
}

}  // namespace vcl::win32
