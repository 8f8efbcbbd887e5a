#pragma once
// The runtime's environment, held for the seam's Environment: it makes views.
#include <memory>

#include "Com.h"
#include "Engine.h"
#include "Later.h"
#include "Library.h"

namespace vcl::webview2 {
std::shared_ptr<engine::Environment> MakeEnvironment(ComPtr<ICoreWebView2Environment> environment, LibraryRef library,
                                                     std::shared_ptr<Later> later);
}  // namespace vcl::webview2
