// How the program finds and starts the engine: WebView2Loader.dll and its
// entry, asked for an environment with our options and completion.
#include "Loader.h"

#include <string>

#include "Completion.h"
#include "Diagnostics.h"
#include "Environment.h"
#include "Options.h"

namespace vcl::webview2 {

std::shared_ptr<const Library> Library::Load() {
    HMODULE module = LoadLibraryW(kLoaderLibrary);
    if (!module) {
        win32::Complain("no page engine: WebView2Loader.dll cannot be loaded");
        return nullptr;
    }
    auto entry = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(module, kCreateEnvironmentEntry)));
    if (!entry) win32::Complain("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
    try {
        return std::shared_ptr<const Library>(new Library(module, entry));
    } catch (...) {
        FreeLibrary(module);
        throw;
    }
}

namespace {

constexpr HRESULT kProcNotFound = static_cast<HRESULT>(0x8007007Fu);  // the library lacks the entry

class Loader final : public engine::Loader {
public:
    HResult CreateEnvironmentWithOptions(const String& browserExecutableFolder, const String& userDataFolder,
                                         const engine::EnvironmentOptions& options,
                                         engine::EnvironmentCompleted completed) override {
        if (!tried_) {
            tried_ = true;
            library_ = Library::Load();
        }
        if (!library_) return kModuleNotFound;
        if (!library_->CreateEnvironment()) return kProcNotFound;
        if (!later_) later_ = std::make_shared<Later>();

        auto opts = MakeOptions(options);
        using EnvCompletion = Completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         ICoreWebView2Environment, std::shared_ptr<engine::Environment>>;
        auto handler = Make<EnvCompletion>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, library_, later_,
            [library = library_, later = later_](ICoreWebView2Environment* env,
                                                 std::shared_ptr<engine::Environment>& out) {
                out = MakeEnvironment(ComPtr<ICoreWebView2Environment>::Retain(env), library, later);
                return S_OK;
            },
            std::move(completed));
        handler->Calling(true);
        HRESULT hr = library_->CreateEnvironment()(
            browserExecutableFolder.empty() ? nullptr : win32::W(browserExecutableFolder),
            userDataFolder.empty() ? nullptr : win32::W(userDataFolder), opts.Get(), handler.Get());
        handler->Calling(false);
        if (FAILED(hr)) handler->Cancel();
        return hr;
    }

private:
    bool tried_ = false;
    LibraryRef library_;
    std::shared_ptr<Later> later_;
};

}  // namespace

std::shared_ptr<engine::Loader> CreateLoader() { return std::make_shared<Loader>(); }

}  // namespace vcl::webview2
