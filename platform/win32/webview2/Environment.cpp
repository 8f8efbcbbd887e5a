/*
 * Wraps a runtime environment as the seam's Environment, whose only job is to make views.
 * CreateWebView builds a completion handler that turns the created controller into a view through
 * MakeView and hands it to the caller's callback. The handler gets the library and the Later
 * queue, which it may need after the call returns. A parent that is not a window, or a refused
 * call, goes through the same handler, so the caller always hears back through `completed`.
 */
#include "Environment.h"

#include "Completion.h"
#include "View.h"

namespace vcl::webview2 {

namespace {

class Environment final : public engine::Environment {
public:
    Environment(ComPtr<ICoreWebView2Environment> env, LibraryRef library, std::shared_ptr<Later> later)
        : library_(std::move(library)), later_(std::move(later)), env_(std::move(env)) {}

    void CreateWebView(void* parent, bool visible, engine::WebViewCompleted completed) override {
        HWND host = static_cast<HWND>(parent);
        using ViewCompletion = Completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                          ICoreWebView2Controller, std::unique_ptr<engine::WebView>>;
        auto handler = Make<ViewCompletion>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, library_, later_,
            [host, visible, library = library_](ICoreWebView2Controller* created,
                                                 std::unique_ptr<engine::WebView>& out) {
                // The runtime's controller pointer is taken with Retain, and the view is written
                // into `out`.
                return MakeView(host, ComPtr<ICoreWebView2Controller>::Retain(created), library, visible, out);
            },
            std::move(completed));
        // The guard spans only the creation call, so the handler can tell a completion delivered
        // inside that call from a later one.
        const auto inCall = handler->InCall();
        // A parent handle that is not a live window is refused with E_INVALIDARG and never reaches
        // the runtime.
        HRESULT hr = IsWindow(host) ? env_->CreateCoreWebView2Controller(host, handler.Get()) : E_INVALIDARG;
        // A refused call is reported like any failed creation: later, from the loop.
        if (FAILED(hr)) handler->Invoke(hr, nullptr);
    }

private:
    // First in, last out: the library stays until the environment is released.
    LibraryRef library_;
    std::shared_ptr<Later> later_;
    // Declared after library_, so it is released before the library that owns its code.
    ComPtr<ICoreWebView2Environment> env_;
};

}  // namespace

std::shared_ptr<engine::Environment> MakeEnvironment(ComPtr<ICoreWebView2Environment> environment, LibraryRef library,
                                                     std::shared_ptr<Later> later) {
    return std::make_shared<Environment>(std::move(environment), std::move(library), std::move(later));
}

}  // namespace vcl::webview2
