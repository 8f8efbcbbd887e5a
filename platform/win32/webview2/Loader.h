#pragma once
// The page engine on Windows: Microsoft Edge WebView2, found at the first
// creation attempt (its loader library beside the program, else the runtime
// the loader library would find) and freed once the last engine object is gone.
#include <memory>

#include "Engine.h"

namespace vcl::webview2 {
std::shared_ptr<engine::Loader> CreateLoader();
}  // namespace vcl::webview2
