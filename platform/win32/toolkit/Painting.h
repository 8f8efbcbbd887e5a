#pragma once
// The look the style gives our windows where the system's own drawing cannot:
// backgrounds, the panel's caption, the buttons' faces and the field's frame.
#include "Style.h"
#include "Win32.h"

namespace vcl::win32 {

void FillBackground(HWND hwnd, HDC dc, const PalettePtr& palette);
// For WM_PAINT: the window's text at the centre of its client area.
void PaintCaption(HWND hwnd, HFONT font, const PalettePtr& palette);
// For WM_DRAWITEM: a rounded face that shows hovering, pressing and the focus.
void DrawButton(const DRAWITEMSTRUCT& item, const Palette& palette, bool hover);
// After the system's WM_NCPAINT: a one-pixel frame in the border or accent colour.
void PaintFieldFrame(HWND hwnd, const Palette& palette);

}  // namespace vcl::win32
