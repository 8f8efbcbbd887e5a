#pragma once
// The DPI a form is laid out at, from GTK's DPI setting and the window's scale
// factor as the display server means them. No GTK here: a pure rule.
namespace vcl::gtk {

enum class DisplayServer { X11, Wayland };

// xftDpi is GTK's gtk-xft-dpi (1024ths of a dot per inch, 0 or less when
// unset) and scale the window's scale factor. GTK sizes a form in its logical
// pixels, so the result is what one inch takes in those.
int FormDpi(DisplayServer server, int xftDpi, int scale);

}  // namespace vcl::gtk
