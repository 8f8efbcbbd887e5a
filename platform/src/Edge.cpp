/*
 * Hosts a web engine view inside a form control and routes engine notices (PageEvents), host focus
 * (HostEvents) and prompt-bar buttons (BarEvents) back into the control. The engine environment
 * and view are created asynchronously through CreationStep. An address asked for before the view
 * exists waits in pending_ and is opened once the view is made. A browser crash drops the view and
 * its environment and rebuilds them, unless crashes come in a loop. Permission requests and
 * requests to open other programs become questions, shown one at a time in a bar above the page.
 * Lasting answers are kept per origin in a decision file.
 */
#include "vcl/Edge.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "Engine.h"
#include "LeavingPage.h"
#include "Native.h"
#include "OtherPrograms.h"
#include "vcl/Forms.h"
#include "vcl/Scope.h"
#include "vcl/Text.h"

namespace vcl {

// Passes each engine notice to the control's handler of the same meaning. Permission requests and
// the site-decision request are run through Dispatch. Queries about permission state and kept
// decisions are answered at once from the control's decision store.
class TCustomEdgeBrowser::PageEvents : public engine::WebViewEvents {
public:
    explicit PageEvents(TCustomEdgeBrowser& control) : control_(control) {}
    void SourceChanged(bool isNewDocument) override { control_.SourceChanged(isNewDocument); }
    void DocumentTitleChanged() override { control_.DocumentTitleChanged(); }
    void PersonNavigated() override { control_.PersonNavigated(); }
    HResult NewWindowRequested(engine::NewWindowRequest& request) override {
        return control_.NewWindowRequested(request);
    }
    void ProcessFailed(engine::ProcessFailedKind kind) override { control_.ProcessFailed(kind); }
    bool MoveFocusRequested(TFocusReason reason) override { return control_.MoveFocusRequested(reason); }
    bool AcceleratorKeyPressed(const TShortCut& key) override { return control_.AcceleratorKeyPressed(key); }
    void PermissionRequested(std::shared_ptr<engine::PermissionRequest> request) override {
        control_.Dispatch([&] { control_.PermissionRequested(std::move(request)); });
    }
    permissions::State PermissionState(const String& origin, permissions::Kind kind) override {
        return permissions::Query(kind, control_.KeptFor(origin));
    }
    std::vector<std::pair<String, permissions::Decision>> KeptDecisions(permissions::Kind kind) override {
        return control_.decisions_.ForKind(kind);
    }
    void SitePermissionsRequested() override {
        control_.Dispatch([&] { control_.ShowSiteDecisions(); });
    }
    void EngineError(std::exception_ptr error) override { control_.EngineError(error); }
    void ContainsFullScreenElementChanged() override { control_.ContainsFullScreenElementChanged(); }
    HResult LaunchingExternalUriScheme(engine::ExternalUriRequest& request) override {
        return control_.LaunchingExternalUriScheme(request);
    }

private:
    TCustomEdgeBrowser& control_;
};

// alive_ holds a pointer to this control. Engine, view and program-question callbacks keep only a
// weak_ptr to it, so once the destructor resets it they find nothing to lock and do nothing.
TCustomEdgeBrowser::TCustomEdgeBrowser(TForm& owner, String name)
    : TWinControl(owner, std::move(name)),
      pageEvents_(std::make_unique<PageEvents>(*this)),
      leaving_(std::make_unique<LeavingPage>()),
      alive_(std::make_shared<TCustomEdgeBrowser*>(this)) {}

// Turns each prompt-bar button into a permissions answer and hands it to BarAnswered through
// Dispatch.
class TCustomEdgeBrowser::BarEvents : public native::PromptEvents {
public:
    explicit BarEvents(TCustomEdgeBrowser& control) : control_(control) {}
    void Accepted() override { Answer(permissions::Answer::Allow); }
    void AcceptedAlways() override { Answer(permissions::Answer::AllowAlways); }
    void Refused() override { Answer(permissions::Answer::Block); }
    void Dismissed() override { Answer(permissions::Answer::NotNow); }

private:
    void Answer(permissions::Answer answer) {
        control_.Dispatch([&] { control_.BarAnswered(answer); });
    }
    TCustomEdgeBrowser& control_;
};

TCustomEdgeBrowser::~TCustomEdgeBrowser() {
    // The window closing takes the page with it: what it asked is denied,
    // while the view can still be told.
    try {
        questions_.Clear();
    } catch (...) {
    }
    bar_.reset();
    alive_.reset();
    // The view is unsubscribed before it is released, so it holds no pointer to pageEvents_ while
    // the control is torn down.
    if (view_) view_->Subscribe(nullptr);
    view_.reset();
    environment_.reset();
}

// Times given to leaving_, used for the program offers and used by the crash check come from the
// environment's clock.
std::chrono::steady_clock::time_point TCustomEdgeBrowser::Now() const { return Owner().Application().Env().clock(); }

// With a view, the address is remembered and opened. A navigation made while OnNewWindowRequested
// runs counts as the page's; any other counts as the person's. Without a view, a non-blank address
// becomes pending_ (the last one wins), and creation starts only from NotCreated, so the result
// stays false until the view exists.
bool TCustomEdgeBrowser::Navigate(const String& uri) {
    if (view_) {
        lastAddress_ = uri;
        if (!Succeeded(Record(view_->Navigate(uri)))) return false;
        if (inPageRequest_) leaving_->PageNavigated(uri, Now());
        else leaving_->PersonNavigated(Now());
        return true;
    }
    if (!text::IsBlank(uri)) pending_ = uri;
    if (state_ == TWebViewState::NotCreated) StartCreation();
    return false;
}

// Runs a navigation command on the view and, on success, tells leaving_ the person navigated.
// view_ must be set; every caller checks it first.
HResult TCustomEdgeBrowser::PersonCommand(HResult (engine::WebView::*command)()) {
    HResult hr = Record((view_.get()->*command)());
    if (Succeeded(hr)) leaving_->PersonNavigated(Now());
    return hr;
}

void TCustomEdgeBrowser::GoBack() {
    if (view_) PersonCommand(&engine::WebView::GoBack);
}

void TCustomEdgeBrowser::GoForward() {
    if (view_) PersonCommand(&engine::WebView::GoForward);
}

void TCustomEdgeBrowser::Refresh() {
    if (view_) PersonCommand(&engine::WebView::Reload);
    // The engine was lost in a crash loop: the person asking again brings it back.
    else if (state_ == TWebViewState::NotCreated && !pending_.empty()) StartCreation();
}

// Builds the engine environment from the published properties; the environment's userDataFolder
// hook may replace the folder. Without an engine the creation fails at once, with kModuleNotFound
// recorded.
void TCustomEdgeBrowser::StartCreation() {
    state_ = TWebViewState::Creating;
    const Services& env = Owner().Application().Env();
    if (!env.engine) {
        Record(kModuleNotFound);
        state_ = TWebViewState::Failed;
        return;
    }
    const String folder = env.userDataFolder ? env.userDataFolder(UserDataFolder) : UserDataFolder;
    engine::EnvironmentOptions options;
    options.TargetCompatibleBrowserVersion = TargetCompatibleBrowserVersion;
    options.AllowSingleSignOnUsingOSPrimaryAccount = AllowSingleSignOnUsingOSPrimaryAccount;
    options.AdditionalBrowserArguments = AdditionalBrowserArguments;
    options.Language = Language;
    // The decision file is placed in the data folder only once; a store that already has a file
    // keeps it.
    if (!folder.empty() && decisions_.File().empty())
        decisions_ = permissions::DecisionStore(std::filesystem::path(folder) / "site-decisions.txt");
    // The completion keeps only a weak pointer, so one that arrives after the control is gone is
    // dropped.
    std::weak_ptr<TCustomEdgeBrowser*> alive = alive_;
    // hr stays kFail if the step never assigns it, which marks the creation Failed below.
    HResult hr = kFail;
    CreationStep([&] {
        hr = env.engine->CreateEnvironmentWithOptions(
        BrowserExecutableFolder, folder, options,
        [alive](HResult result, std::shared_ptr<engine::Environment> environment) {
            if (auto self = alive.lock())
                (*self)->CreationStep([&] { (*self)->EnvironmentCompleted(result, std::move(environment)); });
        });
    });
    if (!Succeeded(Record(hr))) state_ = TWebViewState::Failed;
}

// The engine calls the completions from its own frames, so nothing may leave
// them: an error in a creation step goes to the application's handling, and
// the creation has then failed.
void TCustomEdgeBrowser::CreationStep(const std::function<void()>& step) {
    Dispatch([&] {
        try {
            step();
        } catch (...) {
            // Only a creation still in progress is marked Failed; the error itself goes on to
            // Dispatch.
            if (state_ == TWebViewState::Creating) state_ = TWebViewState::Failed;
            throw;
        }
    });
}

void TCustomEdgeBrowser::EnvironmentCompleted(HResult hr, std::shared_ptr<engine::Environment> env) {
    // A completion that finds the creation no longer in progress is ignored.
    if (state_ != TWebViewState::Creating) return;
    if (!Succeeded(Record(hr)) || !env) {
        state_ = TWebViewState::Failed;
        return;
    }
    environment_ = std::move(env);
    std::weak_ptr<TCustomEdgeBrowser*> alive = alive_;
    // A view made while the window is minimised starts hidden.
    const bool visible = !Owner().Minimized();
    // visible is passed on so that WebViewCompleted can tell whether the window was minimised or
    // restored in the meantime.
    environment_->CreateWebView(Handle(), visible,
                                [alive, visible](HResult result, std::unique_ptr<engine::WebView> view) {
        if (auto self = alive.lock())
            (*self)->CreationStep([&] { (*self)->WebViewCompleted(result, std::move(view), visible); });
    });
}

void TCustomEdgeBrowser::WebViewCompleted(HResult hr, std::unique_ptr<engine::WebView> view, bool visible) {
    if (state_ != TWebViewState::Creating) return;
    if (!Succeeded(Record(hr)) || !view) {
        state_ = TWebViewState::Failed;
        // Thrown inside CreationStep, with the state already Failed.
        throw EEdgeError(u"Failed to create Edge browser control", hr);
    }
    view_ = std::move(view);
    state_ = TWebViewState::Created;
    // The window changed while the view was being made. For example, made visible (not minimised)
    // and now minimised: visible == Minimized() is true, so the view is hidden, since the form's
    // notice came before the view existed.
    if (visible == Owner().Minimized()) view_->SetVisible(!visible);
    view_->Subscribe(pageEvents_.get());
    // Focus the host received while there was no view is passed on once and then forgotten.
    if (hostFocused_) view_->MoveFocus(*std::exchange(hostFocused_, std::nullopt));
    if (!pending_.empty()) {
        // Moved out and then cleared, since a moved-from string need not be empty.
        String address = std::move(pending_);
        pending_.clear();
        lastAddress_ = address;
        if (Succeeded(Record(view_->Navigate(address)))) leaving_->PersonNavigated(Now());
    }
}

void TCustomEdgeBrowser::SourceChanged(bool isNewDocument) {
    String source;
    const bool known = view_ && Succeeded(view_->GetSource(source));
    // A new document ends what the old page had. leaving_ learns the new address (empty if
    // unreadable), the full-screen flag and any program request are dropped, and the queued
    // questions are cleared.
    if (isNewDocument) {
        leaving_->DocumentArrived(known ? source : String());
        PageEnded();
        PageWentAway();
    }
    // lastAddress_ follows only a source the view could report.
    if (known) lastAddress_ = std::move(source);
    if (OnSourceChanged) Dispatch([&] { OnSourceChanged(this, isNewDocument); });
}

void TCustomEdgeBrowser::PersonNavigated() { leaving_->PersonNavigated(Now()); }

void TCustomEdgeBrowser::DocumentTitleChanged() {
    // With no handler there is nothing to report. A failed read gives an empty title.
    if (!OnDocumentTitleChanged || !view_) return;
    String title;
    if (!Succeeded(view_->GetDocumentTitle(title))) title.clear();
    Dispatch([&] { OnDocumentTitleChanged(this, title); });
}

// A window request is judged in order: an address for another program, then a refusal from
// leaving_, then the application's handler.
HResult TCustomEdgeBrowser::NewWindowRequested(engine::NewWindowRequest& request) {
    const auto now = Now();
    String uri;
    if (!Succeeded(request.GetUri(uri))) uri.clear();
    const String scheme = programs::SchemeOf(uri);
    // An address for another program opens no window: it takes the same
    // road as a link to it. The engine knows no frame of a window request,
    // so it counts as the page's.
    if (!scheme.empty() && scheme != u"http" && scheme != u"https" && programs::MayHandOn(scheme)) {
        bool user = false;
        if (!Succeeded(request.GetIsUserInitiated(user))) user = false;
        // Marked handled before the program request is made, so the engine opens no window for it.
        HResult hr = request.PutHandled(true);
        ProgramRequested(uri, String(), user);
        return hr;
    }
    if (leaving_->Leaving(now)) {
        bool user = false;
        if (!Succeeded(request.GetIsUserInitiated(user))) user = false;
        // Handled, so that the engine opens no window of its own either.
        if (leaving_->Refuses(now, user)) return request.PutHandled(true);
    }
    if (OnNewWindowRequested) {
        TNewWindowRequestedEventArgs args(request);
        // inPageRequest_ is set while the handler runs, so a Navigate it calls is recorded as the
        // page's.
        ScopedFlag inPageRequest(inPageRequest_);
        Dispatch([&] { OnNewWindowRequested(this, args); });
    }
    return kOk;
}

// A crash is handled by itself once. A second one soon after means the page
// (or the engine) keeps failing; then only the person's next request acts.
bool TCustomEdgeBrowser::InCrashLoop() {
    constexpr auto kCrashLoopWindow = std::chrono::seconds(10);
    const auto now = Owner().Application().Env().clock();
    // Trace: crashes at 0 s, 4 s and 20 s give false, true, false, since each call measures from
    // the crash before it.
    const bool crashLoop = lastCrash_ && now - *lastCrash_ < kCrashLoopWindow;
    lastCrash_ = now;
    return crashLoop;
}

void TCustomEdgeBrowser::ProcessFailed(engine::ProcessFailedKind kind) {
    using Kind = engine::ProcessFailedKind;
    switch (kind) {
    case Kind::RenderProcessExited:
        // Gone with its process is any page that could ask for a window.
        leaving_->PageGone();
        PageEnded();
        PageWentAway();
        // A renderer crash reloads the page, unless it is the second within ten seconds.
        if (!InCrashLoop() && view_) PersonCommand(&engine::WebView::Reload);
        return;
    case Kind::BrowserProcessExited: {
        // The view died with the engine: drop it and its environment, and make
        // both again in the same host, opening what was shown last.
        if (state_ != TWebViewState::Created) return;
        // Called whether or not creation restarts, so this crash's time is kept for the next
        // check.
        const bool crashLoop = InCrashLoop();
        PageWentAway();
        view_->Subscribe(nullptr);
        view_.reset();
        environment_.reset();
        leaving_->PageGone();
        PageEnded();
        state_ = TWebViewState::NotCreated;
        // An address still waiting wins over the one last shown.
        if (pending_.empty()) pending_ = lastAddress_;
        // In a crash loop the control stays NotCreated with pending_ set, and Refresh brings it
        // back.
        if (!crashLoop) StartCreation();
        return;
    }
    case Kind::RenderProcessUnresponsive:
    case Kind::Other:
        return;
    }
}

// Clears what belongs to the page alone: its full-screen element and an unanswered program
// request, whose later answer then does nothing.
void TCustomEdgeBrowser::PageEnded() {
    SetFullScreenElement(false);
    programRequest_.reset();
}

void TCustomEdgeBrowser::SetFullScreenElement(bool contains) {
    // Only a real change is stored and reported to OnContainsFullScreenElementChanged.
    if (contains == fullScreenElement_) return;
    fullScreenElement_ = contains;
    if (OnContainsFullScreenElementChanged) Dispatch([&] { OnContainsFullScreenElementChanged(this); });
}

void TCustomEdgeBrowser::ContainsFullScreenElementChanged() {
    bool contains = false;
    // Without a view, or with an unreadable value, the page counts as having no full-screen
    // element.
    if (!view_ || !Succeeded(view_->GetContainsFullScreenElement(contains))) contains = false;
    SetFullScreenElement(contains);
}

void TCustomEdgeBrowser::ExitFullScreen() {
    // Not full screen means nothing to leave. The flag is cleared even without a view.
    if (!fullScreenElement_) return;
    if (view_) view_->ExitFullScreen();
    SetFullScreenElement(false);
}

// The engine opens nothing itself, whatever the answer: the page stays, and
// the program is started from here once the person has said so.
HResult TCustomEdgeBrowser::LaunchingExternalUriScheme(engine::ExternalUriRequest& request) {
    // Cancelled first, so the cancel stands even if reading the request fails. An unreadable
    // address ends it there, with no question.
    const HResult hr = request.PutCancel(true);
    String uri, origin;
    bool user = false;
    if (!Succeeded(request.GetUri(uri))) return hr;
    if (!Succeeded(request.GetInitiatingOrigin(origin))) origin.clear();
    if (!Succeeded(request.GetIsUserInitiated(user))) user = false;
    ProgramRequested(uri, origin, user);
    return hr;
}

// Ends one of four ways: refused by programs::Decide, opened at once, a question in the bar, or a
// note that no program is found. Site and origin come from the page shown, not from
// initiatingOrigin.
void TCustomEdgeBrowser::ProgramRequested(const String& uri, const String& initiatingOrigin, bool userInitiated) {
    const auto now = Now();
    TProgramRequest request{uri, programs::SchemeOf(uri), programs::SiteOf(lastAddress_), {},
                            permissions::OriginOf(lastAddress_)};
    programs::LaunchRequest rule;
    rule.uri = uri;
    rule.initiatingOrigin = initiatingOrigin;
    rule.pageAddress = lastAddress_;
    rule.userInitiated = userInitiated;
    // clickUsed is true while a program question is still open, or within programs::kOneClick of
    // the last offer.
    rule.clickUsed = programRequest_ || (lastOffer_ && now - *lastOffer_ < programs::kOneClick);
    rule.siteAllowed = !request.Origin.empty() && decisions_.AlwaysOpens(request.Origin, request.Scheme);
    const programs::Launch launch = programs::Decide(rule);
    if (launch == programs::Launch::Refuse) return;
    // A refused request leaves lastOffer_ alone, so only an offer actually made starts the
    // kOneClick span.
    lastOffer_ = now;
    request.Program = Owner().Application().Toolkit().DefaultProgramFor(request.Scheme);
    // Without a default program the person is told so, instead of being asked.
    if (request.Program.empty()) {
        SayNoProgram(request);
        return;
    }
    if (launch == programs::Launch::Open) {
        HandOver(request);
        return;
    }
    const String language = Owner().Application().UiLanguage();
    const programs::ButtonNames names = programs::Buttons(language);
    permissions::Question q;
    q.key = u"program " + request.Uri;
    q.text = programs::QuestionText(request.Site, request.Scheme, request.Program, language);
    q.accept = names.open;
    q.refuse = names.cancel;
    q.dismiss = names.close;
    // Offered only where it can be kept: a page with an origin of its own.
    if (!request.Origin.empty()) q.always = names.always;
    // Only the latest program request is kept; an earlier one still open is replaced.
    programRequest_ = std::move(request);
    std::weak_ptr<TCustomEdgeBrowser*> alive = alive_;
    // Only the two allow buttons open the program. Block and NotNow (refused, dismissed, or no
    // bar) cancel the request.
    q.answered = [alive](permissions::Answer answer) {
        auto self = alive.lock();
        if (!self) return;
        switch (answer) {
        case permissions::Answer::Allow: return (*self)->AnswerProgramRequest(TProgramAnswer::Open);
        case permissions::Answer::AllowAlways: return (*self)->AnswerProgramRequest(TProgramAnswer::AlwaysOpen);
        default: return (*self)->AnswerProgramRequest(TProgramAnswer::Cancel);
        }
    };
    Ask(std::move(q));
}

void TCustomEdgeBrowser::AnswerProgramRequest(TProgramAnswer answer) {
    // Nothing to do when the request was already answered, or dropped by PageEnded.
    if (!programRequest_) return;
    // Taken out and cleared before anything else runs.
    TProgramRequest request = std::move(*programRequest_);
    programRequest_.reset();
    // Kept for this run even when the file cannot be written (said on stderr).
    if (answer == TProgramAnswer::AlwaysOpen) decisions_.SetAlwaysOpens(request.Origin, request.Scheme);
    if (answer != TProgramAnswer::Cancel) HandOver(request);
}

void TCustomEdgeBrowser::HandOver(const TProgramRequest& request) {
    // A failed launch is reported in the same way as a missing program.
    if (!Succeeded(Owner().Application().Toolkit().OpenWithDefaultProgram(request.Uri))) SayNoProgram(request);
}

// In the bar, where the engine would have shown its error page instead of the page.
void TCustomEdgeBrowser::SayNoProgram(const TProgramRequest& request) {
    const String language = Owner().Application().UiLanguage();
    permissions::Question q;
    // Keyed by scheme, not by address. Both buttons only close it, and its answer is ignored.
    q.key = u"no program " + request.Scheme;
    q.text = programs::NoProgramText(request.Scheme, request.Program, language);
    q.accept = q.refuse = programs::Buttons(language).close;
    q.answered = [](permissions::Answer) {};
    Ask(std::move(q));
}

// Given the focus its host already has (there is no page yet to take it),
// the toolkit says nothing: the page is told here instead.
void TCustomEdgeBrowser::SetFocus(TFocusReason reason) {
    if (Peer() && Peer()->HasFocus()) FocusEntered(reason);
    else TWinControl::SetFocus(reason);
}

void TCustomEdgeBrowser::FocusEntered(TFocusReason reason) {
    // Until the view exists, the reason is kept for WebViewCompleted.
    if (view_) view_->MoveFocus(reason);
    else hostFocused_ = reason;
}

bool TCustomEdgeBrowser::MoveFocusRequested(TFocusReason reason) {
    // A programmatic move is not acted on and reports false.
    if (reason == TFocusReason::Programmatic) return false;
    // The bar is just above the page: going back from the page's first element reaches it.
    if (reason == TFocusReason::Previous && barShown_) {
        bar_->SetFocus(reason);
        return true;
    }
    bool moved = false;
    // The form picks the next or previous control in tab order; the result says whether any
    // control took the focus.
    Dispatch([&] { moved = Owner().SelectNext(this, reason == TFocusReason::Next); });
    return moved;
}

// Accelerators pressed in the page are offered to the form, which tries each control and then
// OnShortCut.
bool TCustomEdgeBrowser::AcceleratorKeyPressed(const TShortCut& key) { return Owner().IsShortCut(key); }

void TCustomEdgeBrowser::EngineError(std::exception_ptr error) { Owner().Application().HandleException(error); }

// The engine settings are stored for StartCreation, and the three events are bound through binder.
// Any other name goes to TWinControl.
void TCustomEdgeBrowser::ReadProperty(const layout::Property& p, const MethodBinder& binder) {
    const String& n = p.name;
    if (n == u"UserDataFolder") UserDataFolder = layout::AsString(p);
    else if (n == u"BrowserExecutableFolder") BrowserExecutableFolder = layout::AsString(p);
    else if (n == u"TargetCompatibleBrowserVersion") TargetCompatibleBrowserVersion = layout::AsString(p);
    else if (n == u"AdditionalBrowserArguments") AdditionalBrowserArguments = layout::AsString(p);
    else if (n == u"Language") Language = layout::AsString(p);
    else if (n == u"AllowSingleSignOnUsingOSPrimaryAccount")
        AllowSingleSignOnUsingOSPrimaryAccount = layout::AsBool(p);
    else if (n == u"OnDocumentTitleChanged")
        OnDocumentTitleChanged = binder.Bind<TDocumentTitleChangedEvent>(p);
    else if (n == u"OnSourceChanged") OnSourceChanged = binder.Bind<TSourceChangedEvent>(p);
    else if (n == u"OnNewWindowRequested") OnNewWindowRequested = binder.Bind<TNewWindowRequestedEvent>(p);
    else TWinControl::ReadProperty(p, binder);
}

void TCustomEdgeBrowser::FormMoved() {
    if (view_) view_->ParentWindowMoved();
}

// The form tells each change once; a view made meanwhile learns it at its creation.
void TCustomEdgeBrowser::FormMinimizedChanged(bool minimized) {
    if (view_) view_->SetVisible(!minimized);
}

// Passes the host window's focus entering and leaving on to the control.
class TCustomEdgeBrowser::HostEvents : public native::HostEvents {
public:
    explicit HostEvents(TCustomEdgeBrowser& control) : control_(control) {}
    void FocusEntered(TFocusReason reason) override { control_.FocusEntered(reason); }
    void FocusLeft() override { control_.FocusLeft(); }

private:
    TCustomEdgeBrowser& control_;
};

permissions::Lookup TCustomEdgeBrowser::KeptFor(const String& origin) const {
    // The lookup captures this and a copy of origin, and reads decisions_ when it is called, so it
    // sees decisions made after it was built.
    return [this, origin](permissions::Kind kind) { return decisions_.Get(origin, kind); };
}

void TCustomEdgeBrowser::PermissionRequested(std::shared_ptr<engine::PermissionRequest> request) {
    using permissions::Action;
    using permissions::Answer;
    if (!request) return;
    const String origin = request->Origin();
    const permissions::Kind kind = request->Kind();
    // A document with no site of its own (a local file, data:) has nothing to keep a decision under.
    if (origin.empty()) return request->Answer(Answer::NotNow);
    switch (permissions::Decide(kind, KeptFor(origin))) {
    case Action::Allow: return request->Answer(Answer::Allow);
    case Action::Deny:
        // Not asked, so nothing the person decided: the answer may change with the camera's.
        return request->Answer(permissions::Askable(kind) ? Answer::Block : Answer::NotNow);
    case Action::Ask: break;
    }
    // A frame's origin may differ from its page's. Without a page origin, the frame's own origin
    // is shown as both.
    String page = request->PageOrigin();
    if (page.empty()) page = origin;
    const String language = Owner().Application().UiLanguage();
    const auto names = permissions::Buttons(language);
    permissions::Question q;
    // The key joins frame origin, page origin and kind name, so a repeat of the same request
    // carries the same key.
    q.key = u"permission " + origin + u" " + page + u" " + FromUtf8(permissions::KindName(kind));
    q.text = permissions::QuestionText(kind, page, origin, language);
    q.accept = names.allow;
    q.refuse = names.block;
    q.dismiss = names.close;
    // The answer is stored (unless NotNow) before the engine hears it.
    q.answered = [this, request, origin, kind](Answer answer) {
        Decided(origin, kind, answer);
        request->Answer(answer);
    };
    Ask(std::move(q));
}

void TCustomEdgeBrowser::Decided(const String& origin, permissions::Kind kind, permissions::Answer answer) {
    // NotNow keeps nothing; any answer other than Allow is kept as Block.
    if (answer == permissions::Answer::NotNow) return;
    const auto decision =
        answer == permissions::Answer::Allow ? permissions::Decision::Allow : permissions::Decision::Block;
    // One answer may be kept under several kinds (KeptAs), and the view is told of each.
    for (permissions::Kind k : permissions::KeptAs(kind)) {
        decisions_.Set(origin, k, decision);
        if (view_) view_->PermissionDecisionChanged(origin, k, decision);
    }
}

void TCustomEdgeBrowser::Ask(permissions::Question question) {
    // Without a host window nothing can be shown, so the question is answered NotNow at once.
    if (!Peer()) {
        if (question.answered) question.answered(permissions::Answer::NotNow);
        return;
    }
    // The bar is made at the first question, under the parent's window. If it cannot be made, the
    // question gets NotNow.
    if (!bar_) {
        barEvents_ = std::make_unique<BarEvents>(*this);
        bar_ = Owner().Application().Env().toolkit->CreatePromptBar(*Parent()->Peer(), *barEvents_);
        if (!bar_) {
            if (question.answered) question.answered(permissions::Answer::NotNow);
            return;
        }
    }
    // The bar is redrawn only when Add returns true.
    if (questions_.Add(std::move(question))) ShowQuestion();
}

void TCustomEdgeBrowser::BarAnswered(permissions::Answer answer) {
    // Read before answering, since the answer may close the bar.
    const bool hadFocus = bar_ && barShown_ && bar_->HasFocus();
    try {
        questions_.Answer(answer);
    } catch (...) {
        // The queue has moved on all the same: the bar follows it.
        ShowQuestion();
        throw;
    }
    ShowQuestion();
    // The person answered from the keyboard: the page takes the focus back.
    if (hadFocus && !barShown_) SetFocus(TFocusReason::Programmatic);
}

void TCustomEdgeBrowser::ShowQuestion() {
    if (!bar_) return;
    // The bar always shows the front of the queue. An empty queue closes it, and only once.
    if (const permissions::Question* q = questions_.Front()) {
        bar_->Ask({q->text, q->accept, q->refuse, q->acceptIsDefault, q->dismiss, q->always});
        barShown_ = true;
    } else if (barShown_) {
        bar_->Close();
        barShown_ = false;
    }
    // Placed each time, since the page's area depends on whether the bar shows.
    PlaceBar();
}

// The bar takes the top of the control's area and the page the rest.
void TCustomEdgeBrowser::PlaceBar() {
    if (!Peer()) return;
    if (!barShown_) {
        Peer()->SetBounds(Left(), Top(), Width(), Height());
        return;
    }
    // The bar is capped at the control's height. A preferred 40 in a 300-high control gives the
    // bar Top to Top+40 and the page 260 below it; a preferred 500 gives the bar all 300 and the
    // page 0.
    const int bar = std::min(bar_->PreferredHeight(), Height());
    bar_->SetBounds(Left(), Top(), Width(), bar);
    Peer()->SetBounds(Left(), Top() + bar, Width(), Height() - bar);
}

void TCustomEdgeBrowser::BoundsChanged(int oldWidth, int oldHeight) {
    TWinControl::BoundsChanged(oldWidth, oldHeight);
    // Without a shown bar, the base class has already placed the whole area.
    if (barShown_) PlaceBar();
}

void TCustomEdgeBrowser::ChangeScale(int numerator, int denominator) {
    TWinControl::ChangeScale(numerator, denominator);
    if (barShown_) PlaceBar();
}

bool TCustomEdgeBrowser::PreviewShortCut(const TShortCut& key) {
    // Only F6 with all three flags false does this, and only while the bar shows without the
    // focus. The focus then moves to the bar and the key is consumed.
    if (!(key == TShortCut{vk::F6, false, false, false}) || !barShown_ || bar_->HasFocus()) return false;
    bar_->SetFocus(TFocusReason::Programmatic);
    return true;
}

void TCustomEdgeBrowser::PageWentAway() {
    // With nothing queued there is nothing to clear or redraw.
    if (!questions_.Front()) return;
    try {
        questions_.Clear();
    } catch (...) {
        // Even when Clear throws, the bar is brought in line with the queue before the error goes
        // on.
        ShowQuestion();
        throw;
    }
    ShowQuestion();
}

std::vector<std::pair<permissions::Kind, permissions::Decision>> TCustomEdgeBrowser::SiteDecisions() const {
    // Both work on the origin of the page last shown.
    return decisions_.ForSite(permissions::OriginOf(lastAddress_));
}

void TCustomEdgeBrowser::ResetSiteDecisions() { ResetSite(permissions::OriginOf(lastAddress_)); }

void TCustomEdgeBrowser::ResetSite(const String& origin) {
    // Each kind that Reset returns goes back to Ask in the view too; without a view only the store
    // changes.
    for (permissions::Kind k : decisions_.Reset(origin))
        if (view_) view_->PermissionDecisionChanged(origin, k, permissions::Decision::Ask);
}

void TCustomEdgeBrowser::ShowSiteDecisions() {
    const String origin = permissions::OriginOf(lastAddress_);
    // A page without an origin has no decisions to show.
    if (origin.empty()) return;
    const String language = Owner().Application().UiLanguage();
    const auto names = permissions::ResetButtons(language);
    permissions::Question q;
    q.key = u"site decisions " + origin;
    q.text = permissions::SiteDecisionsText(origin, decisions_.ForSite(origin), decisions_.OpenedSchemes(origin),
                                            language);
    q.accept = names.allow;
    q.refuse = names.block;
    q.dismiss = names.close;
    // The reset button (named allow) clears the site; any other answer leaves its decisions as
    // they are.
    q.answered = [this, origin](permissions::Answer answer) {
        if (answer == permissions::Answer::Allow) ResetSite(origin);
    };
    Ask(std::move(q));
    // Asked for by the person: the bar takes the focus, unlike a page's question.
    if (barShown_ && questions_.Front() && questions_.Front()->key == u"site decisions " + origin)
        bar_->SetFocus(TFocusReason::Programmatic);
}

void TCustomEdgeBrowser::CreatePeer(native::Toolkit& toolkit) {
    // The events object is made first and handed to SetPeer together with the host.
    auto events = std::make_shared<HostEvents>(*this);
    SetPeer(toolkit.CreateBrowserHost(*Parent()->Peer(), *events), events);
}

}  // namespace vcl
