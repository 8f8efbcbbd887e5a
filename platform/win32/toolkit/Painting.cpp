/*
 * Draws the parts of the style's look that the system controls cannot: backgrounds, a centred
 * caption, owner-drawn buttons and the frame of an edit field. Lengths are given at 96 DPI and
 * scaled by the window's DPI. FocusThickness sets both the bottom of the frame that FieldFrame
 * reports and the ring on buttons, so that size and PaintFieldFrame's drawing agree. Each GDI
 * object is selected in an inner scope, so the selection is undone before the object is deleted.
 */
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
    // Without a palette the text takes the system's button text colour.
    SetTextColor(dc, palette ? palette->text : GetSysColor(COLOR_BTNTEXT));
    const String text = WindowText(hwnd);
    DrawTextW(dc, W(text), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Two pixels at 96 DPI and three at 144, never less than one.
int FocusThickness(int dpi) { return std::max(1, MulDiv(2, dpi, 96)); }

void DrawButton(const DRAWITEMSTRUCT& d, const Palette& p, bool hover) {
    const bool pressed = d.itemState & ODS_SELECTED;
    // The system hides focus cues until the keyboard is used; the loop shows them from then on.
    const bool focused = (d.itemState & ODS_FOCUS) && !(d.itemState & ODS_NOFOCUSRECT);
    HDC dc = d.hDC;
    RECT r = d.rcItem;
    const int dpi = WindowDpi(d.hwndItem);
    // Corners are rounded by 8 pixels at 96 DPI, and by at least 2.
    const int round = std::max(2, MulDiv(8, dpi, 96));
    // The whole item is filled first, so the corners outside the rounded face show the window's
    // colour.
    FillRect(dc, &r, p.windowBrush.Get());
    GdiObject<HBRUSH> face(CreateSolidBrush(pressed ? p.pressed : hover ? p.hover : p.face));
    GdiObject<HPEN> border(CreatePen(PS_SOLID, 1, p.buttonBorder));
    {
        // These selections end with this scope, before face and border are deleted at the end of
        // the function.
        Selected b(dc, face.Get());
        Selected pen(dc, border.Get());
        RoundRect(dc, r.left, r.top, r.right, r.bottom, round, round);
    }
    if (focused) {
        // A ring inside the edge, as thick as the style's focus indicator.
        const int t = FocusThickness(dpi);
        // PS_INSIDEFRAME keeps the thick pen inside the rectangle, so the ring does not spill past
        // the button's edge.
        GdiObject<HPEN> ring(CreatePen(PS_INSIDEFRAME, t, p.accent));
        // The null brush keeps the face just drawn visible inside the ring.
        Selected b(dc, GetStockObject(NULL_BRUSH));
        Selected pen(dc, ring.Get());
        RoundRect(dc, r.left, r.top, r.right, r.bottom, round, round);
    }
    Selected font(dc, reinterpret_cast<HFONT>(SendMessageW(d.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, p.buttonText);
    const String text = WindowText(d.hwndItem);
    UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // The underlines of & prefixes stay hidden until the keyboard is used.
    if (d.itemState & ODS_NOACCEL) format |= DT_HIDEPREFIX;
    // Pressed text moves down one pixel.
    if (pressed) OffsetRect(&r, 0, 1);
    DrawTextW(dc, W(text), static_cast<int>(text.size()), &r, format);
}

// At 144 DPI this is {1, 1, 1, 3}.
RECT FieldFrame(HWND hwnd) { return RECT{1, 1, 1, FocusThickness(WindowDpi(hwnd))}; }

void PaintFieldFrame(HWND hwnd, const Palette& p) {
    WindowDC dc(hwnd, WindowDC::WithFrame);
    if (!dc.Get()) return;
    RECT r;
    GetWindowRect(hwnd, &r);
    // A DC that includes the frame counts from the window's top-left corner at 0,0.
    OffsetRect(&r, -r.left, -r.top);
    const bool focused = GetFocus() == hwnd;
    // Below the text: the field's face, or with the focus the accent.
    RECT strip{r.left + 1, r.bottom - FieldFrame(hwnd).bottom, r.right - 1, r.bottom - 1};
    GdiObject<HBRUSH> accent(CreateSolidBrush(p.accent));
    FillRect(dc.Get(), &strip, focused ? accent.Get() : p.editBrush.Get());
    GdiObject<HBRUSH> frame(CreateSolidBrush(focused ? p.accent : p.editBorder));
    // The outer 1-pixel line on all four sides is drawn last.
    FrameRect(dc.Get(), &r, frame.Get());
}

}  // namespace vcl::win32
