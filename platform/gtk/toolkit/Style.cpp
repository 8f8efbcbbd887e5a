// The layer's look in GTK's terms: the style's colours, parsed once by the
// layer, only formatted here as CSS.
#include <cstdio>

#include "Toolkit.h"

namespace vcl::gtk {

// Widget metrics that the stored layout's sizes rely on, whatever the theme.
std::string BaseCss() {
    // Zero minimum sizes and small paddings stop a theme from growing buttons and entries past the
    // pixel sizes they are placed at. The .selvara-notice rule draws the full-screen notice label
    // that Window.cpp lays over the form.
    return R"css(
.selvara-form button { min-height: 0; min-width: 0; padding: 0 4px; }
.selvara-form button label { padding: 0; }
.selvara-form entry { min-height: 0; min-width: 0; padding: 0 4px; }
.selvara-notice { background-color: rgba(32, 32, 32, 0.85); color: #ffffff; padding: 10px 20px;
                  margin-top: 24px; border-radius: 6px; font-size: 15px; }
)css";
}

// Every rule is scoped under .selvara-form, so only widgets inside a window with that class take
// these colours. c formats a colour as #rrggbb: {255, 128, 0} gives "#ff8000", seven characters
// plus the terminator in hex[8] while each channel stays within 0–255.
std::string StyleCss(const StyleData& s) {
    const StyleColors& k = s.Colors;
    auto c = [](Color v) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", v.r, v.g, v.b);
        return std::string(hex);
    };
    std::string css;
    css += ".selvara-form { background-color: " + c(k.window) + "; color: " + c(k.text) + "; }\n";
    // Theme background images and shadows are switched off; otherwise a theme's button image would
    // be drawn over background-color.
    css += ".selvara-form button { background-image: none; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none;"
           " background-color: " + c(k.buttonFace) + "; color: " + c(k.buttonText) +
           "; border: 1px solid " + c(k.buttonBorder) + "; border-radius: 4px; }\n";
    css += ".selvara-form button:hover { background-color: " + c(k.buttonHover) + "; }\n";
    css += ".selvara-form button:active { background-color: " + c(k.buttonPressed) + "; }\n";
    css += ".selvara-form button:focus { border-color: " + c(k.focusAccent) + "; }\n";
    css += ".selvara-form entry { background-image: none; box-shadow: none; background-color: " + c(k.editFace) +
           "; color: " + c(k.editText) + "; border: 1px solid " + c(k.editBorder) + "; border-radius: 4px; }\n";
    css += ".selvara-form entry:focus { border-color: " + c(k.focusAccent) + "; box-shadow: inset 0 -2px " +
           c(k.focusAccent) + "; }\n";
    // The selected text is always white, whatever the style's text colours are.
    css += ".selvara-form entry selection { background-color: " + c(k.selection) + "; color: #ffffff; }\n";
    return css;
}

// Loaded into each form's own font provider. The family is quoted, with sans-serif as the
// fallback, and the height is in pixels: pixelHeight 13 gives "font-size: 13px".
std::string FontCss(const native::FontSpec& font) {
    return "* { font-family: \"" + ToUtf8(font.family) + "\", sans-serif; font-size: " +
           std::to_string(font.pixelHeight) + "px; }";
}

}  // namespace vcl::gtk
