// The engine seam on WebView2. Every COM object we hand to the runtime is ours
// (the options, the two completions, the four event handlers); every object
// the runtime hands us is held in a ComPtr, every string it returns is copied
// and freed at once, and every event registration is removed when the view goes.
// The layer's names first: Windows defines some of the same (S_OK, E_FAIL) as macros.
#include "Loader.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "Com.h"
#include "WebView2Abi.h"

namespace vcl::engine {
namespace {

using namespace webview2;
using wv2::ComObject;
using wv2::ComPtr;
using wv2::EventToken;
using wv2::Wide;

// Every view method returns this once Close has reset core_, so a call made after the host window
// is destroyed gets an error result and never touches a released object.
constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139Fu);  // from a closed view
// CreateEnvironmentWithOptions returns this when the library loaded but GetProcAddress found no
// creation entry. A library that did not load at all gets kModuleNotFound instead.
constexpr HRESULT kProcNotFound = static_cast<HRESULT>(0x8007007Fu);  // the library lacks the entry

// Writes the message to stderr and to the debugger output. This is the only report for failures
// that no caller waits on, such as errors in deferred work or notices that arrive after their view
// is gone.
void Complain(const char* what) {
    std::fprintf(stderr, "selvara-browser: %s\n", what);
    OutputDebugStringA(what);
}

// Runs work from the message loop, for the rare completion that the runtime
// delivers inside the call that asked for it.
class Later {
public:
    // Creates a message-only window (its parent is HWND_MESSAGE). Such a window receives posted
    // messages but is never shown. Post queues work to it, and Proc runs that work from this
    // thread's message loop.
    Later() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        // If creating the window also fails, hwnd_ stays null. From then on every Post returns
        // false and the destructor does nothing.
        RegisterClassExW(&wc);  // already registered by an earlier loader: fine
        hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    // Each queued kRun message owns a heap function that Proc would have freed. Draining them with
    // PeekMessageW and deleting each one before the window is destroyed keeps that work from
    // leaking.
    ~Later() {
        if (!hwnd_) return;
        MSG msg;
        while (PeekMessageW(&msg, hwnd_, kRun, kRun, PM_REMOVE)) delete reinterpret_cast<Work*>(msg.lParam);
        DestroyWindow(hwnd_);
    }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

    // False when it cannot be posted; the caller then has to give up on the work.
    bool Post(std::function<void()> fn) {
        // With nothrow new, a lack of memory is reported as false, like a failed post. The raw
        // pointer travels in lParam. Once the post succeeds, Proc owns it; otherwise it is deleted
        // here.
        auto* work = new (std::nothrow) Work(std::move(fn));
        if (!work) return false;
        if (hwnd_ && PostMessageW(hwnd_, kRun, 0, reinterpret_cast<LPARAM>(work))) return true;
        delete work;
        return false;
    }

private:
    using Work = std::function<void()>;
    // WM_APP + 1 lies in the application's private message range, so it cannot be confused with a
    // system message sent to the same window.
    static constexpr UINT kRun = WM_APP + 1;
    static constexpr wchar_t kClass[] = L"SelvaraWebView2Later";

    // Only kRun messages carry work. Every other message, including the creation and destruction
    // messages, goes to the default procedure.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg != kRun) return DefWindowProcW(hwnd, msg, wp, lp);
        // The unique_ptr takes ownership of the posted function, so it is freed even when running
        // it throws.
        std::unique_ptr<Work> work(reinterpret_cast<Work*>(lp));
        try {
            (*work)();
        } catch (...) {
            // An exception must not leave a window procedure, so one that escapes the work is
            // logged and swallowed here.
            Complain("an error escaped a deferred completion");
        }
        return 0;
    }

    HWND hwnd_ = nullptr;
};

// Wraps a newly allocated object of ours through Adopt. Pointers that the runtime hands in are
// wrapped through Retain instead.
template <class T, class... A>
ComPtr<T> Make(A&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<A>(args)...));
}

