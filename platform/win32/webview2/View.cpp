// The view, its commands and notices. Every object the runtime hands us is
// held in a ComPtr, every string it returns is copied and freed at once, and
// every event registration is removed when the view goes.
#include "View.h"

#include <commctrl.h>

#include <deque>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "vcl/Permissions.h"

#include "Completion.h"
#include "Diagnostics.h"
#include "KeyState.h"
#include "ResultCodes.h"

namespace vcl::webview2 {

namespace {

COREWEBVIEW2_MOVE_FOCUS_REASON ToEngine(TFocusReason reason) {
    switch (reason) {
    case TFocusReason::Next:
        return COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
    case TFocusReason::Previous:
        return COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS;
    case TFocusReason::Programmatic:
        break;
    }
    return COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC;
}

// The engine's reason of a focus move as the layer's; null for one it does not know.
std::optional<TFocusReason> FromEngine(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    switch (reason) {
    case COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC:
        return TFocusReason::Programmatic;
    case COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT:
        return TFocusReason::Next;
    case COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS:
        return TFocusReason::Previous;
    }
    return std::nullopt;
}

// The runtime's kinds that are the program's to ask about; the others stay
// the runtime's own, as they always were.
std::optional<permissions::Kind> KindOf(COREWEBVIEW2_PERMISSION_KIND kind) {
    switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
        return permissions::Kind::Microphone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
        return permissions::Kind::Camera;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
        return permissions::Kind::Geolocation;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
        return permissions::Kind::Notifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
        return permissions::Kind::ClipboardRead;
    default:
        return std::nullopt;
    }
}

// The program's kinds the runtime keeps a state of; the others it has no kind for.
std::optional<COREWEBVIEW2_PERMISSION_KIND> EngineKindOf(permissions::Kind kind) {
    switch (kind) {
    case permissions::Kind::Microphone:
        return COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
    case permissions::Kind::Camera:
        return COREWEBVIEW2_PERMISSION_KIND_CAMERA;
    case permissions::Kind::Geolocation:
        return COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION;
    case permissions::Kind::Notifications:
        return COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS;
    case permissions::Kind::ClipboardRead:
        return COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ;
    default:
        return std::nullopt;
    }
}
constexpr permissions::Kind kRuntimeKinds[] = {permissions::Kind::Microphone, permissions::Kind::Camera,
                                               permissions::Kind::Geolocation, permissions::Kind::Notifications,
                                               permissions::Kind::ClipboardRead};

COREWEBVIEW2_PERMISSION_STATE StateOf(permissions::Decision decision) {
    switch (decision) {
    case permissions::Decision::Allow:
        return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    case permissions::Decision::Block:
        return COREWEBVIEW2_PERMISSION_STATE_DENY;
    case permissions::Decision::Ask:
        break;
    }
    return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

// The end of telling the runtime one decision, which nobody waits for: a
// refusal is one line on stderr, and the program's own answer stands.
class StateCompletion final : public ComObject<ICoreWebView2SetPermissionStateCompletedHandler> {
public:
    StateCompletion(LibraryRef library, std::string what)
        : ComObject(IID_ICoreWebView2SetPermissionStateCompletedHandler),
          library_(std::move(library)),
          what_(std::move(what)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode) override {
        if (FAILED(errorCode)) ComplainFailed(what_.c_str(), errorCode);
        return S_OK;
    }

private:
    LibraryRef library_;
    std::string what_;
};

class View;

// The runtime's list of the states it keeps, handed to the view while it lives.
class KeptStatesCompletion final : public ComObject<ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler> {
public:
    KeptStatesCompletion(LibraryRef library, View* view)
        : ComObject(IID_ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler),
          library_(std::move(library)),
          view_(view) {}
    void Detach() { view_ = nullptr; }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                     ICoreWebView2PermissionSettingCollectionView* settings) override;

private:
    LibraryRef library_;
    View* view_;
};

// One request of the page, answered once: the state put, the runtime told
// not to keep it (the program keeps its own decisions), and the page let go
// on. Let go unanswered, it is denied this once.
class Permission final : public engine::PermissionRequest {
public:
    Permission(LibraryRef library, ComPtr<ICoreWebView2PermissionRequestedEventArgs> args,
               ComPtr<ICoreWebView2Deferral> deferral, String origin, String page, permissions::Kind kind, bool user)
        : library_(std::move(library)),
          args_(std::move(args)),
          deferral_(std::move(deferral)),
          origin_(std::move(origin)),
          page_(std::move(page)),
          kind_(kind),
          user_(user) {}
    ~Permission() override { Answer(permissions::Answer::NotNow); }

