#pragma once
// The browser control: hosts one engine web view, made on the first Navigate.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Permissions.h"

namespace vcl {

// The engine seam's classes, by name only: the window that uses the view or
// a request's arguments includes the seam's Engine.h itself.
namespace native {
class PromptBar;
}  // namespace native

namespace engine {
class Environment;
class PermissionRequest;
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

// A page's request to open an address in another program of the desktop.
// Program: the desktop's name for it, empty when the desktop has none.
struct TProgramRequest {
    String Uri;
    String Scheme;
    String Site;
    String Program;
    // The page's own origin, under which "always open" is kept.
    String Origin;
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

    // The page's request to open another program that waits in the bar for
    // the person's answer, if one does; Ask's queue holds its question.
    const std::optional<TProgramRequest>& ProgramRequest() const { return programRequest_; }
    // As the person answers it; AlwaysOpen also opens this site's later
    // links of the same scheme without asking, for this run.
    void AnswerProgramRequest(TProgramAnswer answer);
    // Puts a question to the person in the bar above the page, after those
    // already waiting; one with the key of a waiting one joins it. Questions
    // still waiting when the page goes away are answered NotNow.
    void Ask(permissions::Question question);
    bool Asking() const { return questions_.Front() != nullptr; }
    // The decisions kept for the site now shown, and forgetting them.
    std::vector<std::pair<permissions::Kind, permissions::Decision>> SiteDecisions() const;
    void ResetSiteDecisions();
    // The bar says what is kept for the site now shown, offering to forget it.
    void ShowSiteDecisions();
    // The kept decisions, once the profile folder is known (at the first navigation).
    const permissions::DecisionStore& Decisions() const { return decisions_; }

    bool CanFocus() const override { return true; }
    void SetFocus(TFocusReason reason = TFocusReason::Programmatic) override;
    void ReadProperty(const layout::Property& p, const MethodBinder& binder) override;
    void CreatePeer(native::Toolkit& toolkit) override;
    void FormMoved() override;
    void FormMinimizedChanged(bool minimized) override;
    void FormFullScreenLost() override { ExitFullScreen(); }
    // F6 reaches the question's bar first, while there is one; then the window's own use of it.
    bool PreviewShortCut(const TShortCut& key) override;
    void ChangeScale(int numerator, int denominator) override;

protected:
    void BoundsChanged(int oldWidth, int oldHeight) override;

private:
    class HostEvents;
    class PageEvents;
    class BarEvents;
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
    void SayNoProgram(const TProgramRequest& request);
    void SetFullScreenElement(bool contains);
    // The page is gone: what it had is gone with it.
    void PageEnded();
    bool InCrashLoop();
    void PermissionRequested(std::shared_ptr<engine::PermissionRequest> request);
    permissions::Lookup KeptFor(const String& origin) const;
    void Decided(const String& origin, permissions::Kind kind, permissions::Answer answer);
    // The bar shows the first waiting question, or goes; the page takes the rest.
    void ShowQuestion();
    void PlaceBar();
    void BarAnswered(permissions::Answer answer);
    // The page the questions were about is gone.
    void PageWentAway();
    void ResetSite(const String& origin);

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
    // Set while the host holds the focus that the page, not made yet, is to have.
    std::optional<TFocusReason> hostFocused_;
    permissions::DecisionStore decisions_;
    permissions::QuestionQueue questions_;
    std::unique_ptr<native::PromptBar> bar_;
    std::unique_ptr<BarEvents> barEvents_;
    bool barShown_ = false;
    // Completions that arrive after the control is gone find this expired.
    std::shared_ptr<TCustomEdgeBrowser*> alive_;
};

class TEdgeBrowser : public TCustomEdgeBrowser {
public:
    using TCustomEdgeBrowser::TCustomEdgeBrowser;
};

}  // namespace vcl
