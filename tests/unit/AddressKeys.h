#pragma once
// The keys that take the person to the address field, and keys close to them
// that must not: one table, which each backend's tests press in its own way
// (the layer's fake window, GDK's key events, Win32's key messages).
#include <cstdint>
#include <ostream>

#include "vcl/Keys.h"

namespace selvara::test {

struct AddressKeyCase {
    const char* name;
    vcl::TShortCut key;  // a Windows virtual-key code with its modifiers
    bool selectsField;
    friend void PrintTo(const AddressKeyCase& c, std::ostream* os) { *os << c.name; }
};

inline constexpr std::uint16_t kF7 = 0x76;

inline constexpr AddressKeyCase kAddressKeys[] = {
    {"CtrlL", {vcl::vk::Letter('L'), true, false, false}, true},
    {"AltD", {vcl::vk::Letter('D'), false, true, false}, true},
    {"F6", {vcl::vk::F6, false, false, false}, true},
    {"CtrlShiftL", {vcl::vk::Letter('L'), true, false, true}, false},
    {"CtrlAltL", {vcl::vk::Letter('L'), true, true, false}, false},
    {"CtrlD", {vcl::vk::Letter('D'), true, false, false}, false},
    {"CtrlK", {vcl::vk::Letter('K'), true, false, false}, false},
    {"PlainL", {vcl::vk::Letter('L'), false, false, false}, false},
    {"ShiftF6", {vcl::vk::F6, false, false, true}, false},
    {"F7", {kF7, false, false, false}, false},
    {"Escape", {vcl::vk::Escape, false, false, false}, false},
};

}  // namespace selvara::test