    String Origin() const override { return origin_; }
    String PageOrigin() const override { return page_; }
    permissions::Kind Kind() const override { return kind_; }
    bool IsUserInitiated() const override { return user_; }
    void Answer(permissions::Answer answer) override {
        if (!args_) return;
        ComPtr<ICoreWebView2PermissionRequestedEventArgs3> keeping;
        if (SUCCEEDED(args_->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                            reinterpret_cast<void**>(keeping.Put()))) &&
            keeping)
            keeping->put_SavesInProfile(FALSE);
        const HRESULT hr = args_->put_State(answer == permissions::Answer::Allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                                                 : COREWEBVIEW2_PERMISSION_STATE_DENY);
        if (FAILED(hr)) ComplainFailed("answering a page's request", hr);
        args_.Reset();
        if (auto deferral = std::exchange(deferral_, nullptr)) deferral->Complete();
    }

private:
    // The layer may hold the request after the view is gone: the runtime's
    // library stays until the arguments are released.
    LibraryRef library_;
    ComPtr<ICoreWebView2PermissionRequestedEventArgs> args_;
    ComPtr<ICoreWebView2Deferral> deferral_;
    String origin_, page_;
    permissions::Kind kind_;
    bool user_;
};

// The controller, its web view and the registrations, living in the host window.
class View final : public engine::WebView {
public:
    View(HWND host, ComPtr<ICoreWebView2Controller> controller, LibraryRef library, bool visible)
        : library_(std::move(library)), host_(host), controller_(std::move(controller)), visible_(visible) {}
    ~View() override { Close(); }

    HRESULT Setup();

    HResult Navigate(const String& uri) override {
        if (!core_) return win32::kInvalidState;
        return Guard([&] { return core_->Navigate(win32::W(uri)); });
    }
    HResult GoBack() override { return core_ ? core_->GoBack() : win32::kInvalidState; }
    HResult GoForward() override { return core_ ? core_->GoForward() : win32::kInvalidState; }
    HResult Reload() override { return core_ ? core_->Reload() : win32::kInvalidState; }
    HResult GetSource(String& uri) const override {
        uri.clear();
        if (!core_) return win32::kInvalidState;
        return Guard([&] { return ReadString([&](LPWSTR* s) { return core_->get_Source(s); }, uri); });
    }
    HResult GetDocumentTitle(String& title) const override {
        title.clear();
        if (!core_) return win32::kInvalidState;
        return Guard([&] { return ReadString([&](LPWSTR* s) { return core_->get_DocumentTitle(s); }, title); });
    }
    HResult MoveFocus(TFocusReason reason) override {
        if (!controller_) return win32::kInvalidState;
        return controller_->MoveFocus(ToEngine(reason));
    }
    void Subscribe(engine::WebViewEvents* events) override {
        events_ = events;
        if (events_ && !toldDecisions_) {
            toldDecisions_ = true;
            TellKeptDecisions();
        }
    }
    void PermissionDecisionChanged(const String& origin, permissions::Kind kind,
                                   permissions::Decision decision) override {
        const std::optional<COREWEBVIEW2_PERMISSION_KIND> engineKind = EngineKindOf(kind);
        if (!engineKind) return;
        // The decision is kept and the page answered either way: a failure here is only said.
        try {
            if (ICoreWebView2Profile4* profile = Profile()) TellRuntime(profile, *engineKind, origin, decision);
        } catch (...) {
            win32::Complain("page engine: telling the runtime a site's decision", std::current_exception());
        }
    }
    void ForgetWhatIsNotKept(ICoreWebView2PermissionSettingCollectionView* settings);
    void ParentWindowMoved() override { TellMoved(); }
    void SetVisible(bool visible) override {
        if (!controller_ || visible == visible_) return;
        visible_ = visible;
        if (visible) Show();
        else Hide();
    }

    ICoreWebView2* Core() const { return core_.Get(); }

