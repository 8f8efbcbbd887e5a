/*
 * Reads the real process environment, registry, files and executable path through Win32 calls for
 * the runtime search. Each reader sizes its buffer first, grows or retries when the value does not
 * fit, and reports something missing as an empty optional or an empty string rather than as an
 * error.
 */
#include "RuntimeSystem.h"

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "Wide.h"

namespace vcl::webview2 {

using win32::FromWide;
using win32::W;

std::optional<String> WindowsRuntimeSystem::Variable(const String& name) const {
    DWORD size = GetEnvironmentVariableW(W(name), nullptr, 0);
    // The first call returns the size needed, terminator included, and 0 when the variable is
    // unset. A value that fits comes back as its length without the terminator, so "abc" gives
    // size 4 and used 3.
    for (int attempt = 0; size != 0 && attempt < 3; ++attempt) {
        std::wstring value(size, L'\0');
        DWORD used = GetEnvironmentVariableW(W(name), value.data(), size);
        if (used < size) return FromWide(value.data(), used);
        size = used;  // it grew in between
    }
    return std::nullopt;
}

std::optional<String> WindowsRuntimeSystem::RegistryString(Hive hive, const String& key, const String& value) const {
    // The runtime's installer is a 32-bit program: on the machine's hive its
    // entries are in the 32-bit view. The person's hive is not redirected.
    HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    REGSAM access = KEY_QUERY_VALUE | (hive == Hive::LocalMachine ? KEY_WOW64_32KEY : 0);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, W(key), 0, access, &opened) != ERROR_SUCCESS) return std::nullopt;
    // Closes the key on every return below.
    const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> close(opened, &RegCloseKey);
    std::optional<String> out;
    DWORD type = 0, bytes = 0;
    // Any type other than REG_SZ, including REG_EXPAND_SZ, gives no value.
    if (RegQueryValueExW(opened, W(value), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
        // One wide character beyond the reported size, so an odd count still fits: 7 bytes gives 3
        // + 1 = 4 characters.
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        if (RegQueryValueExW(opened, W(value), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) ==
                ERROR_SUCCESS &&
            type == REG_SZ) {
            // A stored string need not end in a null; it ends at its first one or its size.
            size_t n = got / sizeof(wchar_t);
            data.resize(n);
            if (size_t end = data.find(L'\0'); end != std::wstring::npos) data.resize(end);
            out = FromWide(data.data(), data.size());
        }
    }
    return out;
}

bool WindowsRuntimeSystem::FileExists(const String& path) const {
    DWORD attributes = GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

String WindowsRuntimeSystem::ExecutableFolder() const {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result equal to the buffer's size means the path was cut short, so the buffer doubles,
        // 260 then 520, and the call is made again.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of(L"\\/");
    // The folder stops before the last separator; a path without one gives an empty folder.
    return slash == std::wstring::npos ? String() : FromWide(path.data(), slash);
}

}  // namespace vcl::webview2
