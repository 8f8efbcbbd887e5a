// How the program finds and starts the engine: the library to start it
// through, asked for an environment with our options and completion.
#include "Loader.h"

#include <optional>
#include <string>
#include <utility>

#include "Completion.h"
#include "Diagnostics.h"
#include "Environment.h"
#include "Options.h"
#include "ResultCodes.h"
#include "WindowsRuntimeSystem.h"
#include "vcl/Text.h"

namespace vcl::webview2 {

namespace {

void Say(const String& what) { win32::Complain(ToUtf8(u"page engine: " + what)); }

// What the program starts the engine through, and what administrators set
// for it that the program is to hand on itself.
struct Engine {
    LibraryRef library;
    std::optional<String> userDataFolder;
    String additionalArguments;
};

// The loader library beside the program, as the only place it may come from
// (it then reads what administrators set by itself); else each runtime the
// loader library would have found, in its order, with the settings it would
// have applied. Every setting taken is said with where it came from, and
// every place refused before the runtime used with why, so that an empty page
// area or an unexpected runtime can be explained.
Engine FindEngine(const RuntimeSystem& system, const String& browserExecutableFolder) {
    String refusal;
    const String loader = system.ExecutableFolder() + u"\\" + kLoaderLibrary;
    if (!system.FileExists(loader)) {
        Say(u"no loader library at " + loader);
    } else if (auto library = Library::LoadLoader(loader, refusal)) {
        Say(u"using the loader library " + loader);
        return {library, std::nullopt, {}};
    } else {
        Say(u"the loader library " + loader + u" " + refusal);
    }

    const RuntimeSearch search = FindRuntimes(system, browserExecutableFolder);
    for (const String& line : search.taken) Say(line);
    size_t said = 0;
    auto sayRefusals = [&](size_t upTo) {
        for (; said < upTo; ++said) Say(search.refused[said]);
    };
    for (const RuntimeCandidate& runtime : search.candidates) {
        sayRefusals(runtime.refusedBefore);
        if (auto library = Library::LoadRuntime(runtime, refusal)) {
            Say(u"using the runtime " + runtime.dll + u" (" + runtime.origin + u"), runtime type " +
                text::Num(static_cast<int>(runtime.type)));
            return {library, search.userDataFolder, search.additionalArguments};
        }
        Say(runtime.origin + u": " + runtime.dll + u" " + refusal);
    }
    sayRefusals(search.refused.size());
    win32::Complain("no page engine: no loader library beside the program and no usable WebView2 runtime");
    return {};
}

// One environment creation, kept for the one more attempt that a failed
// completion gets when the runtime is called directly.
struct Creation {
    LibraryRef library;
    std::shared_ptr<Later> later;
    String browserExecutableFolder;
    String userDataFolder;
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    engine::EnvironmentCompleted completed;
    bool mayRetry;
};

HRESULT Start(const std::shared_ptr<Creation>& creation);

void Deliver(Creation& creation, HResult hr, std::shared_ptr<engine::Environment> env) {
    if (auto completed = std::exchange(creation.completed, nullptr)) completed(hr, std::move(env));
}

// Not after the folder is found in use with other options, nor after the
// parent window went away: another attempt would fail the same way.
bool WorthRetrying(HRESULT hr) { return hr != win32::kInvalidState && hr != E_ABORT; }

void Finished(const std::shared_ptr<Creation>& creation, HResult hr, std::shared_ptr<engine::Environment> env) {
    if (FAILED(hr) && creation->mayRetry && WorthRetrying(hr)) {
        creation->mayRetry = false;
        win32::Complain("page engine: the runtime failed to start (HRESULT " + win32::Hex(hr) + "); trying once more");
        // From the loop, not from inside the runtime's completion.
        if (creation->later->Post([creation, hr] {
                const HRESULT again = Start(creation);
                if (FAILED(again)) Deliver(*creation, again, nullptr);
            }))
            return;
    }
    Deliver(*creation, hr, std::move(env));
}

HRESULT Start(const std::shared_ptr<Creation>& creation) {
    using EnvCompletion = Completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     ICoreWebView2Environment, std::shared_ptr<engine::Environment>>;
    auto handler = Make<EnvCompletion>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, creation->library, creation->later,
        [library = creation->library, later = creation->later](ICoreWebView2Environment* env,
                                                                 std::shared_ptr<engine::Environment>& out) {
            out = MakeEnvironment(ComPtr<ICoreWebView2Environment>::Retain(env), library, later);
            return S_OK;
        },
        [creation](HResult hr, std::shared_ptr<engine::Environment> env) { Finished(creation, hr, std::move(env)); });
    HRESULT hr;
    {
        const auto inCall = handler->InCall();
        hr = creation->library->CreateEnvironment(creation->browserExecutableFolder, creation->userDataFolder,
                                                  creation->options.Get(), handler.Get());
    }
    if (FAILED(hr)) handler->Cancel();
    return hr;
}

class Loader final : public engine::Loader {
public:
    HResult CreateEnvironmentWithOptions(const String& browserExecutableFolder, const String& userDataFolder,
                                         const engine::EnvironmentOptions& options,
                                         engine::EnvironmentCompleted completed) override {
        if (!tried_) {
            tried_ = true;
            engine_ = FindEngine(WindowsRuntimeSystem(), browserExecutableFolder);
        }
        if (!engine_.library) return kModuleNotFound;
        if (!later_) later_ = std::make_shared<Later>();
        String folder = userDataFolder;
        if (engine_.userDataFolder) {
            // The runtime would make it inheriting from wherever it was put.
            folder = *engine_.userDataFolder;
            if (const unsigned long error = MakeOwnerOnlyFolder(folder))
                Say(u"the user-data folder " + folder + u" cannot be made (error " +
                    text::Num(error) + u"); the runtime gets it as it is");
        }
        engine::EnvironmentOptions withSettings = options;
        withSettings.AdditionalBrowserArguments =
            AppendArguments(options.AdditionalBrowserArguments, engine_.additionalArguments);
        auto creation = std::make_shared<Creation>(Creation{engine_.library, later_, browserExecutableFolder, folder,
                                                            MakeOptions(withSettings), std::move(completed),
                                                            engine_.library->IsRuntime()});
        return Start(creation);
    }

private:
    bool tried_ = false;
    Engine engine_;
    std::shared_ptr<Later> later_;
};

}  // namespace

std::shared_ptr<engine::Loader> CreateLoader() { return std::make_shared<Loader>(); }

}  // namespace vcl::webview2
