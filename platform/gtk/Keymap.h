#pragma once
// Keys made by the program itself must carry the hardware code the keyboard
// would send, or GTK's key bindings do not recognise them.
#include <gtk/gtk.h>

namespace vcl::gtk {

// The first hardware code that types keyval on the default display; 0 for none.
inline guint16 KeycodeOf(guint keyval) {
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    guint16 code = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) &&
        n > 0)
        code = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    return code;
}

}  // namespace vcl::gtk