// The runtime frees strings returned from a COM getter with CoTaskMemFree, so the copy is made in
// task memory. size + 1 includes the terminator: for "en", 3 wchar_t, which is 6 bytes. Returns
// null when the allocation fails.
LPWSTR TaskMemCopy(const std::wstring& s) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (p) std::char_traits<wchar_t>::copy(p, s.c_str(), s.size() + 1);
    return p;
}

// Empty settings are handed out as null: not set.
class Options final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    // Each of the layer's strings is widened once, here. The getters below then only copy the
    // stored wide strings.
    explicit Options(const EnvironmentOptions& o)
        : ComObject(IID_ICoreWebView2EnvironmentOptions),
          arguments_(Wide(o.AdditionalBrowserArguments)),
          language_(Wide(o.Language)),
          version_(Wide(o.TargetCompatibleBrowserVersion)),
          singleSignOn_(o.AllowSingleSignOnUsingOSPrimaryAccount) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return Get(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return Put(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return Get(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return Put(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return Get(version_, value); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return Put(version_, value); }
    // A null out-pointer is refused with E_POINTER. Otherwise the stored flag is reported as TRUE
    // or FALSE.
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = singleSignOn_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        singleSignOn_ = allow != FALSE;
        return S_OK;
    }

private:
    // *value is set to null first, so the caller always gets a defined output. An empty setting
    // returns S_OK with null, meaning not set. For example, Language "" gives null, while "fr"
    // gives a fresh task-memory copy, or E_OUTOFMEMORY if the copy cannot be made.
    static HRESULT Get(const std::wstring& s, LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = nullptr;
        if (s.empty()) return S_OK;
        *value = TaskMemCopy(s);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    // A null value clears the setting. The assignment can throw bad_alloc, which must not cross
    // the COM boundary, so it is turned into E_OUTOFMEMORY.
    static HRESULT Put(std::wstring& s, LPCWSTR value) {
        try {
            s = value ? value : L"";
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    std::wstring arguments_, language_, version_;
    bool singleSignOn_;
};

// Declared ahead because EventHandler's member-pointer type names View, while View::Setup builds
// EventHandlers.
class View;

// Forwards one kind of notice to the view while the view lives. The runtime
// keeps its own reference until the registration is removed, so the view
// only cuts the link when it goes.
template <class I, class Args>
class EventHandler final : public ComObject<I> {
public:
    using Handle = void (View::*)(Args* args);
    // Holds a plain pointer to the view, not a reference count. Detach nulls it so a late notice
    // finds no view.
    EventHandler(const GUID& iid, View* view, Handle handle) : ComObject<I>(iid), view_(view), handle_(handle) {}
    void Detach() { view_ = nullptr; }

    // Defined after View, because the body calls View's members.
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, Args* args) override;

private:
    View* view_;
    Handle handle_;
};

// The controller, its web view and the registrations, living in the host window.
class View final : public WebView {
public:
    // Fails with the runtime's result if the view cannot be set up in the host.
    static HResult Create(HWND host, ComPtr<ICoreWebView2Controller> controller, std::unique_ptr<View>& out) {
        // Uses new because the constructor is private. If Setup fails, the unique_ptr is dropped
        // and its destructor calls Close, which undoes whatever Setup managed: the subclass, the
        // registrations and the controller. out is left untouched.
        auto view = std::unique_ptr<View>(new View(host, std::move(controller)));
        HRESULT hr = view->Setup();
        if (SUCCEEDED(hr)) out = std::move(view);
        return hr;
    }
    ~View() override { Close(); }

    // Guarded because Wide allocates and may throw.
    HResult Navigate(const String& uri) override {
        if (!core_) return kInvalidState;
        return Guard([&] { return core_->Navigate(Wide(uri).c_str()); });
    }
    HResult GoBack() override { return core_ ? core_->GoBack() : kInvalidState; }
    HResult GoForward() override { return core_ ? core_->GoForward() : kInvalidState; }
    HResult Reload() override { return core_ ? core_->Reload() : kInvalidState; }
    // The output is cleared first, so a caller that ignores the result sees an empty string on
    // failure.
    HResult GetSource(String& uri) const override {
        uri.clear();
        if (!core_) return kInvalidState;
        return Guard([&] { return wv2::ReadString([&](LPWSTR* s) { return core_->get_Source(s); }, uri); });
    }
    HResult GetDocumentTitle(String& title) const override {
        title.clear();
        if (!core_) return kInvalidState;
        return Guard([&] { return wv2::ReadString([&](LPWSTR* s) { return core_->get_DocumentTitle(s); }, title); });
    }
    void Subscribe(WebViewEvents* events) override { events_ = events; }

    ICoreWebView2* Core() const { return core_.Get(); }

    // If IsNewDocument cannot be read, the notice is still passed on, treated as not a new
    // document.
    void OnSourceChanged(ICoreWebView2SourceChangedEventArgs* args) {
        BOOL isNew = FALSE;
        if (!args || FAILED(args->get_IsNewDocument(&isNew))) isNew = FALSE;
        if (events_) events_->SourceChanged(isNew != FALSE);
    }
    void OnTitleChanged(IUnknown*) {
        if (events_) events_->DocumentTitleChanged();
    }
    void OnNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
    void OnProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
        auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(-1);
        if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return;
        // Any kind without a case below, including one added by a newer runtime, is passed on as
        // Other.
        ProcessFailedKind ours = ProcessFailedKind::Other;
        switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            ours = ProcessFailedKind::BrowserProcessExited;
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            ours = ProcessFailedKind::RenderProcessExited;
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            ours = ProcessFailedKind::RenderProcessUnresponsive;
            break;
        default:
            break;
        }
        // The listener may destroy this view in there; nothing of it is used after.
        if (events_) events_->ProcessFailed(ours);
    }
    // Reached from EventHandler::Invoke when a handler throws. Once Close has nulled events_, the
    // error can only be logged.
    void Error(std::exception_ptr error) {
        if (events_) events_->EngineError(error);
        else Complain("an error in a notice with no one to report it to");
    }

private:
    View(HWND host, ComPtr<ICoreWebView2Controller> controller) : host_(host), controller_(std::move(controller)) {}

    // Turns every exception into an HRESULT, so none escapes through the WebView interface:
    // bad_alloc becomes E_OUTOFMEMORY and anything else becomes E_FAIL.
    template <class F>
    static HResult Guard(F&& f) {
        try {
            return f();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }

    // The order matters. The core view comes first, and everything after it needs it. The subclass
    // goes in before FitToHost, so later host resizes are followed. Then the view is made visible,
    // and only then are the registrations added.
    HRESULT Setup() {
        HRESULT hr = controller_->get_CoreWebView2(core_.Put());
        if (FAILED(hr)) return hr;
        if (!core_) return E_POINTER;
        // The subclass id and its reference data are both this. Close removes the subclass with
        // the same HostProc and id pair.
        if (!SetWindowSubclass(host_, HostProc, reinterpret_cast<UINT_PTR>(this), reinterpret_cast<DWORD_PTR>(this)))
            return HRESULT_FROM_WIN32(GetLastError());
        subclassed_ = true;
        FitToHost();
        hr = controller_->put_IsVisible(TRUE);
        if (FAILED(hr)) return hr;

        using SourceHandler = EventHandler<ICoreWebView2SourceChangedEventHandler, ICoreWebView2SourceChangedEventArgs>;
        using TitleHandler = EventHandler<ICoreWebView2DocumentTitleChangedEventHandler, IUnknown>;
        using WindowHandler =
            EventHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs>;
        using FailedHandler =
            EventHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>;
        // Each handler keeps a raw pointer to this view. detach_ keeps references to all four
        // handlers, so Close can cut their links even while the runtime still holds them.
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
        // One token variable is reused. Each token goes into tokens_ as soon as its add succeeds,
        // so a failure partway leaves exactly the successful registrations to be removed.
        if (FAILED(hr = core_->add_SourceChanged(source.Get(), &token))) return hr;
        tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_SourceChanged(t); });
        if (FAILED(hr = core_->add_DocumentTitleChanged(title.Get(), &token))) return hr;
        tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_DocumentTitleChanged(t); });
        if (FAILED(hr = core_->add_NewWindowRequested(window.Get(), &token))) return hr;
        tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_NewWindowRequested(t); });
        if (FAILED(hr = core_->add_ProcessFailed(failed.Get(), &token))) return hr;
        tokens_.emplace_back(token, [core](EventRegistrationToken t) { core->remove_ProcessFailed(t); });
        return S_OK;
    }

    // The view always fills its host.
    void FitToHost() {
        RECT bounds{};
        if (controller_ && GetClientRect(host_, &bounds)) controller_->put_Bounds(bounds);
    }

    // Before the host goes: registrations removed, then the controller closed.
    // Safe to call more than once, and from inside a notice.
    void Close() {
        // events_ is nulled first, so no notice reaches the layer during teardown. Swapping
        // detach_ out before calling it means a second Close skips it.
        events_ = nullptr;
        if (detach_) std::exchange(detach_, nullptr)();
        // Destroying each EventToken runs its removal closure. This happens while core_ is still
        // set, and each closure holds its own reference anyway.
        tokens_.clear();
        if (subclassed_) {
            subclassed_ = false;
            RemoveWindowSubclass(host_, HostProc, reinterpret_cast<UINT_PTR>(this));
        }
        // controller_ is swapped out before its Close is called, so a re-entrant Close finds null
        // and does not close it twice.
        core_.Reset();
        if (auto controller = std::exchange(controller_, nullptr)) controller->Close();
    }

    // Runs ahead of the host's own procedure. DefSubclassProc passes every message on, so the host
    // still handles its own WM_SIZE and WM_DESTROY.
    static LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<View*>(data);
        if (msg == WM_SIZE) {
            self->FitToHost();
        } else if (msg == WM_DESTROY) {
            // Closing on WM_DESTROY removes the subclass and closes the controller while the host
            // window still exists.
            self->Close();
        }
        return DefSubclassProc(hwnd, msg, wp, lp);
    }

    HWND host_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> core_;
    // EventToken cannot be copied, and so has no implicit move either. A deque's emplace_back
    // never relocates existing elements; a vector would need to.
    std::deque<EventToken> tokens_;
    // Filled by Setup once the handlers exist. It stays empty if Setup fails before creating them.
    std::function<void()> detach_;
    bool subclassed_ = false;
    // Set by Subscribe. While it is null, notices are dropped.
    WebViewEvents* events_ = nullptr;
};

