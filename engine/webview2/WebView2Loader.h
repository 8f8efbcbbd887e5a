#pragma once
// The page engine on Windows: Microsoft Edge WebView2, reached through its
// loader library "WebView2Loader.dll", which is loaded by name at the first
// creation attempt and stays loaded for the rest of the run.
//
// The user-data folder is expanded here with ExpandEnvironmentStringsW, so a
// backend using this loader leaves Services::getenv unset: the folder setting
// then reaches the loader as written and is expanded once.
#include <memory>

#include "vcl/Engine.h"

namespace vcl::engine {
std::shared_ptr<Loader> CreateWebView2Loader();
}  // namespace vcl::engine
