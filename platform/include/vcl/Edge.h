#pragma once
// The browser control: hosts one engine web view, made on the first Navigate.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "vcl/Controls.h"

namespace vcl {

// The engine seam's classes, by name only: the window that uses the view or
// a request's arguments includes the seam's Engine.h itself.
namespace engine {
class Environment;
class NewWindowRequest;
class ExternalUriRequest;
class WebView;
enum class ProcessFailedKind;
}  // namespace engine

class LeavingPage;

class EEdgeError : public Exception {
public:
    EEdgeError(String message, HResult code) : Exception(std::move(message)), ErrorCode(code) {}
    const char16_t* ClassName() const override { return u"EEdgeError"; }
    const HResult ErrorCode;
};

// Lives only for one call of OnNewWindowRequested.
class TNewWindowRequestedEventArgs : public TObject {
public:
    explicit TNewWindowRequestedEventArgs(engine::NewWindowRequest& args) : ArgsInterface(&args) {}
    engine::NewWindowRequest* const ArgsInterface;
};

// A page's request to open an address in another program of the desktop,
// while the person decides. Program: the desktop's name for it, empty when
// the desktop has none for the scheme.
struct TProgramRequest {
    String Uri;
    String Scheme;
    String Site;
    String Program;
};

enum class TProgramAnswer { Cancel, Open, AlwaysOpen };

class TCustomEdgeBrowser : public TWinControl {
public:
    enum class TWebViewState { NotCreated, Creating, Created, Failed };

    TCustomEdgeBrowser(TForm& owner, String name);
    ~TCustomEdgeBrowser() override;

    // Without a web view: starts its creation the first time, keeps a
    // non-blank address as the one to open once it exists, returns false.
    bool Navigate(const String& uri);
    void GoBack();
    void GoForward();
    void Refresh();

    engine::WebView* DefaultInterface() const { return view_.get(); }
    HResult LastErrorCode() const { return lastError_; }
    TWebViewState WebViewState() const { return state_; }
    const String& PendingAddress() const { return pending_; }

    String UserDataFolder;
    String BrowserExecutableFolder;
    String TargetCompatibleBrowserVersion;
    String AdditionalBrowserArguments;
    String Language;
    bool AllowSingleSignOnUsingOSPrimaryAccount = false;

    TDocumentTitleChangedEvent OnDocumentTitleChanged;
    TSourceChangedEvent OnSourceChanged;
    TNewWindowRequestedEvent OnNewWindowRequested;

    // Whether an element of the page covers the view as the page's full
    // screen. It ends with the page: at a new document or when the page's
    // process ends, whatever the engine says.
    bool ContainsFullScreenElement() const { return fullScreenElement_; }
    // The page leaves its full screen now; the page is told, and the
    // notice comes at once.
    void ExitFullScreen();
    TNotifyEvent OnContainsFullScreenElementChanged;

    // A request to open another program that waits for the person's answer;
    // one at a time. OnProgramRequest says one came; OnProgramRequestGone
    // that it went unanswered (its page went away) or was answered.
    const std::optional<TProgramRequest>& ProgramRequest() const { return programRequest_; }
    void AnswerProgramRequest(TProgramAnswer answer);
    TNotifyEvent OnProgramRequest;
    TNotifyEvent OnProgramRequestGone;
    // A hand-over that failed: no program took the address.
    std::function<void(TCustomEdgeBrowser* Sender, const TProgramRequest& Request)> OnProgramFailed;

    bool CanFocus() const override { return true; }
    void SetFocus(TFocusReason reason = TFocusReason::Programmatic) override;
    void ReadProperty(const layout::Property& p, const MethodBinder& binder) override;
    void CreatePeer(native::Toolkit& toolkit) override;
    void FormMoved() override;
    void FormMinimizedChanged(bool minimized) override;
    void FormFullScreenLost() override { ExitFullScreen(); }

private:
    class HostEvents;
    class PageEvents;
    void FocusEntered(TFocusReason reason);
    void FocusLeft() { hostFocused_.reset(); }
    void StartCreation();
    void CreationStep(const std::function<void()>& step);
    void EnvironmentCompleted(HResult hr, std::shared_ptr<engine::Environment> env);
    // visible: what the view was made as, which the window may have changed since.
    void WebViewCompleted(HResult hr, std::unique_ptr<engine::WebView> view, bool visible);
    HResult Record(HResult hr) { return lastError_ = hr; }
    // Sends a navigation the person asked for to the view.
    HResult PersonCommand(HResult (engine::WebView::*command)());
    std::chrono::steady_clock::time_point Now() const;

    // The view's notices, through PageEvents.
    void SourceChanged(bool isNewDocument);
    void DocumentTitleChanged();
    void PersonNavigated();
    HResult NewWindowRequested(engine::NewWindowRequest& request);
    void ProcessFailed(engine::ProcessFailedKind kind);
    bool MoveFocusRequested(TFocusReason reason);
    bool AcceleratorKeyPressed(const TShortCut& key);
    void EngineError(std::exception_ptr error);
    void ContainsFullScreenElementChanged();
    HResult LaunchingExternalUriScheme(engine::ExternalUriRequest& request);
    // A request to open another program, from a navigation or a request for a window.
    void ProgramRequested(const String& uri, const String& initiatingOrigin, bool userInitiated);
    void HandOver(const TProgramRequest& request);
    void SetFullScreenElement(bool contains);
    // The page is gone: what it had is gone with it.
    void PageEnded();
    bool InCrashLoop();

    TWebViewState state_ = TWebViewState::NotCreated;
    String pending_;
    // What the view showed or was last sent to, to open again if the engine is lost.
    String lastAddress_;
    HResult lastError_ = kOk;
    std::shared_ptr<engine::Environment> environment_;
    std::unique_ptr<engine::WebView> view_;
    // What the view's notices go to; it lives as long as the control.
    std::unique_ptr<PageEvents> pageEvents_;
    std::optional<std::chrono::steady_clock::time_point> lastCrash_;
    std::unique_ptr<LeavingPage> leaving_;
    // Set while the page's request for a window is being answered: a
    // navigation then is the page's own.
    bool inPageRequest_ = false;
    bool fullScreenElement_ = false;
    std::optional<TProgramRequest> programRequest_;
    // When a hand-over was last offered, for one per click.
    std::optional<std::chrono::steady_clock::time_point> lastOffer_;
    // Site and scheme pairs the person always allows, "site scheme".
    std::vector<String> alwaysOpen_;
    // Set while the host holds the focus that the page, not made yet, is to have.
    std::optional<TFocusReason> hostFocused_;
    // Completions that arrive after the control is gone find this expired.
    std::shared_ptr<TCustomEdgeBrowser*> alive_;
};

class TEdgeBrowser : public TCustomEdgeBrowser {
public:
    using TCustomEdgeBrowser::TCustomEdgeBrowser;
};

}  // namespace vcl
