/*
 * Answers the runtime search's questions on Win32: environment variables, registry values in a
 * chosen hive and 32- or 64-bit view, whether a file exists, and the running executable's folder
 * and name cut from its module path. Text registry values go through ReadText, which asks for the
 * size and then reads, retrying when the value grows in between. MakeOwnerOnlyFolder builds a
 * protected access list for the process's user SID and creates each missing level of a path with
 * it.
 */
#include "WindowsRuntimeSystem.h"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <type_traits>

#include "Variables.h"
#include "Wide.h"

namespace vcl::webview2 {

using win32::FromWide;
using win32::W;

namespace {

// Turns a free function into a unique_ptr deleter, so keys, handles and local memory are released
// on every early return.
template <typename T, auto Free>
struct Deleter {
    void operator()(T p) const { Free(p); }
};
using KeyRef = std::unique_ptr<std::remove_pointer_t<HKEY>, Deleter<HKEY, RegCloseKey>>;
using HandleRef = std::unique_ptr<void, Deleter<HANDLE, CloseHandle>>;
template <typename T>
using LocalRef = std::unique_ptr<T, Deleter<HLOCAL, LocalFree>>;

String ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A truncated name fills the whole buffer, so n equals the size. With 260 wide characters
        // and a 300-character path, n is 260, the buffer doubles to 520, and the next try returns
        // 300 characters.
        if (n < path.size()) return FromWide(path.data(), n);
        path.resize(path.size() * 2);
    }
}

// Either separator counts; npos when there is none.
size_t LastSeparator(const String& path) { return path.find_last_of(u"\\/"); }

// A string value, at its first null or its end, whichever comes first;
// environment strings expanded when it is stored as REG_EXPAND_SZ.
std::optional<String> ReadText(HKEY key, const String& name) {
    // A value that keeps growing between the size query and the read gives up after three tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD bytes = 0;
        // REG_EXPAND_SZ is taken too, expanded: asking for it by its own flag would forbid the expansion.
        const DWORD flags = RRF_RT_REG_SZ;
        if (RegGetValueW(key, nullptr, W(name), flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
        // One extra character of room. An odd byte count rounds down, so 10 bytes gives 6
        // characters, offered as 12 bytes.
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LSTATUS status = RegGetValueW(key, nullptr, W(name), flags, nullptr, data.data(), &got);
        if (status == ERROR_MORE_DATA) continue;  // it grew in between
        if (status != ERROR_SUCCESS) return std::nullopt;
        data.resize(got / sizeof(wchar_t));
        // The returned byte count includes the terminator, and embedded nulls may follow it.
        if (size_t end = data.find(L'\0'); end != std::wstring::npos) data.resize(end);
        return FromWide(data.data(), data.size());
    }
    return std::nullopt;
}

// The person this process runs as, as a SID string.
std::optional<String> UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    const HandleRef close(token);
    DWORD bytes = 0;
    // Called without a buffer only to learn the size; its failure is expected.
    GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
    if (bytes == 0) return std::nullopt;
    std::unique_ptr<BYTE[]> buffer(new BYTE[bytes]);
    if (!GetTokenInformation(token, TokenUser, buffer.get(), bytes, &bytes)) return std::nullopt;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) return std::nullopt;
    const LocalRef<wchar_t> free(text);
    return FromWide(text);
}

bool IsFolder(const String& path) {
    const DWORD attributes = GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<String> WindowsRuntimeSystem::Variable(const String& name) const {
    return win32::EnvironmentVariable(name);
}

std::optional<RegistryValue> WindowsRuntimeSystem::ReadValue(Hive hive, View view, const String& key,
                                                             const String& name) const {
    HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    // An explicit view flag picks the same registry view whatever the process's own bitness.
    const REGSAM access = KEY_QUERY_VALUE | (view == View::Bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, W(key), 0, access, &opened) != ERROR_SUCCESS) return std::nullopt;
    const KeyRef close(opened);
    DWORD type = 0;
    // Only the type is read here. A type other than text or DWORD still returns out as it was
    // constructed.
    if (RegQueryValueExW(opened, W(name), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) return std::nullopt;
    RegistryValue out;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::optional<String> text = ReadText(opened, name);
        if (!text) return std::nullopt;
        out.type = RegistryValue::Type::Text;
        out.text = std::move(*text);
    } else if (type == REG_DWORD) {
        DWORD number = 0, bytes = sizeof number;
        if (RegGetValueW(opened, nullptr, W(name), RRF_RT_REG_DWORD, nullptr, &number, &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        out.type = RegistryValue::Type::Number;
        out.number = number;
    }
    return out;
}

bool WindowsRuntimeSystem::FileExists(const String& path) const {
    DWORD attributes = GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

String WindowsRuntimeSystem::ExecutableFolder() const {
    const String path = ModulePath();
    const size_t slash = LastSeparator(path);
    return slash == String::npos ? String() : path.substr(0, slash);
}

String WindowsRuntimeSystem::ExecutableName() const {
    const String path = ModulePath();
    const size_t slash = LastSeparator(path);
    return slash == String::npos ? path : path.substr(slash + 1);
}

unsigned long MakeOwnerOnlyFolder(const String& path) {
    // An existing folder is accepted as it is; its access list is not checked.
    if (IsFolder(path)) return ERROR_SUCCESS;
    const std::optional<String> sid = UserSid();
    if (!sid) return ERROR_INVALID_SID;
    // Protected from what the parent would hand down; full control for the
    // person alone, inherited by everything inside.
    const String sddl = u"D:P(A;OICI;FA;;;" + *sid + u")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1, &descriptor, nullptr))
        return GetLastError();
    const LocalRef<void> free(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};

    // Past the drive (C:\) or the share (\\server\share\), which are not ours to make.
    size_t at = 0;
    // After a drive, at is 2. For C:\a\b the loop finds the separator at 4 and makes C:\a, then
    // finds none and makes the whole path.
    if (path.size() >= 2 && path[1] == u':') {
        at = 2;
    } else if (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/')) {
        // at ends on the separator after the share, so \\s\h\x makes only \\s\h\x. \\s\h, with
        // nothing after the share, is refused.
        at = path.find_first_of(u"\\/", 2);
        if (at != String::npos) at = path.find_first_of(u"\\/", at + 1);
        if (at == String::npos) return ERROR_BAD_PATHNAME;
    }
    while (at != String::npos) {
        at = path.find_first_of(u"\\/", at + 1);
        const String level = path.substr(0, at);
        // Empty prefixes, prefixes ending in a doubled separator, and folders that already exist
        // are skipped, so existing levels keep their own permissions.
        if (level.empty() || level.back() == u'\\' || level.back() == u'/' || IsFolder(level)) continue;
        // A level made by someone else between the check and the create is not an error.
        if (!CreateDirectoryW(W(level), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
    }
    // Catches a final path that exists as a file rather than a folder.
    return IsFolder(path) ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

}  // namespace vcl::webview2
