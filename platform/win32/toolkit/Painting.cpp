#include "Painting.h"

#include <algorithm>

#include "Dpi.h"

namespace vcl::win32 {

void FillBackground(HWND hwnd, HDC dc, const PalettePtr& palette) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, Background(palette));
}

void PaintCaption(HWND hwnd, HFONT font, const PalettePtr& palette) {
    PaintDC paint(hwnd);
    HDC dc = paint.Get();
    RECT r;
    GetClientRect(hwnd, &r);
    Selected selected(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, palette ? palette->text : GetSysColor(COLOR_BTNTEXT));
    const String text = WindowText(hwnd);
    DrawTextW(dc, W(text), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void DrawButton(const DRAWITEMSTRUCT& d, const Palette& p, bool hover) {
    const bool pressed = d.itemState & ODS_SELECTED;
    const bool focused = d.itemState & ODS_FOCUS;
    HDC dc = d.hDC;
    RECT r = d.rcItem;
    FillRect(dc, &r, p.windowBrush.Get());
    GdiObject<HBRUSH> face(CreateSolidBrush(pressed ? p.pressed : hover ? p.hover : p.face));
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
    const String text = WindowText(d.hwndItem);
    UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    if (d.itemState & ODS_NOACCEL) format |= DT_HIDEPREFIX;
    if (pressed) OffsetRect(&r, 0, 1);
    DrawTextW(dc, W(text), static_cast<int>(text.size()), &r, format);
}

void PaintFieldFrame(HWND hwnd, const Palette& p) {
    WindowDC dc(hwnd, WindowDC::WithFrame);
    if (!dc.Get()) return;
    RECT r;
    GetWindowRect(hwnd, &r);
    OffsetRect(&r, -r.left, -r.top);
    GdiObject<HBRUSH> brush(CreateSolidBrush(GetFocus() == hwnd ? p.accent : p.editBorder));
    FrameRect(dc.Get(), &r, brush.Get());
}

}  // namespace vcl::win32
