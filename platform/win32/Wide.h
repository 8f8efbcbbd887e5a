#pragma once
// The layer's strings at the W functions of Windows and of the engine.
// char16_t and wchar_t are both UTF-16 code units on Windows, so a string
// crosses unchanged, a lone surrogate included.
#include <cwchar>
#include <string>

#include "vcl/System.h"

namespace vcl::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* W(const String& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline String FromWide(const wchar_t* s, size_t n) { return String(reinterpret_cast<const char16_t*>(s), n); }
// A zero-terminated string; null reads as empty.
inline String FromWide(const wchar_t* s) { return s ? FromWide(s, std::wcslen(s)) : String(); }

}  // namespace vcl::win32
