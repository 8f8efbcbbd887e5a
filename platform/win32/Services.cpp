// What the application object uses on Windows: Win32 windows and dialogs and
// the WebView2 engine.
#include "Native.h"
#include "WebView2Loader.h"
#include "vcl/Forms.h"

namespace vcl {

Services DefaultServices(Resources resources) {
    Services s;
    s.toolkit = native::CreateToolkit();
    s.dialogs = native::CreateDialogs();
    s.engine = engine::CreateWebView2Loader();
    s.resources = std::move(resources);
    // No getenv: the layer passes the folder setting on as written, and the
    // engine expands it once with ExpandEnvironmentStringsW, as Windows does.
    // userDataPath stays unset: the folder is a Windows path as it is.
    return s;
}

}  // namespace vcl
