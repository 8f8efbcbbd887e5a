// GDK's keys in the layer's terms: Windows virtual-key codes, as the form's
// shortcuts are written with them.
#include "Toolkit.h"

namespace vcl::gtk {
namespace {

bool IsLatinLetter(guint keyval) {
    return (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) || (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z);
}

// The Latin letter on the key in the first of the keyboard's layouts that
// has one there; 0 when none has.
guint LatinLetterOnKey(const GdkEventKey& event) {
    // A key event without a window falls back to the default display.
    GdkDisplay* display = event.window ? gdk_window_get_display(event.window) : gdk_display_get_default();
    GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
    if (!keymap) return 0;
    GMemory<GdkKeymapKey> keys;
    GMemory<guint> keyvals;
    gint n = 0;
    // Lists what the hardware key produces in every group and level. On failure no letter is
    // found.
    if (!gdk_keymap_get_entries_for_keycode(keymap, event.hardware_keycode, keys.Out(), keyvals.Out(), &n)) return 0;
    guint found = 0;
    gint bestGroup = G_MAXINT;
    // Keeps the unshifted (level 0) Latin letter from the lowest-numbered group. If group 0 has
    // 'l' and group 1 has 'д' on the key, 'l' is returned.
    for (gint i = 0; i < n; ++i) {
        const GdkKeymapKey& key = keys.get()[i];
        const guint keyval = keyvals.get()[i];
        if (key.level == 0 && key.group < bestGroup && IsLatinLetter(keyval)) {
            bestGroup = key.group;
            found = keyval;
        }
    }
    return found;
}

}  // namespace

// Both cases of a letter give the upper-case code: 'q' gives 'A'+16, 0x51. F1 to F24 start at
// 0x70, so F5 is 0x74, and keypad digits start at 0x60. Shift+Tab arrives as ISO_Left_Tab and
// still maps to Tab, and keypad navigation keys share the codes of the main ones.
std::uint16_t VirtualKey(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<std::uint16_t>('A' + (keyval - GDK_KEY_a));
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<std::uint16_t>('A' + (keyval - GDK_KEY_A));
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<std::uint16_t>('0' + (keyval - GDK_KEY_0));
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return static_cast<std::uint16_t>(0x70 + (keyval - GDK_KEY_F1));
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return static_cast<std::uint16_t>(0x60 + (keyval - GDK_KEY_KP_0));
    switch (keyval) {
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return vk::Tab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return vk::Return;
    case GDK_KEY_Escape: return vk::Escape;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return 0x20;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return 0x21;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return 0x22;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return 0x23;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return 0x24;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return 0x25;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return 0x26;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return 0x27;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return 0x28;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return 0x2D;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return 0x2E;
    default: return 0;
    }
}

bool ShortCutOf(const GdkEventKey& event, TShortCut& key) {
    // Lone modifiers are rejected, and so is any key held with Super or Hyper.
    if (event.is_modifier || (event.state & (GDK_SUPER_MASK | GDK_HYPER_MASK))) return false;
    std::uint16_t code = VirtualKey(event.keyval);
    // A letter of another script: Windows names the key by its Latin letter.
    if (!code && gdk_keyval_to_unicode(event.keyval) > 0x7F) code = VirtualKey(LatinLetterOnKey(event));
    if (!code) return false;
    // Control, GDK_MOD1_MASK (usually Alt) and Shift become the three flags after the code.
    key = {code, (event.state & GDK_CONTROL_MASK) != 0, (event.state & GDK_MOD1_MASK) != 0,
           (event.state & GDK_SHIFT_MASK) != 0};
    return true;
}

}  // namespace vcl::gtk
