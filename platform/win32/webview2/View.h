#pragma once
// A web view in a host window: the runtime's controller and view, held for
// the seam's WebView.
#include <memory>

#include "Com.h"
#include "Engine.h"
#include "Library.h"

namespace vcl::webview2 {
// Sets the view up in its host (sized, shown or hidden, subscribed); fails
// with the runtime's result if it cannot.
HRESULT MakeView(HWND host, ComPtr<ICoreWebView2Controller> controller, LibraryRef library, bool visible,
                 std::unique_ptr<engine::WebView>& out);
}  // namespace vcl::webview2
