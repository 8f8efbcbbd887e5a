#include "vcl/Edge.h"

#include "Native.h"

#include "vcl/Forms.h"
#include "vcl/Text.h"

namespace vcl {

String ExpandEnvironmentStrings(StringView text,
                                const std::function<std::optional<String>(const String&)>& lookup) {
    String out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            out += text[i++];
            continue;
        }
        size_t close = text.find(u'%', i + 1);
        if (close == StringView::npos) {
            out.append(text.substr(i));
            break;
        }
        String name(text.substr(i + 1, close - i - 1));
        std::optional<String> value;
        if (!name.empty() && lookup) value = lookup(name);
        if (value) out += *value;
        else out.append(text.substr(i, close - i + 1));
        i = close + 1;
    }
    return out;
}

TCustomEdgeBrowser::TCustomEdgeBrowser(TForm& owner, String name)
    : TWinControl(owner, std::move(name)), alive_(std::make_shared<TCustomEdgeBrowser*>(this)) {}

TCustomEdgeBrowser::~TCustomEdgeBrowser() {
    alive_.reset();
    if (view_) view_->Subscribe(nullptr);
    view_.reset();
    environment_.reset();
}

bool TCustomEdgeBrowser::Navigate(const String& uri) {
    if (view_) {
        lastAddress_ = uri;
        return Succeeded(Record(view_->Navigate(uri)));
    }
    if (!text::IsBlank(uri)) pending_ = uri;
    if (state_ == TWebViewState::NotCreated) StartCreation();
    return false;
}

void TCustomEdgeBrowser::GoBack() {
    if (view_) Record(view_->GoBack());
}

void TCustomEdgeBrowser::GoForward() {
    if (view_) Record(view_->GoForward());
}

void TCustomEdgeBrowser::Refresh() {
    if (view_) Record(view_->Reload());
    // The engine was lost in a crash loop: the person asking again brings it back.
    else if (state_ == TWebViewState::NotCreated && !pending_.empty()) StartCreation();
}

void TCustomEdgeBrowser::StartCreation() {
    state_ = TWebViewState::Creating;
    const Services& env = Owner().Application().Env();
    if (!env.engine) {
        Record(E_MODULE_NOT_FOUND);
        state_ = TWebViewState::Failed;
        return;
    }
    String folder = ExpandEnvironmentStrings(UserDataFolder, env.getenv);
    if (env.userDataPath) folder = env.userDataPath(folder);
    engine::EnvironmentOptions options;
    options.TargetCompatibleBrowserVersion = TargetCompatibleBrowserVersion;
    options.AllowSingleSignOnUsingOSPrimaryAccount = AllowSingleSignOnUsingOSPrimaryAccount;
    options.AdditionalBrowserArguments = AdditionalBrowserArguments;
    options.Language = Language;
    std::weak_ptr<TCustomEdgeBrowser*> alive = alive_;
    HResult hr = E_FAIL;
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
            if (state_ == TWebViewState::Creating) state_ = TWebViewState::Failed;
            throw;
        }
    });
}

void TCustomEdgeBrowser::EnvironmentCompleted(HResult hr, std::shared_ptr<engine::Environment> env) {
    if (state_ != TWebViewState::Creating) return;
    if (!Succeeded(Record(hr)) || !env) {
        state_ = TWebViewState::Failed;
        return;
    }
    environment_ = std::move(env);
    std::weak_ptr<TCustomEdgeBrowser*> alive = alive_;
    environment_->CreateWebView(Handle(), [alive](HResult result, std::unique_ptr<engine::WebView> view) {
        if (auto self = alive.lock()) (*self)->CreationStep([&] { (*self)->WebViewCompleted(result, std::move(view)); });
    });
}

void TCustomEdgeBrowser::WebViewCompleted(HResult hr, std::unique_ptr<engine::WebView> view) {
    if (state_ != TWebViewState::Creating) return;
    if (!Succeeded(Record(hr)) || !view) {
        state_ = TWebViewState::Failed;
        throw EEdgeError(u"Failed to create Edge browser control", hr);
    }
    view_ = std::move(view);
    state_ = TWebViewState::Created;
    view_->Subscribe(this);
    if (!pending_.empty()) {
        String address = std::move(pending_);
        pending_.clear();
        lastAddress_ = address;
        Record(view_->Navigate(address));
    }
}

void TCustomEdgeBrowser::SourceChanged(bool isNewDocument) {
    String source;
    if (view_ && Succeeded(view_->GetSource(source))) lastAddress_ = std::move(source);
    if (OnSourceChanged) Dispatch([&] { OnSourceChanged(this, isNewDocument); });
}

void TCustomEdgeBrowser::DocumentTitleChanged() {
    if (!OnDocumentTitleChanged || !view_) return;
    String title;
    if (!Succeeded(view_->GetDocumentTitle(title))) title.clear();
    Dispatch([&] { OnDocumentTitleChanged(this, title); });
}

HResult TCustomEdgeBrowser::NewWindowRequested(engine::NewWindowRequest& request) {
    if (OnNewWindowRequested) {
        TNewWindowRequestedEventArgs args(request);
        Dispatch([&] { OnNewWindowRequested(this, args); });
    }
    return S_OK;
}

// A crash is handled by itself once. A second one soon after means the page
// (or the engine) keeps failing; then only the person's next request acts.
bool TCustomEdgeBrowser::InCrashLoop() {
    constexpr auto kCrashLoopWindow = std::chrono::seconds(10);
    const auto now = Owner().Application().Env().clock();
    const bool crashLoop = lastCrash_ && now - *lastCrash_ < kCrashLoopWindow;
    lastCrash_ = now;
    return crashLoop;
}

void TCustomEdgeBrowser::ProcessFailed(engine::ProcessFailedKind kind) {
    using Kind = engine::ProcessFailedKind;
    switch (kind) {
    case Kind::RenderProcessExited:
        if (!InCrashLoop() && view_) Record(view_->Reload());
        return;
    case Kind::BrowserProcessExited: {
        // The view died with the engine: drop it and its environment, and make
        // both again in the same host, opening what was shown last.
        if (state_ != TWebViewState::Created) return;
        const bool crashLoop = InCrashLoop();
        view_->Subscribe(nullptr);
        view_.reset();
        environment_.reset();
        state_ = TWebViewState::NotCreated;
        if (pending_.empty()) pending_ = lastAddress_;
        if (!crashLoop) StartCreation();
        return;
    }
    case Kind::RenderProcessUnresponsive:
    case Kind::Other:
        return;
    }
}

void TCustomEdgeBrowser::EngineError(std::exception_ptr error) { Owner().Application().HandleException(error); }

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

void TCustomEdgeBrowser::CreatePeer(native::Toolkit& toolkit) {
    SetPeer(toolkit.CreateBrowserHost(*Parent()->Peer()));
}

}  // namespace vcl
