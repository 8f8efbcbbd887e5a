#pragma once
// The style in force, as the toolkit paints with it.
#include <memory>

#include "vcl/Style.h"

#include "Win32.h"

namespace vcl::win32 {

// The style's colours, with brushes for the backgrounds.
struct Palette {
    explicit Palette(const StyleData& style);
    COLORREF window, text, face, hover, pressed, buttonText, buttonBorder, editFace, editText, editBorder, accent;
    GdiObject<HBRUSH> windowBrush, editBrush;
};
// Null without a style: the controls keep the system's look.
using PalettePtr = std::shared_ptr<const Palette>;

HBRUSH Background(const PalettePtr& palette);

}  // namespace vcl::win32
