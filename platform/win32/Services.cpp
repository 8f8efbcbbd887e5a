// What the application object uses on Windows: Win32 windows and dialogs and
// the process environment.
#include <optional>
#include <string>

#include "Native.h"
#include "vcl/Forms.h"

#include "Win32.h"

namespace vcl {

namespace {
std::optional<String> EnvironmentVariable(const String& name) {
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(win32::W(name), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return String();
        }
        if (n < value.size()) return win32::FromWide(value.data(), n);
        value.resize(n);
    }
}
}  // namespace

Services DefaultServices(Resources resources) {
    Services s;
    s.toolkit = native::CreateToolkit();
    s.dialogs = native::CreateDialogs();
    // The WebView2 loader goes here once the engine exists on Windows
    // (engine::CreateWebView2Loader()); until then the page area stays empty.
    s.engine = nullptr;
    s.resources = std::move(resources);
    s.getenv = EnvironmentVariable;
    // userDataPath stays unset: the expanded folder is a Windows path as it is.
    return s;
}

}  // namespace vcl
