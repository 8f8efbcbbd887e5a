#pragma once
// Keys and focus as the layer speaks of them on every platform.
#include <cstdint>

namespace vcl {

// How a control came by the keyboard focus.
enum class TFocusReason { Programmatic, Next, Previous };

// A key pressed with its modifiers. Keys are Windows virtual-key codes on
// every platform, as the form's shortcuts are written with them.
struct TShortCut {
    std::uint16_t key = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool operator==(const TShortCut&) const = default;
};

namespace vk {
inline constexpr std::uint16_t Tab = 0x09;
inline constexpr std::uint16_t Return = 0x0D;
inline constexpr std::uint16_t Escape = 0x1B;
inline constexpr std::uint16_t F6 = 0x75;
inline constexpr std::uint16_t F11 = 0x7A;
// Letters are their upper-case ASCII codes, whatever the keyboard's layout types.
constexpr std::uint16_t Letter(char upper) { return static_cast<std::uint16_t>(upper); }
}  // namespace vk

}  // namespace vcl