    void OnSourceChanged(ICoreWebView2SourceChangedEventArgs* args) {
        BOOL isNew = FALSE;
        if (!args || FAILED(args->get_IsNewDocument(&isNew))) isNew = FALSE;
        if (events_) events_->SourceChanged(isNew != FALSE);
    }
    void OnTitleChanged(IUnknown*) {
        if (events_) events_->DocumentTitleChanged();
    }
    void OnNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
    void OnPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args);
    void OnFullScreenChanged(IUnknown*) {
        if (events_) events_->ContainsFullScreenElementChanged();
    }
    void OnLaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
    HResult GetContainsFullScreenElement(bool& contains) const override {
        contains = false;
        if (!core_) return win32::kInvalidState;
        BOOL full = FALSE;
        const HRESULT hr = core_->get_ContainsFullScreenElement(&full);
        contains = SUCCEEDED(hr) && full;
        return hr;
    }
    // The runtime has no call for it: the page is asked as its own script would.
    HResult ExitFullScreen() override {
        if (!core_) return win32::kInvalidState;
        return core_->ExecuteScript(L"if (document.fullscreenElement) document.exitFullscreen();", nullptr);
    }
    void OnProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
        auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(-1);
        if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return;
        engine::ProcessFailedKind ours = engine::ProcessFailedKind::Other;
        switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            ours = engine::ProcessFailedKind::BrowserProcessExited;
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            ours = engine::ProcessFailedKind::RenderProcessExited;
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            ours = engine::ProcessFailedKind::RenderProcessUnresponsive;
            break;
        default:
            break;
        }
        // The listener may destroy this view in there; nothing of it is used after.
        if (events_) events_->ProcessFailed(ours);
    }
    void OnMoveFocusRequested(ICoreWebView2MoveFocusRequestedEventArgs* args) {
        auto reason = static_cast<COREWEBVIEW2_MOVE_FOCUS_REASON>(-1);
        if (!args || FAILED(args->get_Reason(&reason))) return;
        const std::optional<TFocusReason> ours = FromEngine(reason);
        if (ours && events_ && events_->MoveFocusRequested(*ours)) args->put_Handled(TRUE);
    }
    void OnAcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        auto kind = static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(-1);
        if (!args || FAILED(args->get_KeyEventKind(&kind))) return;
        // A shortcut acts when its key goes down; Alt combinations are the system's key-downs.
        const bool system = kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
        if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && !system) return;
        UINT vk = 0;
        if (FAILED(args->get_VirtualKey(&vk)) || vk == 0 || vk > 0xFF) return;
        COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
        const bool menuDown = system && SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.IsMenuKeyDown;
        const TShortCut key = win32::ShortCutOf(static_cast<std::uint16_t>(vk), menuDown);
        if (events_ && events_->AcceleratorKeyPressed(key)) args->put_Handled(TRUE);
    }
    void Error(std::exception_ptr error) {
        if (events_) events_->EngineError(error);
        else win32::Complain("an error in a notice with no one to report it to", error);
    }

