#pragma once
// The look the style gives our windows where the system's own drawing cannot:
// backgrounds, the panel's caption, the buttons' faces and the field's frame.
#include "Style.h"
#include "Win32.h"

namespace vcl::win32 {

void FillBackground(HWND hwnd, HDC dc, const PalettePtr& palette);
// For WM_PAINT: the window's text at the centre of its client area.
void PaintCaption(HWND hwnd, HFONT font, const PalettePtr& palette);
// How thick the focus indicator is drawn at a DPI: two pixels at 96.
int FocusThickness(int dpi);
// For WM_DRAWITEM: a rounded face that shows hovering and pressing, and the
// keyboard focus as a ring in the accent colour.
void DrawButton(const DRAWITEMSTRUCT& item, const Palette& palette, bool hover);
// The field's frame on each side (left, top, right, bottom): a pixel, and at
// the bottom the focus indicator's thickness.
RECT FieldFrame(HWND hwnd);
// For WM_NCPAINT: the frame in the border colour, or with the focus in the
// accent colour, its bottom as thick as the focus indicator.
void PaintFieldFrame(HWND hwnd, const Palette& palette);

}  // namespace vcl::win32
