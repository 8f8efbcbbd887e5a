#pragma once
// The environment's options, as the object the runtime reads them from.
#include "Com.h"
#include "Engine.h"

namespace vcl::webview2 {
ComPtr<ICoreWebView2EnvironmentOptions> MakeOptions(const engine::EnvironmentOptions& options);
}  // namespace vcl::webview2