private:
    HRESULT SubscribeController();
    HRESULT SubscribePage();

    template <class F>
    static HResult Guard(F&& f) {
        try {
            return f();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            win32::Complain("page engine: a call into the view", std::current_exception());
            return E_FAIL;
        }
    }

    // The view always fills its host.
    void FitToHost() {
        RECT bounds{};
        if (controller_ && GetClientRect(host_, &bounds)) controller_->put_Bounds(bounds);
    }

    // Not once the controller is closed: the runtime is told nothing more.
    void TellMoved() {
        if (!controller_) return;
        const HRESULT hr = controller_->NotifyParentWindowPositionChanged();
        if (FAILED(hr)) ComplainFailed("telling the engine that its window moved", hr);
    }

    // The host's place in the form changes only with its layout (at a new DPI);
    // it moves on the screen with the form, which the form tells.
    void HostMoved(POINT at) {
        if (at.x == hostAt_.x && at.y == hostAt_.y) return;
        hostAt_ = at;
        TellMoved();
    }

    // The runtime lets a page rest only once it is told that nobody sees it;
    // a runtime without ICoreWebView2_3 keeps it hidden, which is enough.
    void Hide() {
        HRESULT hr = controller_->put_IsVisible(FALSE);
        if (FAILED(hr)) return ComplainFailed("hiding the view", hr);
        ICoreWebView2_3* resting = Resting();
        if (!resting) return;
        hr = resting->TrySuspend(Make<SuspendCompletion>(library_).Get());
        if (FAILED(hr)) ComplainFailed("suspending the hidden page", hr);
        else suspended_ = true;
    }
    void Show() {
        if (std::exchange(suspended_, false)) {
            const HRESULT hr = Resting()->Resume();
            if (FAILED(hr)) ComplainFailed("resuming the page", hr);
        }
        const HRESULT hr = controller_->put_IsVisible(TRUE);
        if (FAILED(hr)) ComplainFailed("showing the view", hr);
    }
    // The view as ICoreWebView2_3, asked once; null when the runtime has none.
    ICoreWebView2_3* Resting() {
        if (!askedResting_ && core_) {
            askedResting_ = true;
            if (FAILED(core_->QueryInterface(IID_ICoreWebView2_3, reinterpret_cast<void**>(resting_.Put()))))
                resting_.Reset();
        }
        return resting_.Get();
    }

    // The profile that keeps the runtime's permission states, asked once;
    // null when the runtime is too old to be told them.
    ICoreWebView2Profile4* Profile() {
        if (askedProfile_ || !core_) return profile_.Get();
        askedProfile_ = true;
        ComPtr<ICoreWebView2_13> later;
        ComPtr<ICoreWebView2Profile> profile;
        if (SUCCEEDED(core_->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(later.Put()))) && later &&
            SUCCEEDED(later->get_Profile(profile.Put())) && profile &&
            FAILED(profile->QueryInterface(IID_ICoreWebView2Profile4, reinterpret_cast<void**>(profile_.Put()))))
            profile_.Reset();
        if (!profile_)
            win32::Complain("page engine: this runtime cannot be told the sites' decisions; a page may read "
                            "\"prompt\" where the program will answer without asking");
        return profile_.Get();
    }

    void TellRuntime(ICoreWebView2Profile4* profile, COREWEBVIEW2_PERMISSION_KIND kind, const String& origin,
                     permissions::Decision decision) {
        std::string what = "telling the runtime the " + std::string(permissions::KindName(*KindOf(kind))) +
                           " decision for " + ToUtf8(origin);
        auto done = Make<StateCompletion>(library_, what);
        const HRESULT hr = profile->SetPermissionState(kind, win32::W(origin), StateOf(decision), done.Get());
        if (FAILED(hr)) ComplainFailed(what.c_str(), hr);
    }

    // Once the view is there, before its first page: the runtime holds what
    // the program decided, and only that, so that what a page reads of its
    // permissions is what the program will answer. An error here is said and
    // the view goes on.
    void TellKeptDecisions() {
        try {
            ICoreWebView2Profile4* profile = Profile();
            if (!profile) return;
            for (permissions::Kind kind : kRuntimeKinds)
                for (const auto& [origin, decision] : events_->KeptDecisions(kind))
                    TellRuntime(profile, *EngineKindOf(kind), origin, decision);
            // A state the program no longer keeps (its file lost or damaged) is forgotten.
            keptStates_ = Make<KeptStatesCompletion>(library_, this);
            const HRESULT hr = profile->GetNonDefaultPermissionSettings(keptStates_.Get());
            if (FAILED(hr)) ComplainFailed("reading the runtime's kept permissions", hr);
        } catch (...) {
            win32::Complain("page engine: telling the runtime the sites' decisions", std::current_exception());
        }
    }

    // Before the host goes: registrations removed, then the controller closed.
    // Safe to call more than once, and from inside a notice.
    void Close() {
        events_ = nullptr;
        if (detach_) std::exchange(detach_, nullptr)();
        tokens_.clear();
        if (subclassed_) {
            subclassed_ = false;
            RemoveWindowSubclass(host_, HostProc, reinterpret_cast<UINT_PTR>(this));
        }
        if (keptStates_) std::exchange(keptStates_, nullptr)->Detach();
        profile_.Reset();
        resting_.Reset();
        core_.Reset();
        if (auto controller = std::exchange(controller_, nullptr)) controller->Close();
    }

    static LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<View*>(data);
        if (msg == WM_SIZE) {
            self->FitToHost();
        } else if (msg == WM_MOVE) {
            self->HostMoved(POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))});
        } else if (msg == WM_DESTROY) {
            self->Close();
        }
        return DefSubclassProc(hwnd, msg, wp, lp);
    }

    // First in, last out: the library stays until everything of it below is released.
    LibraryRef library_;
    HWND host_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> core_;
    ComPtr<ICoreWebView2_3> resting_;
    bool askedResting_ = false;
    ComPtr<ICoreWebView2Profile4> profile_;
    bool askedProfile_ = false;
    bool toldDecisions_ = false;
    ComPtr<KeptStatesCompletion> keptStates_;
    bool visible_;
    // A suspension was asked for since the view was last shown.
    bool suspended_ = false;
    POINT hostAt_{};
    std::deque<EventToken> tokens_;
    std::function<void()> detach_;
    bool subclassed_ = false;
    engine::WebViewEvents* events_ = nullptr;
};