template <class I, class Args>
HRESULT STDMETHODCALLTYPE EventHandler<I, Args>::Invoke(ICoreWebView2*, Args* args) {
    ComPtr<EventHandler> keep = ComPtr<EventHandler>::Retain(this);  // the view may remove us in there
    try {
        // After Detach, view_ is null and the notice is ignored. S_OK is still returned to the
        // runtime.
        if (view_) (view_->*handle_)(args);
    } catch (...) {
        if (view_) view_->Error(std::current_exception());
        else Complain("an error in a notice after its view was gone");
    }
    return S_OK;
}

// One new-window request, valid while the notice is raised.
class Request final : public NewWindowRequest {
public:
    explicit Request(ICoreWebView2NewWindowRequestedEventArgs* args) : args_(args) {}
    HResult GetUri(String& uri) const override {
        return wv2::ReadString([&](LPWSTR* s) { return args_->get_Uri(s); }, uri);
    }
    HResult GetIsUserInitiated(bool& userInitiated) const override {
        BOOL user = FALSE;
        HRESULT hr = args_->get_IsUserInitiated(&user);
        userInitiated = SUCCEEDED(hr) && user != FALSE;
        return hr;
    }
    // Only a view made by this engine can be handed over. A null view clears the new window, and
    // any other WebView is refused with E_INVALIDARG.
    HResult PutNewWindow(WebView* view) override {
        auto* ours = dynamic_cast<View*>(view);
        if (view && !ours) return E_INVALIDARG;
        return args_->put_NewWindow(ours ? ours->Core() : nullptr);
    }
    HResult PutHandled(bool handled) override { return args_->put_Handled(handled ? TRUE : FALSE); }
    HResult GetHandled(bool& handled) const override {
        BOOL h = FALSE;
        HRESULT hr = args_->get_Handled(&h);
        handled = SUCCEEDED(hr) && h != FALSE;
        return hr;
    }

private:
    ICoreWebView2NewWindowRequestedEventArgs* args_;
};

