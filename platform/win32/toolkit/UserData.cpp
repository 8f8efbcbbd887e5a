#include "UserData.h"

#include "Win32.h"

namespace vcl::win32 {

String UserDataFolder(const String& setting) {
    DWORD size = ExpandEnvironmentStringsW(W(setting), nullptr, 0);
    for (int attempt = 0; size != 0 && attempt < 3; ++attempt) {
        std::wstring out(size, L'\0');
        DWORD used = ExpandEnvironmentStringsW(W(setting), out.data(), size);
        if (used == 0) break;
        if (used <= size) return FromWide(out.data(), used - 1);
        size = used;  // the environment changed in between
    }
    return setting;
}

}  // namespace vcl::win32