HRESULT View::Setup() {
    HRESULT hr = controller_->get_CoreWebView2(core_.Put());
    if (FAILED(hr)) return hr;
    if (!core_) return E_POINTER;
    if (!SetWindowSubclass(host_, HostProc, reinterpret_cast<UINT_PTR>(this), reinterpret_cast<DWORD_PTR>(this)))
        return HRESULT_FROM_WIN32(GetLastError());
    subclassed_ = true;
    MapWindowPoints(host_, GetParent(host_), &hostAt_, 1);
    FitToHost();
    hr = controller_->put_IsVisible(visible_ ? TRUE : FALSE);
    if (FAILED(hr)) return hr;

    using SourceHandler =
        EventHandler<ICoreWebView2SourceChangedEventHandler, ICoreWebView2SourceChangedEventArgs, View>;
    using TitleHandler = EventHandler<ICoreWebView2DocumentTitleChangedEventHandler, IUnknown, View>;
    using WindowHandler =
        EventHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs, View>;
    using FailedHandler =
        EventHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs, View>;
    auto source = Make<SourceHandler>(IID_ICoreWebView2SourceChangedEventHandler, this, &View::OnSourceChanged);
    auto title = Make<TitleHandler>(IID_ICoreWebView2DocumentTitleChangedEventHandler, this, &View::OnTitleChanged);
    auto window =
        Make<WindowHandler>(IID_ICoreWebView2NewWindowRequestedEventHandler, this, &View::OnNewWindowRequested);
    auto failed = Make<FailedHandler>(IID_ICoreWebView2ProcessFailedEventHandler, this, &View::OnProcessFailed);
    detach_ = [source, title, window, failed] {
        source->Detach();
        title->Detach();
        window->Detach();
        failed->Detach();
    };
    ComPtr<ICoreWebView2> core = core_;  // each removal below must reach the view it was added to
    EventRegistrationToken token{};
    if (FAILED(hr = core_->add_SourceChanged(source.Get(), &token))) return hr;
    tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_SourceChanged(t); });
    if (FAILED(hr = core_->add_DocumentTitleChanged(title.Get(), &token))) return hr;
    tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_DocumentTitleChanged(t); });
    if (FAILED(hr = core_->add_NewWindowRequested(window.Get(), &token))) return hr;
    tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_NewWindowRequested(t); });
    if (FAILED(hr = core_->add_ProcessFailed(failed.Get(), &token))) return hr;
    tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_ProcessFailed(t); });
    return SubscribeController();
}

// The focus and key notices come from the controller rather than the view.
HRESULT View::SubscribeController() {
    using FocusHandler = EventHandler<ICoreWebView2MoveFocusRequestedEventHandler,
                                      ICoreWebView2MoveFocusRequestedEventArgs, View, ICoreWebView2Controller>;
    using KeyHandler = EventHandler<ICoreWebView2AcceleratorKeyPressedEventHandler,
                                    ICoreWebView2AcceleratorKeyPressedEventArgs, View, ICoreWebView2Controller>;
    auto focus = Make<FocusHandler>(IID_ICoreWebView2MoveFocusRequestedEventHandler, this, &View::OnMoveFocusRequested);
    auto key = Make<KeyHandler>(IID_ICoreWebView2AcceleratorKeyPressedEventHandler, this, &View::OnAcceleratorKeyPressed);
    detach_ = [view = std::move(detach_), focus, key] {
        view();
        focus->Detach();
        key->Detach();
    };
    ComPtr<ICoreWebView2Controller> controller = controller_;
    EventRegistrationToken token{};
    HRESULT hr = controller_->add_MoveFocusRequested(focus.Get(), &token);
    if (FAILED(hr)) return hr;
    tokens_.emplace_back(token, [controller](EventRegistrationToken t) { controller->remove_MoveFocusRequested(t); });
    if (FAILED(hr = controller_->add_AcceleratorKeyPressed(key.Get(), &token))) return hr;
    tokens_.emplace_back(token, [controller](EventRegistrationToken t) { controller->remove_AcceleratorKeyPressed(t); });
    return SubscribePage();
}

