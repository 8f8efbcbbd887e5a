#include "Programs.h"

#include "Win32.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <string>

namespace vcl::win32 {

namespace {

// The program of the scheme's own open command, by its file name: what a
// handler registered without a friendly name is known by.
String CommandProgram(const String& scheme) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, W(scheme), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    // Only a key that says it is a protocol is one: a file type of the same name is not.
    const bool protocol = RegQueryValueExW(key, L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    wchar_t command[1024] = L"";
    DWORD size = sizeof command - sizeof(wchar_t);
    const LSTATUS read = RegGetValueW(key, L"shell\\open\\command", nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ,
                                      nullptr, command, &size);
    RegCloseKey(key);
    if (!protocol || read != ERROR_SUCCESS) return {};
    std::wstring path(command);
    const size_t start = path.find_first_not_of(L' ');
    if (start == std::wstring::npos) return {};
    size_t end = path[start] == L'"' ? path.find(L'"', start + 1) : path.find(L' ', start);
    if (end == std::wstring::npos) end = path.size();
    path = path.substr(start + (path[start] == L'"'), end - start - (path[start] == L'"'));
    const size_t slash = path.find_last_of(L"\\/");
    return FromWide((slash == std::wstring::npos ? path : path.substr(slash + 1)).c_str());
}

}  // namespace

String DefaultProgramForScheme(const String& scheme) {
    if (scheme.empty()) return {};
    // The friendly name first; a handler registered by hand may have none, and its command is all there is.
    for (ASSOCSTR what : {ASSOCSTR_FRIENDLYAPPNAME, ASSOCSTR_EXECUTABLE}) {
        wchar_t name[512] = L"";
        DWORD size = ARRAYSIZE(name);
        if (SUCCEEDED(AssocQueryStringW(ASSOCF_IS_PROTOCOL | ASSOCF_NOTRUNCATE, what, W(scheme), L"open", name,
                                        &size)) &&
            name[0])
            return FromWide(name);
    }
    return CommandProgram(scheme);
}

HResult OpenWithShell(const String& uri) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No box of the shell's own: the program says in its bar when nothing took the address.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = W(uri);
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return kOk;
    return HRESULT_FROM_WIN32(GetLastError());
}

}  // namespace vcl::win32
