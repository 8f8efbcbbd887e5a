#pragma once
// Key events: those the program makes itself, which must look as the
// keyboard's would, and the one GTK is handling at the moment.
#include <gtk/gtk.h>

#include "GObject.h"

namespace vcl::gtk {

// The first hardware code that types keyval on the default display; 0 for none.
inline guint16 KeycodeOf(guint keyval) {
    GMemory<GdkKeymapKey> keys;
    gint n = 0;
    if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, keys.Out(),
                                           &n) ||
        n <= 0)
        return 0;
    return static_cast<guint16>(keys.get()[0].keycode);
}

// A key event on window as the keyboard would send it: GTK's key bindings
// recognise a key only by its hardware code, and the event comes from the
// seat's keyboard.
inline OwnedEvent NewKeyEvent(GdkEventType type, GdkWindow* window, guint keyval, guint state, guint32 time) {
    OwnedEvent e(gdk_event_new(type));
    g_set_object(&e->key.window, window);  // the event's own reference, let go when it is freed
    e->key.time = time;
    e->key.keyval = keyval;
    e->key.state = state;
    e->key.hardware_keycode = KeycodeOf(keyval);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    if (GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr) gdk_event_set_device(e.get(), keyboard);
    return e;
}

// Whether GTK is handling a key, pressed or let go, at this moment: what
// happens now was asked for by a key, not by a click, a notice from the
// display or the program itself.
inline bool HandlingKey() {
    const OwnedEvent event(gtk_get_current_event());
    return event && (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE);
}

}  // namespace vcl::gtk
