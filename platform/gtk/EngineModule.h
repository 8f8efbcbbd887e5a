#pragma once
// How the GTK build reaches its engine: a module of ours, loaded by file name,
// with one C entry that starts an environment as the seam describes.
#include <memory>

#include "vcl/Engine.h"

#define SELVARA_ENGINE_MODULE "libselvara-webview.so"
#define SELVARA_ENGINE_ENTRY "SelvaraCreateCoreWebView2EnvironmentWithOptions"

extern "C" {
using SelvaraCreateEnvironmentFn = vcl::HResult (*)(const char16_t* browserExecutableFolder,
                                                    const char16_t* userDataFolder,
                                                    const vcl::engine::EnvironmentOptions* options,
                                                    vcl::engine::EnvironmentCompleted* completed);
}

namespace vcl::engine {
// The loader that finds the engine module by name at its first use.
std::shared_ptr<Loader> CreateModuleLoader();
}  // namespace vcl::engine