void View::OnNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // With no args or no subscriber, the request is left alone, so the runtime's default handling
    // applies.
    if (!args || !events_) return;
    Request request(args);
    events_->NewWindowRequested(request);
}

// A creation completion: hands the result on exactly once, from the message
// loop, never from inside the call that asked.
template <class I, class Created, class Result>
class Completion final : public ComObject<I> {
public:
    // Makes our object from what the runtime created; a failure is the creation's.
    using Finish = std::function<HRESULT(Created*, Result&)>;
    using Deliver = std::function<void(HResult, Result)>;
    // Unlike Loader-side callers, this Completion carries no library reference. It keeps Later
    // alive through the shared_ptr.
    Completion(const GUID& iid, std::shared_ptr<Later> later, Finish finish, Deliver deliver)
        : ComObject<I>(iid), later_(std::move(later)), finish_(std::move(finish)), deliver_(std::move(deliver)) {}

    // Marks the span of the call that started the creation.
    void Calling(bool inCall) { inCall_ = inCall; }
    // The call failed: its result is the answer, and nothing may follow.
    void Cancel() { deliver_ = nullptr; }

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, Created* created) override {
        // Swapping deliver_ out makes delivery happen at most once. A second Invoke, or one after
        // Cancel, returns at once.
        if (!deliver_) return S_OK;
        auto deliver = std::exchange(deliver_, nullptr);
        HResult hr = errorCode;
        auto result = std::make_shared<Result>();
        try {
            // A success that comes with a null object is treated as E_POINTER, so finish_ never
            // sees a null pointer.
            if (SUCCEEDED(hr) && !created) hr = E_POINTER;
            if (SUCCEEDED(hr)) hr = finish_(created, *result);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        } catch (...) {
            hr = E_FAIL;
        }
        // On any failure the result is reset, so the receiver never gets a half-built object
        // alongside an error.
        if (FAILED(hr)) *result = Result{};
        // The result is held through a shared_ptr because std::function needs a copyable callable.
        // This lets a move-only Result, such as unique_ptr<WebView>, travel in the lambda.
        auto run = [deliver, hr, result] { deliver(hr, std::move(*result)); };
        try {
            // Outside the starting call, delivery is immediate. Inside it, delivery is posted to
            // Later and runs on the next turn of the loop.
            if (!inCall_) run();
            else if (!later_->Post(run)) Complain("a creation completed inside its call could not be deferred");
        } catch (...) {
            Complain("an error escaped a creation completion");
        }
        return S_OK;
    }

