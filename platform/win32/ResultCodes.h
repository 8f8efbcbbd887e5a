#pragma once
// The result codes the backend names, and how any code is written in a
// message: as Windows' own tools show one, in eight hexadecimal digits.
#include <cstdio>
#include <string>

#include <windows.h>

namespace vcl::win32 {

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): what the engine answers for a
// user-data folder in use with other options, and what a closed view answers.
inline constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139Fu);

inline std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace vcl::win32
