#pragma once
// The process's environment variables, read through the W functions that
// fill a buffer of the caller's: asked for the size first, then filled, and
// asked again should the environment change in between.
#include <optional>
#include <string>

#include <windows.h>

#include "Wide.h"

namespace vcl::win32 {

// What such a function answers when the buffer was large enough: the length
// it wrote with or without the terminating null. Counted with the null, 0 is
// a failure; without, it is an empty text.
enum class Written { WithNull, WithoutNull };

// `fill(buffer, size)` is such a function: when the buffer is too small it
// answers the size it needs, the terminating null counted. Null when it
// failed, or the buffer never became large enough.
template <class Fill>
std::optional<String> ReadFilled(Fill&& fill, Written written) {
    const bool nullCounted = written == Written::WithNull;
    DWORD size = fill(nullptr, 0);
    for (int attempt = 0; size != 0 && attempt < 3; ++attempt) {
        std::wstring buffer(size, L'\0');
        const DWORD used = fill(buffer.data(), size);
        if (nullCounted && used == 0) break;
        if (nullCounted ? used <= size : used < size) return FromWide(buffer.data(), nullCounted ? used - 1 : used);
        size = used;  // the environment changed in between
    }
    return std::nullopt;
}

// The variable's value; null when it is not set.
inline std::optional<String> EnvironmentVariable(const String& name) {
    return ReadFilled([&](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(W(name), buffer, size); },
                      Written::WithoutNull);
}

// The text with its %VARIABLES% expanded by Windows itself; null when it
// cannot be expanded.
inline std::optional<String> ExpandVariables(const String& text) {
    return ReadFilled([&](wchar_t* buffer, DWORD size) { return ExpandEnvironmentStringsW(W(text), buffer, size); },
                      Written::WithNull);
}

}  // namespace vcl::win32
