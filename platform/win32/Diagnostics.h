#pragma once
// Where the backend tells a developer about a failure that has no window to
// be shown in: stderr for a console or a test, and the debugger's output for
// a GUI program that has no console.
#include <cstdio>
#include <string>

#include <windows.h>

namespace vcl::win32 {

inline void Complain(const char* what) noexcept {
    std::fprintf(stderr, "selvara-browser: %s\n", what);
    std::fflush(stderr);
    OutputDebugStringA("selvara-browser: ");
    OutputDebugStringA(what);
    OutputDebugStringA("\n");
}
inline void Complain(const std::string& what) noexcept { Complain(what.c_str()); }

}  // namespace vcl::win32
