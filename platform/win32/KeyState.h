#pragma once
// A key as the window's shortcuts are written: the virtual key with the
// modifiers held while the message being handled was made, as the thread's
// key state has them. Both the window's loop and the engine's key notice
// read it so.
#include <cstdint>

#include <windows.h>

#include "vcl/Keys.h"

namespace vcl::win32 {

// `altDown`: the message itself says Alt was down (a system key's flags),
// whatever the thread's key state says.
inline TShortCut ShortCutOf(std::uint16_t key, bool altDown = false) {
    TShortCut s;
    s.key = key;
    s.ctrl = GetKeyState(VK_CONTROL) < 0;
    s.alt = altDown || GetKeyState(VK_MENU) < 0;
    s.shift = GetKeyState(VK_SHIFT) < 0;
    return s;
}

}  // namespace vcl::win32
