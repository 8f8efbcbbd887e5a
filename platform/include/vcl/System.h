#pragma once
// Basic types shared by the whole layer: UTF-16 strings, the exception
// classes the application object knows how to report, and TObject.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace vcl {

using String = std::u16string;
using StringView = std::u16string_view;

// Conversions at the edges. A lone surrogate becomes U+FFFD in UTF-8,
// since GTK takes only valid UTF-8; in invalid UTF-8, each byte that is not
// part of a well-formed sequence becomes one U+FFFD.
std::string ToUtf8(StringView text);
// One code point (not a surrogate) appended as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
String FromUtf8(std::string_view text);
// The code point at text[i], advancing i past it; U+FFFD for a byte that
// does not start a well-formed sequence, advancing i by that one byte.
char32_t DecodeUtf8(std::string_view text, size_t& i);

class Exception : public std::exception {
public:
    explicit Exception(String message) : message_(std::move(message)), utf8_(ToUtf8(message_)) {}
    const String& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    virtual const char16_t* ClassName() const { return u"Exception"; }

private:
    String message_;
    std::string utf8_;
};

// Silent: the default handling drops it without a box.
class EAbort : public Exception {
public:
    EAbort() : Exception(u"Operation aborted") {}
    const char16_t* ClassName() const override { return u"EAbort"; }
};

// A stored layout that cannot be read or bound.
class EReadError : public Exception {
public:
    using Exception::Exception;
    const char16_t* ClassName() const override { return u"EReadError"; }
};

// Exception text and class of any error, as the boxes show them.
String ExceptionMessage(std::exception_ptr error);
String ExceptionClassName(std::exception_ptr error);

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// Result codes as the engine seam reports them: the values of their Windows
// namesakes, under names that no system header defines as macros.
using HResult = std::int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFail = static_cast<HResult>(0x80004005u);
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057u);
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND): the engine module could not be loaded.
constexpr HResult kModuleNotFound = static_cast<HResult>(0x8007007Eu);
inline bool Succeeded(HResult hr) { return hr >= 0; }

}  // namespace vcl
