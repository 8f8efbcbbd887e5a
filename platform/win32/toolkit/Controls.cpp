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

// The names of the field's usual menu items, with the access keys the
// system's own edit menu has.
struct EditMenuTexts {
    const wchar_t *undo, *cut, *copy, *paste, *clear, *selectAll;
};

EditMenuTexts MenuTexts(const String& language) {
    if (language.rfind(u"zh", 0) == 0)
        return {L"撤销(&U)", L"剪切(&T)", L"复制(&C)", L"粘贴(&P)", L"删除(&D)", L"全选(&A)"};
    return {L"&Undo", L"Cu&t", L"&Copy", L"&Paste", L"&Delete", L"Select &All"};
}

class MenuHandle {
public:
    MenuHandle() : h_(CreatePopupMenu()) {}
    ~MenuHandle() {
        if (h_) DestroyMenu(h_);
    }
    MenuHandle(const MenuHandle&) = delete;
    MenuHandle& operator=(const MenuHandle&) = delete;
    HMENU Get() const { return h_; }

private:
    HMENU h_;
};

class EditPeer : public ChildPeer<native::EditWidget> {
public:
    EditPeer(HWND parent, native::KeyEvents& events, PalettePtr palette, String language)
        : events_(events), palette_(std::move(palette)), language_(std::move(language)) {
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

    // The Menu key, or Shift+F10 with no other modifier.
    static bool OpensMenu(WPARAM vk) {
        if (vk == VK_APPS) return true;
        return vk == VK_F10 && GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
    }

    enum Command : UINT { kUndo = 1, kCut, kCopy, kPaste, kClear, kSelectAll, kOwnersItem };

    // The system's menu of an EDIT cannot take items, so the field shows a
    // menu of its own: the usual items, each working through the control's
    // own message, then the owner's. at: in screen coordinates, or -1 from
    // the keyboard (Shift+F10, the Menu key), which opens it at the caret.
    void ShowMenu(HWND hwnd, LPARAM at) {
        POINT p{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
        if (p.x == -1 && p.y == -1) {
            p = {0, 0};
            if (GetFocus() == hwnd) GetCaretPos(&p);
            ClientToScreen(hwnd, &p);
        }
        DWORD start = 0, end = 0;
        SendMessageW(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        const DWORD length = static_cast<DWORD>(GetWindowTextLengthW(hwnd));
        const bool writable = !(GetWindowLongW(hwnd, GWL_STYLE) & ES_READONLY);
        const bool selection = start != end;
        const EditMenuTexts texts = MenuTexts(language_);
        MenuHandle menu;
        if (!menu.Get()) return;
        auto add = [&](UINT id, const wchar_t* text, bool enabled) {
            AppendMenuW(menu.Get(), MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, text);
        };
        add(kUndo, texts.undo, writable && SendMessageW(hwnd, EM_CANUNDO, 0, 0));
        AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
        add(kCut, texts.cut, writable && selection);
        add(kCopy, texts.copy, selection);
        add(kPaste, texts.paste, writable && IsClipboardFormatAvailable(CF_UNICODETEXT));
        add(kClear, texts.clear, writable && selection);
        AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
        add(kSelectAll, texts.selectAll, length > 0 && !(start == 0 && end >= length));
        const native::EditMenuItem own = events_.MenuItem();
        if (!own.caption.empty()) {
            AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
            // An ampersand in the caption is a character, not an access key.
            String caption;
            for (char16_t c : own.caption) caption += c == u'&' ? u"&&" : String(1, c);
            add(kOwnersItem, W(caption), own.enabled);
        }
        const UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN;
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu.Get(), flags, p.x, p.y, 0, hwnd, nullptr));
        switch (chosen) {
        case kUndo: SendMessageW(hwnd, WM_UNDO, 0, 0); break;
        case kCut: SendMessageW(hwnd, WM_CUT, 0, 0); break;
        case kCopy: SendMessageW(hwnd, WM_COPY, 0, 0); break;
        case kPaste: SendMessageW(hwnd, WM_PASTE, 0, 0); break;
        case kClear: SendMessageW(hwnd, WM_CLEAR, 0, 0); break;
        case kSelectAll: SendMessageW(hwnd, EM_SETSEL, 0, -1); break;
        case kOwnersItem: events_.MenuItemChosen(); break;
        }
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<EditPeer*>(data);
        return Guarded(hwnd, [&]() -> LRESULT {
            switch (msg) {
            case WM_CONTEXTMENU:
                self->ShowMenu(hwnd, lp);
                return 0;
            // The menu's keys open it here, whoever else would: the default
            // handling does not do it the same way on every system. Their
            // release is swallowed, so that nothing opens it a second time
            // and a lone F10 does not go on to the window's menu.
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                if (OpensMenu(wp)) {
                    self->menuKey_ = wp;
                    self->ShowMenu(hwnd, -1);
                    return 0;
                }
                break;
            case WM_KEYUP:
            case WM_SYSKEYUP:
                if (self->menuKey_ && wp == self->menuKey_) {
                    self->menuKey_ = 0;
                    return 0;
                }
                break;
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
    String language_;
    WPARAM menuKey_ = 0;  // the key that opened the menu, until it is released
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
std::unique_ptr<native::EditWidget> CreateEditWindow(HWND parent, native::KeyEvents& events, PalettePtr palette,
                                                     const String& language) {
    return std::make_unique<EditPeer>(parent, events, std::move(palette), language);
}
std::unique_ptr<native::Widget> CreateHostWindow(HWND parent, native::HostEvents& events, PalettePtr palette,
                                                 FocusNotePtr note) {
    return std::make_unique<HostPeer>(parent, events, std::move(palette), std::move(note));
}

}  // namespace vcl::win32
