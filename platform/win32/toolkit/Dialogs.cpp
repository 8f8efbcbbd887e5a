// Message boxes. A box with the one button OK is the system's MessageBox; any
// other set of buttons ("&Close") is a small dialog box of our own with the
// same parts: the icon, the text, and the buttons along the bottom.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "Native.h"

#include "Diagnostics.h"
#include "Dpi.h"
#include "Win32.h"

namespace vcl::win32 {

namespace {

// Our box ends with kFirstButton + the button's index, or with IDCANCEL;
// DialogBoxIndirectParamW itself gives 0 or -1 when it cannot show the box.
constexpr int kFirstButton = 100;
// Ends the dialog when Build throws. The value is neither IDCANCEL nor in the button range, so
// MessageBox falls through to the exception kept in the box.
constexpr INT_PTR kBuildFailed = 3;

// Maps the icon to a system icon resource for LoadIconW; a value outside the enumeration gets the
// error icon.
LPCWSTR IconOf(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::Error:
    case TMsgIcon::Stop: return IDI_ERROR;
    case TMsgIcon::Warning: return IDI_WARNING;
    case TMsgIcon::Information: return IDI_INFORMATION;
    }
    return IDI_ERROR;
}

// The same mapping, as MB_ flags for the system's MessageBoxW, with the same fallback.
UINT IconFlag(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::Error:
    case TMsgIcon::Stop: return MB_ICONERROR;
    case TMsgIcon::Warning: return MB_ICONWARNING;
    case TMsgIcon::Information: return MB_ICONINFORMATION;
    }
    return MB_ICONERROR;
}

// The window the box is modal to: the active window of this thread, if any.
HWND Owner() { return GetActiveWindow(); }

// What MessageBox hands the dialog procedure through lParam. It lives on MessageBox's stack for
// the whole modal call, so the references to the caller's strings and buttons stay valid. The font
// it owns outlives the controls that were given it.
struct Box {
    const String& caption;
    const String& text;
    TMsgIcon icon;
    const std::vector<String>& buttons;
    GdiObject<HFONT> font;
    std::exception_ptr error;  // from building the box, raised outside the dialog procedure
};

// The system's message font scaled from the system DPI to dpi: an lfHeight of -12 at 96 becomes
// -18 at 144. nullptr when the metrics cannot be read.
HFONT MessageFont(int dpi) {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) return nullptr;
    const int system = SystemDpi();
    if (system > 0 && dpi != system) m.lfMessageFont.lfHeight = MulDiv(m.lfMessageFont.lfHeight, dpi, system);
    return CreateFontIndirectW(&m.lfMessageFont);
}

// DT_CALCRECT only measures. With DT_WORDBREAK the text wraps at maxWidth and the height grows; a
// single line widens the rectangle past its width of 0.
SIZE TextSize(HDC dc, const String& text, UINT format, int maxWidth) {
    RECT r{0, 0, maxWidth, 0};
    DrawTextW(dc, W(text), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// A child window takes its control ID in the menu parameter. WM_SETFONT is sent without a redraw.
HWND Child(HWND parent, const wchar_t* cls, const String& text, DWORD style, int id, RECT r, HFONT font) {
    HWND h = CreateWindowExW(0, cls, W(text), WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    if (h && font) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return h;
}

// Lays the box out in pixels at the DPI of the monitor it opens on.
void Build(HWND dlg, Box& box) {
    SetWindowTextW(dlg, W(box.caption));
    // Uses the owner's monitor, or the dialog's own when there is no owner. px scales 96-DPI
    // lengths, so px(12) is 18 at 144 DPI.
    const int dpi = MonitorDpi(MonitorFromWindow(Owner() ? Owner() : dlg, MONITOR_DEFAULTTOPRIMARY));
    auto px = [dpi](int v) { return MulDiv(v, dpi, 96); };
    box.font.Reset(MessageFont(dpi));

    SIZE text{}, caption{};
    std::vector<int> widths;
    {
        WindowDC dc(dlg);
        Selected f(dc.Get(), box.font.Get());
        // Measured with the same font the controls get. The text wraps at px(420), and each button
        // is its label plus px(24), at least px(88): a label 35 pixels wide gets 88 at 96 DPI.
        text = TextSize(dc.Get(), box.text, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS, px(420));
        for (const String& b : box.buttons)
            widths.push_back(std::max(px(88), static_cast<int>(TextSize(dc.Get(), b, DT_SINGLELINE, 0).cx) + px(24)));
        caption = TextSize(dc.Get(), box.caption, DT_SINGLELINE | DT_NOPREFIX, 0);
    }

    const int margin = px(12), gap = px(12), icon = SystemMetric(SM_CXICON, dpi), buttonHeight = px(26);
    int buttonsWidth = 0;
    // Each button counts a px(8) gap. With the margin added in clientWidth, the leftmost button
    // stays at least px(8) from the left edge.
    for (int w : widths) buttonsWidth += w + px(8);
    const int textLeft = margin + icon + gap;
    // Wide enough for the icon, the text and the margins; for the row of buttons; for the caption
    // with px(64) to spare; and at least px(240).
    const int clientWidth = std::max({textLeft + static_cast<int>(text.cx) + margin, buttonsWidth + margin,
                                     static_cast<int>(caption.cx) + px(64), px(240)});
    const int bodyHeight = std::max(icon, static_cast<int>(text.cy));
    // At 96 DPI, with one line of text beside a 32-pixel icon, this is 12 + 32 + 16 + 26 + 12 = 98
    // pixels.
    const int clientHeight = margin + bodyHeight + px(16) + buttonHeight + margin;

    // Both statics get the ID -1, which BoxProc ignores, as it ignores every ID that is neither a
    // button nor IDCANCEL.
    HWND iconWindow = Child(dlg, L"STATIC", u"", SS_ICON, -1, RECT{margin, margin, margin + icon, margin + icon}, nullptr);
    SendMessageW(iconWindow, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IconOf(box.icon))), 0);
    // Centres the text against the icon: text 16 pixels high beside an icon 32 high starts at
    // margin + 8.
    const int textTop = margin + (bodyHeight - text.cy) / 2;
    Child(dlg, L"STATIC", box.text, SS_LEFT | SS_NOPREFIX, -1,
          RECT{textLeft, textTop, textLeft + text.cx, textTop + text.cy}, box.font.Get());

    // Buttons are placed from right to left, so the last one sits at the right margin. With a
    // client width of 300 and two 88-pixel buttons at 96 DPI, x starts at 296, and the buttons
    // land at 200 to 288 and 104 to 192.
    int x = clientWidth - margin + px(8);
    const int y = clientHeight - margin - buttonHeight;
    HWND first = nullptr;
    for (size_t i = box.buttons.size(); i-- > 0;) {
        x -= widths[i] + px(8);
        DWORD style = WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND b = Child(dlg, L"BUTTON", box.buttons[i], style, kFirstButton + static_cast<int>(i),
                       RECT{x, y, x + widths[i], y + buttonHeight}, box.font.Get());
        if (i == 0) first = b;
    }

    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_EXSTYLE));
    RECT outer = WindowRectFor(RECT{0, 0, clientWidth, clientHeight}, style, exStyle, dpi);
    const int w = outer.right - outer.left, h = outer.bottom - outer.top;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(Owner() ? Owner() : dlg, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT& area = mi.rcWork;
    SetWindowPos(dlg, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
                 w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (first) {
        // Enter then presses button 0. The focus is set here, which is why WM_INITDIALOG returns
        // FALSE.
        SendMessageW(dlg, DM_SETDEFID, kFirstButton, 0);
        SetFocus(first);
    }
}

INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        // Kept in the window so that WM_COMMAND can check IDs against the number of buttons.
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        auto* box = reinterpret_cast<Box*>(lp);
        try {
            Build(dlg, *box);
        } catch (...) {
            box->error = std::current_exception();
            EndDialog(dlg, kBuildFailed);
        }
        return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
        const int id = LOWORD(wp);
        auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dlg, DWLP_USER));
        // IDCANCEL comes from Esc and from the close box. With no box, only IDCANCEL ends the
        // dialog.
        if (id == IDCANCEL) EndDialog(dlg, IDCANCEL);
        else if (box && id >= kFirstButton && id < kFirstButton + static_cast<int>(box->buttons.size()))
            EndDialog(dlg, id);
        return TRUE;
    }
    }
    return FALSE;
}

