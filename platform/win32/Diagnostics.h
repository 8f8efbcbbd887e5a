#pragma once
// Where the backend tells a developer about a failure that has no window to
// be shown in: stderr for a console or a test, and the debugger's output for
// a GUI program that has no console.
#include <cstdio>
#include <exception>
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

// An error caught where it may go no further: said with what it was.
inline void Complain(const char* where, std::exception_ptr error) noexcept {
    const char* what = "an error of unknown kind";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "selvara-browser: %s: %s\n", where, what);
    std::fflush(stderr);
    OutputDebugStringA("selvara-browser: ");
    OutputDebugStringA(where);
    OutputDebugStringA(": ");
    OutputDebugStringA(what);
    OutputDebugStringA("\n");
}

}  // namespace vcl::win32
