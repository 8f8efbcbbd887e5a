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

// Whether the module and the libraries it brings may look symbols up among
// their own dependencies before the program's. Anything preloaded or auditing
// may stand in for a library function (an allocator, say) that the engine
// must then use too, so not with either.
bool MayBindDeeply(const char* ldPreload, const char* ldAudit, bool systemPreload);
}  // namespace vcl::engine
