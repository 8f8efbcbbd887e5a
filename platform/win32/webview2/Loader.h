#pragma once
// The page engine on Windows: Microsoft Edge WebView2, reached through its
// loader library "WebView2Loader.dll", which is loaded by name at the first
// creation attempt and freed once the last engine object is gone.
#include <memory>

#include "Engine.h"

namespace vcl::webview2 {
std::shared_ptr<engine::Loader> CreateLoader();
}  // namespace vcl::webview2
