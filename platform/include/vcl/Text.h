#pragma once
// Small text rules used across the layer and the window, kept in one place.
// All of them count UTF-16 code units and know ASCII letters only.
#include <string>

#include "vcl/System.h"

namespace vcl::text {

constexpr char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c; }

inline String LowerAscii(StringView s) {
    String out(s);
    for (auto& c : out) c = LowerAscii(c);
    return out;
}

inline std::string UpperAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    return s;
}

inline bool EqualsNoCase(StringView a, StringView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// lowerPrefix must be written in small letters.
inline bool StartsWithNoCase(StringView text, StringView lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i)
        if (LowerAscii(text[i]) != lowerPrefix[i]) return false;
    return true;
}

// Blanks and control characters: every code unit up to U+0020.
constexpr bool IsBlankUnit(char16_t c) { return c <= u' '; }

inline StringView TrimBlanks(StringView s) {
    size_t begin = 0, end = s.size();
    while (begin < end && IsBlankUnit(s[begin])) ++begin;
    while (end > begin && IsBlankUnit(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

inline bool IsBlank(StringView s) { return TrimBlanks(s).empty(); }

// One code point as UTF-16: a surrogate pair above U+FFFF.
inline void AppendCodePoint(String& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

inline String Num(long long n) {
    const std::string s = std::to_string(n);
    return String(s.begin(), s.end());
}

// "Error reading <what>, line <n>: <problem>", the form of every stored-layout error.
inline String ReadError(StringView what, int line, StringView problem) {
    return u"Error reading " + String(what) + u", line " + Num(line) + u": " + String(problem);
}

}  // namespace vcl::text