private:
    std::shared_ptr<Later> later_;
    Finish finish_;
    Deliver deliver_;
    bool inCall_ = false;
};

class Env final : public Environment {
public:
    Env(ComPtr<ICoreWebView2Environment> env, std::shared_ptr<Later> later)
        : env_(std::move(env)), later_(std::move(later)) {}

    // The host window becomes the view's parent and is subclassed for sizing once the controller
    // arrives.
    void CreateWebView(void* parent, WebViewCompleted completed) override {
        HWND host = static_cast<HWND>(parent);
        using ViewCompletion = Completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                          ICoreWebView2Controller, std::unique_ptr<WebView>>;
        auto handler = Make<ViewCompletion>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, later_,
            [host](ICoreWebView2Controller* created, std::unique_ptr<WebView>& out) {
                std::unique_ptr<View> view;
                HRESULT hr = View::Create(host, ComPtr<ICoreWebView2Controller>::Retain(created), view);
                out = std::move(view);
                return hr;
            },
            std::move(completed));
        // The whole starting call is marked. A completion the runtime delivers synchronously
        // inside it is therefore posted to the loop rather than run in place.
        handler->Calling(true);
        // A dead host gives E_INVALIDARG without calling the runtime. It then reaches the caller
        // through the completion like any other failure.
        HRESULT hr = IsWindow(host) ? env_->CreateCoreWebView2Controller(host, handler.Get()) : E_INVALIDARG;
        // A refused call is reported like any failed creation: later, from the loop.
        if (FAILED(hr)) handler->Invoke(hr, nullptr);
        // Once the call returns, any later completion delivers directly.
        handler->Calling(false);
    }

