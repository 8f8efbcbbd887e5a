#pragma once
// The library the engine is started through, while anything may still run
// code of it: WebView2Loader.dll beside the program, or else the runtime's
// own DLL. The loader, every environment and view (their COM objects are the
// library's) and every creation the library has yet to complete each hold a
// reference; the last to go frees the library, unless the runtime says it is
// still in use.
#include <memory>

#include "RuntimeSearch.h"
#include "WebView2Abi.h"

namespace vcl::webview2 {

class Library {
public:
    // Each by its full path only. Null, with the reason in `refusal`, when
    // the file cannot be loaded or lacks its entry.
    static std::shared_ptr<const Library> LoadLoader(const String& path, String& refusal);
    static std::shared_ptr<const Library> LoadRuntime(const RuntimeCandidate& runtime, String& refusal);

    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The runtime's entry takes no browser folder: it was used to find the runtime.
    HRESULT CreateEnvironment(const String& browserExecutableFolder, const String& userDataFolder,
                              ICoreWebView2EnvironmentOptions* options,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

    // Whether the runtime is called directly, so that what the loader library
    // would do on a failed creation (one more attempt) is ours to do.
    bool IsRuntime() const { return runtimeEntry_ != nullptr; }

private:
    Library() = default;
    static std::shared_ptr<Library> Load(const String& path, String& refusal);

    HMODULE module_ = nullptr;
    CreateCoreWebView2EnvironmentWithOptionsFn loaderEntry_ = nullptr;
    CreateWebViewEnvironmentWithOptionsInternalFn runtimeEntry_ = nullptr;
    RuntimeType runtimeType_ = RuntimeType::Installed;
};

using LibraryRef = std::shared_ptr<const Library>;

}  // namespace vcl::webview2
