// The style applied: its typed colours as GDI colours and brushes.
#include "Style.h"

namespace vcl::win32 {

namespace {
// RGB packs the three channels into a COLORREF, red in the low byte.
COLORREF Ref(Color c) { return RGB(c.r, c.g, c.b); }
}  // namespace

// The brushes are made from the window and editFace members, which are already set because Palette
// declares them before the brushes.
Palette::Palette(const StyleData& s)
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

HBRUSH Background(const PalettePtr& palette) {
    // Without a palette the system's button-face brush is returned; that brush belongs to the
    // system and must not be deleted, while the palette's brush lives as long as its Palette.
    return palette ? palette->windowBrush.Get() : GetSysColorBrush(COLOR_BTNFACE);
}

}  // namespace vcl::win32
