#pragma once
// The page engine on Windows: Microsoft Edge WebView2, reached through its
// loader library "WebView2Loader.dll", which is loaded by name at the first
// creation attempt and stays loaded for the rest of the run.
#include <memory>

#include "Engine.h"

namespace vcl::engine {
std::shared_ptr<Loader> CreateWebView2Loader();
}  // namespace vcl::engine
