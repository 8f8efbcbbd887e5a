#pragma once
// How the GTK build reaches its engine: a module of ours, loaded by file name,
// with one C entry that starts an environment as the seam describes.
#include <dirent.h>

#include <cstring>
#include <memory>

#include "Engine.h"
#include "Owned.h"

// C linkage gives the entry a name dlsym finds. It passes the seam's C++
// types as they are, since program and module come from one build.
extern "C" __attribute__((visibility("default"))) vcl::HResult SelvaraCreateEngineEnvironment(
    const char16_t* browserExecutableFolder, const char16_t* userDataFolder,
    const vcl::engine::EnvironmentOptions* options, vcl::engine::EnvironmentCompleted* completed);

namespace vcl::webkit {

constexpr const char* kModuleFile = "libselvara-webview.so";
constexpr const char* kEntryName = "SelvaraCreateEngineEnvironment";
using CreateEnvironmentEntry = decltype(&SelvaraCreateEngineEnvironment);

// The loader that finds the engine module by name at its first use.
std::shared_ptr<engine::Loader> CreateModuleLoader();

// Whether the module and the libraries it brings may look symbols up among
// their own dependencies before the program's. Anything preloaded or auditing
// may stand in for a library function (an allocator, say) that the engine
// must then use too, so not with either.
bool MayBindDeeply(const char* ldPreload, const char* ldAudit, bool systemPreload);

// Whether a GPU offers a render node in deviceFolder (/dev/dri). Without one,
// GL is only the software rasteriser: compositing through it loads Mesa and
// LLVM into every engine process and sets up an EGL display before the first
// page can start, and then draws more slowly than plain software painting.
// The loader and the module decide by it alike.
inline bool HasRenderNode(const char* deviceFolder) {
    const gtk::Owned<DIR, closedir> dir(opendir(deviceFolder));
    if (!dir) return false;
    while (const dirent* entry = readdir(dir.get()))
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) return true;
    return false;
}

}  // namespace vcl::webkit
