// What the application object uses on Windows: Win32 windows and dialogs and
// the WebView2 engine.
#include "Native.h"
#include "toolkit/UserData.h"
#include "webview2/Loader.h"
#include "vcl/Forms.h"

namespace vcl {

Services DefaultServices(Resources resources) {
    Services s;
    s.toolkit = native::CreateToolkit();
    s.dialogs = native::CreateDialogs();
    s.engine = webview2::CreateLoader();
    s.resources = std::move(resources);
    s.userDataFolder = win32::UserDataFolder;
    return s;
}

std::shared_ptr<Dialogs> DefaultDialogs() { return native::CreateDialogs(); }

}  // namespace vcl
