/*
 * Loads a library by full path and looks up one entry. For the loader library this is its
 * environment-creation entry; for a runtime DLL it is the runtime's internal entry. Each load sets
 * only one of the two, and CreateEnvironment calls whichever is set. Shared ownership keeps the
 * module mapped while any holder remains. The destructor frees it, except a runtime that answers
 * its unload query with something other than S_OK.
 */
#include "Library.h"

#include <string>

#include "Wide.h"
#include "vcl/Text.h"

namespace vcl::webview2 {

Library::~Library() {
    if (!module_) return;
    // The runtime may still have work of its own going on after our last
    // object is gone; then it stays until the process ends.
    if (runtimeEntry_) {
        using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
        // Only a runtime is asked; a loader library is always freed.
        auto canUnload =
            reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
        // A runtime without DllCanUnloadNow is freed too; only an answer other than S_OK keeps it
        // loaded.
        if (canUnload && canUnload() != S_OK) return;
    }
    FreeLibrary(module_);
}

std::shared_ptr<Library> Library::Load(const String& path, String& refusal) {
    // The constructor is private, so make_shared cannot be used here.
    std::shared_ptr<Library> library(new Library);
    // What it depends on comes from its own folder and the system's, never
    // from the working folder or PATH.
    library->module_ =
        LoadLibraryExW(win32::W(path), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library->module_) {
        // Read at once, before any other call can overwrite the thread's last error.
        const DWORD error = GetLastError();
        refusal = u"cannot be loaded (error " + text::Num(error) + u")";
        return nullptr;
    }
    return library;
}

std::shared_ptr<const Library> Library::LoadLoader(const String& path, String& refusal) {
    auto library = Load(path, refusal);
    if (!library) return nullptr;
    library->loaderEntry_ = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(library->module_, kCreateEnvironmentEntry)));
    if (!library->loaderEntry_) {
        refusal = u"has no entry " + FromUtf8(kCreateEnvironmentEntry);
        // Returning null drops the only reference, and the destructor frees the module.
        // runtimeEntry_ is null here, so no unload query is made.
        return nullptr;
    }
    return library;
}

std::shared_ptr<const Library> Library::LoadRuntime(const RuntimeCandidate& runtime, String& refusal) {
    auto library = Load(runtime.dll, refusal);
    if (!library) return nullptr;
    library->runtimeEntry_ = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(
        reinterpret_cast<void*>(GetProcAddress(library->module_, kRuntimeEntry)));
    if (!library->runtimeEntry_) {
        refusal = u"has no entry " + FromUtf8(kRuntimeEntry);
        // The lookup failed, so runtimeEntry_ is null and the destructor frees the module without
        // asking.
        return nullptr;
    }
    // Set only on success; it is passed to the runtime entry as an int.
    library->runtimeType_ = runtime.type;
    return library;
}

HRESULT Library::CreateEnvironment(const String& browserExecutableFolder, const String& userDataFolder,
                                   ICoreWebView2EnvironmentOptions* options,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
    // An empty folder is passed as null, not as an empty string.
    const wchar_t* data = userDataFolder.empty() ? nullptr : win32::W(userDataFolder);
    if (runtimeEntry_) return runtimeEntry_(true, static_cast<int>(runtimeType_), data, options, handler);
    return loaderEntry_(browserExecutableFolder.empty() ? nullptr : win32::W(browserExecutableFolder), data, options,
                        handler);
}

}  // namespace vcl::webview2