private:
    ComPtr<ICoreWebView2Environment> env_;
    std::shared_ptr<Later> later_;
};

class WebView2Loader final : public engine::Loader {
public:
    // The library is loaded only on the first call. A failed load is not retried, and every later
    // call returns the same error.
    HResult CreateEnvironmentWithOptions(const String& browserExecutableFolder, const String& userDataFolder,
                                         const EnvironmentOptions& options, EnvironmentCompleted completed) override {
        if (!tried_) {
            tried_ = true;
            Load();
        }
        if (!module_) return kModuleNotFound;
        if (!entry_) return kProcNotFound;
        // Made lazily and shared with every Env and completion, so the message-only window exists
        // only once creation is attempted.
        if (!later_) later_ = std::make_shared<Later>();

        std::wstring folder = Wide(browserExecutableFolder);
        std::wstring data = Wide(userDataFolder);
        auto opts = Make<Options>(options);
        using EnvCompletion = Completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         ICoreWebView2Environment, std::shared_ptr<Environment>>;
        // Each Env captures its own copy of later, keeping the Later alive as long as that
        // environment lives.
        auto later = later_;
        auto handler = Make<EnvCompletion>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, later_,
            [later](ICoreWebView2Environment* env, std::shared_ptr<Environment>& out) {
                out = std::make_shared<Env>(ComPtr<ICoreWebView2Environment>::Retain(env), later);
                return S_OK;
            },
            std::move(completed));
        handler->Calling(true);
        // Empty folder strings are passed as null, which leaves the choice to the runtime.
        HRESULT hr = entry_(folder.empty() ? nullptr : folder.c_str(), data.empty() ? nullptr : data.c_str(),
                            opts.Get(), handler.Get());
        handler->Calling(false);
        // A refused call is reported through hr. Cancel ensures the completion then never
        // delivers, so the caller hears the outcome exactly once. CreateWebView reports its
        // refusals through the completion instead.
        if (FAILED(hr)) handler->Cancel();
        return hr;
    }

private:
    void Load() {
        module_ = LoadLibraryW(kLoaderLibrary);
        if (!module_) {
            Complain("no page engine: WebView2Loader.dll cannot be loaded");
            return;
        }
        // GetProcAddress returns a generic function pointer. Casting through void* converts it to
        // the entry's own signature.
        entry_ = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, kCreateEnvironmentEntry)));
        if (!entry_) Complain("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
    }

    bool tried_ = false;
    // Never freed, so entry_ and the runtime objects it produced stay valid for the whole run.
    HMODULE module_ = nullptr;  // kept for the rest of the run
    CreateCoreWebView2EnvironmentWithOptionsFn entry_ = nullptr;
    std::shared_ptr<Later> later_;
};

}  // namespace

// Each call makes a separate loader, with its own load attempt and its own Later.
std::shared_ptr<engine::Loader> CreateWebView2Loader() { return std::make_shared<WebView2Loader>(); }

}  // namespace vcl::engine