// What the page asks of the person. Only on the view, not on each frame: a
// frame's own handler would ask a second time.
HRESULT View::SubscribePage() {
    using PermissionHandler =
        EventHandler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2PermissionRequestedEventArgs, View>;
    auto permission =
        Make<PermissionHandler>(IID_ICoreWebView2PermissionRequestedEventHandler, this, &View::OnPermissionRequested);
    detach_ = [before = std::move(detach_), permission] {
        before();
        permission->Detach();
    };
    ComPtr<ICoreWebView2> core = core_;
    EventRegistrationToken token{};
    HRESULT hr = core_->add_PermissionRequested(permission.Get(), &token);
    if (FAILED(hr)) return hr;
    tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_PermissionRequested(t); });

    using FullScreenHandler = EventHandler<ICoreWebView2ContainsFullScreenElementChangedEventHandler, IUnknown, View>;
    auto full = Make<FullScreenHandler>(IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler, this,
                                        &View::OnFullScreenChanged);
    detach_ = [before = std::move(detach_), full] {
        before();
        full->Detach();
    };
    if (FAILED(hr = core_->add_ContainsFullScreenElementChanged(full.Get(), &token))) return hr;
    tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_ContainsFullScreenElementChanged(t); });

    // An older runtime has no such notice: it asks the person itself before it starts a program.
    ComPtr<ICoreWebView2_18> later;
    if (FAILED(core_->QueryInterface(IID_ICoreWebView2_18, reinterpret_cast<void**>(later.Put()))) || !later)
        return S_OK;
    using ExternalHandler = EventHandler<ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                                         ICoreWebView2LaunchingExternalUriSchemeEventArgs, View>;
    auto external = Make<ExternalHandler>(IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler, this,
                                          &View::OnLaunchingExternalUriScheme);
    detach_ = [before = std::move(detach_), external] {
        before();
        external->Detach();
    };
    if (FAILED(hr = later->add_LaunchingExternalUriScheme(external.Get(), &token))) return hr;
    tokens_.emplace_back(token, [later](EventRegistrationToken t) { later->remove_LaunchingExternalUriScheme(t); });
    return S_OK;
}

void View::ForgetWhatIsNotKept(ICoreWebView2PermissionSettingCollectionView* settings) {
    ICoreWebView2Profile4* profile = Profile();
    if (!events_ || !settings || !profile) return;
    UINT32 count = 0;
    if (FAILED(settings->get_Count(&count))) return;
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<ICoreWebView2PermissionSetting> setting;
        if (FAILED(settings->GetValueAtIndex(i, setting.Put())) || !setting) continue;
        auto engineKind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(-1);
        auto state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
        String origin;
        if (FAILED(setting->get_PermissionKind(&engineKind)) || FAILED(setting->get_PermissionState(&state)) ||
            FAILED(ReadString([&](LPWSTR* s) { return setting->get_PermissionOrigin(s); }, origin)))
            continue;
        const std::optional<permissions::Kind> kind = KindOf(engineKind);
        const String site = permissions::OriginOf(origin);
        // Kinds the program does not ask about stay the runtime's own.
        if (!kind || site.empty()) continue;
        permissions::Decision kept = permissions::Decision::Ask;
        for (const auto& [keptSite, decision] : events_->KeptDecisions(*kind))
            if (keptSite == site) kept = decision;
        // The runtime's own spelling of the site, so that its entry is the one changed.
        if (StateOf(kept) != state) TellRuntime(profile, engineKind, origin, kept);
    }
}