// A dialog template with no controls: the procedure makes them.
std::vector<WORD> EmptyTemplate() {
    // DLGTEMPLATE is 18 bytes, nine WORDs. Three zero WORDs follow it: no menu, the default class
    // and an empty title. A WORD vector keeps the alignment the template needs.
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
    auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
    d->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
    d->dwExtendedStyle = WS_EX_DLGMODALFRAME;
    d->cdit = 0;
    // These 200 by 80 dialog units last only until Build sizes the window in pixels.
    d->cx = 200;
    d->cy = 80;
    return t;  // no menu, the default class, an empty caption
}

// The box's text and why it could not be shown, for whoever reads stderr or the debugger.
int NotShown(const String& caption, const String& text, const std::string& why) {
    Complain("a message box could not be shown (" + why + "): caption \"" + ToUtf8(caption) + "\", text \"" +
             ToUtf8(text) + "\"");
    return vcl::Dialogs::kNotShown;
}

class Dialogs final : public vcl::Dialogs {
public:
    int MessageBox(const String& caption, const String& text, TMsgIcon icon,
                   const std::vector<String>& buttons) override {
        // Only a lone button labelled exactly OK goes to the system box. Its OK returns 0, like
        // button 0 of our own box.
        if (buttons.size() == 1 && buttons[0] == u"OK") {
            int r = MessageBoxW(Owner(), W(text), W(caption), MB_OK | IconFlag(icon) | MB_SETFOREGROUND);
            // Documented as 0 on failure; Wine gives the dialog box's -1.
            if (r <= 0) return NotShown(caption, text, "error " + std::to_string(GetLastError()));
            return r == IDOK ? 0 : kDismissed;
        }
        // The system box plays its icon's sound itself; our own box beeps here, and only for
        // errors.
        if (icon == TMsgIcon::Error || icon == TMsgIcon::Stop) MessageBeep(MB_ICONERROR);
        Box box{caption, text, icon, buttons, {}, {}};
        std::vector<WORD> t = EmptyTemplate();
        // Cleared so that a failure which sets no code reports 0, not a code left over from an
        // earlier call.
        SetLastError(ERROR_SUCCESS);
        INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()),
                                            Owner(), BoxProc, reinterpret_cast<LPARAM>(&box));
        // A button ID becomes that button's index. kBuildFailed, 0 and -1 all fall through to
        // NotShown, which uses Build's exception when there is one.
        if (r == IDCANCEL) return kDismissed;
        if (r >= kFirstButton && r < kFirstButton + static_cast<INT_PTR>(buttons.size()))
            return static_cast<int>(r - kFirstButton);
        if (box.error) return NotShown(caption, text, ToUtf8(ExceptionMessage(box.error)));
        return NotShown(caption, text, "error " + std::to_string(GetLastError()));
    }
};

}  // namespace

}  // namespace vcl::win32

namespace vcl::native {
// Each call makes a new instance, which holds no state of its own.
std::shared_ptr<Dialogs> CreateDialogs() { return std::make_shared<win32::Dialogs>(); }
}  // namespace vcl::native