HRESULT KeptStatesCompletion::Invoke(HRESULT errorCode, ICoreWebView2PermissionSettingCollectionView* settings) {
    ComPtr<KeptStatesCompletion> keep = ComPtr<KeptStatesCompletion>::Retain(this);
    try {
        if (FAILED(errorCode)) ComplainFailed("reading the runtime's kept permissions", errorCode);
        else if (view_) view_->ForgetWhatIsNotKept(settings);
    } catch (...) {
        win32::Complain("page engine: forgetting the runtime's permissions the program does not keep",
                        std::current_exception());
    }
    return S_OK;
}

// One address of another program's scheme, valid while the notice is raised.
class ExternalUri final : public engine::ExternalUriRequest {
public:
    explicit ExternalUri(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) : args_(args) {}
    HResult GetUri(String& uri) const override {
        return ReadString([&](LPWSTR* s) { return args_->get_Uri(s); }, uri);
    }
    HResult GetInitiatingOrigin(String& origin) const override {
        return ReadString([&](LPWSTR* s) { return args_->get_InitiatingOrigin(s); }, origin);
    }
    HResult GetIsUserInitiated(bool& userInitiated) const override {
        BOOL user = FALSE;
        const HRESULT hr = args_->get_IsUserInitiated(&user);
        userInitiated = SUCCEEDED(hr) && user != FALSE;
        return hr;
    }
    HResult PutCancel(bool cancel) override { return args_->put_Cancel(cancel ? TRUE : FALSE); }

private:
    ICoreWebView2LaunchingExternalUriSchemeEventArgs* args_;
};

void View::OnLaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
    if (!args) return;
    // Nobody to ask: nothing starts, rather than the runtime's own dialog.
    if (!events_) {
        args->put_Cancel(TRUE);
        return;
    }
    ExternalUri request(args);
    events_->LaunchingExternalUriScheme(request);
}

void View::OnPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args) {
    if (!args || !events_) return;
    auto engineKind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(-1);
    if (FAILED(args->get_PermissionKind(&engineKind))) return;
    const std::optional<permissions::Kind> kind = KindOf(engineKind);
    if (!kind) return;
    String asking, page;
    BOOL user = FALSE;
    if (FAILED(ReadString([&](LPWSTR* s) { return args->get_Uri(s); }, asking))) asking.clear();
    if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
    GetSource(page);
    // The page waits while the person thinks; without a deferral it waits
    // only as long as this call, and what is unanswered by then is denied.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.Put()))) deferral.Reset();
    const bool deferred = static_cast<bool>(deferral);
    auto request = std::make_shared<Permission>(library_, ComPtr<ICoreWebView2PermissionRequestedEventArgs>::Retain(args),
                                                std::move(deferral), permissions::OriginOf(asking),
                                                permissions::OriginOf(page), *kind, user != FALSE);
    events_->PermissionRequested(request);
    if (!deferred) request->Answer(permissions::Answer::NotNow);
}

// One new-window request, valid while the notice is raised.
class Request final : public engine::NewWindowRequest {
public:
    explicit Request(ICoreWebView2NewWindowRequestedEventArgs* args) : args_(args) {}
    HResult GetUri(String& uri) const override {
        return ReadString([&](LPWSTR* s) { return args_->get_Uri(s); }, uri);
    }
    HResult GetIsUserInitiated(bool& userInitiated) const override {
        BOOL user = FALSE;
        HRESULT hr = args_->get_IsUserInitiated(&user);
        userInitiated = SUCCEEDED(hr) && user != FALSE;
        return hr;
    }
    HResult PutNewWindow(engine::WebView* view) override {
        auto* ours = dynamic_cast<View*>(view);
        if (view && !ours) return E_INVALIDARG;
        return args_->put_NewWindow(ours ? ours->Core() : nullptr);
    }
    HResult PutHandled(bool handled) override { return args_->put_Handled(handled ? TRUE : FALSE); }

private:
    ICoreWebView2NewWindowRequestedEventArgs* args_;
};

void View::OnNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (!args || !events_) return;
    Request request(args);
    events_->NewWindowRequested(request);
}

}  // namespace

HRESULT MakeView(HWND host, ComPtr<ICoreWebView2Controller> controller, LibraryRef library, bool visible,
                 std::unique_ptr<engine::WebView>& out) {
    auto view = std::make_unique<View>(host, std::move(controller), std::move(library), visible);
    HRESULT hr = view->Setup();
    if (SUCCEEDED(hr)) out = std::move(view);
    return hr;
}

}  // namespace vcl::webview2
