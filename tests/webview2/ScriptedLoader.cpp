// A WebView2Loader.dll of our own that plays the runtime's part for tests,
// built a second time as the runtime's own EmbeddedBrowserWebView.dll (with
// SELVARA_SCRIPTED_RUNTIME), which exports the runtime's entry instead.
// It records every call it receives, in order, to the file named by
// SELVARA_WV2_LOG, and acts out the script named by SELVARA_WV2_SCRIPT, one
// step per line, each from the caller's message loop (a thread timer):
//
//   call-result HR              the next environment call returns HR at once
//   environment-completes-in-call / controller-completes-in-call
//                               the next such creation completes inside the call that asked
//   complete-environment [HR]   completes the environment (S_OK unless HR)
//   complete-controller [HR]    completes the controller, once it was asked for
//   title TEXT                  the document title changes (\uXXXX for any code unit)
//   source URI new|same         the source changes, with or without a new document
//   new-window URI accept|refuse [user]
//                               a page asks for a window, by the person's click with
//                               "user"; put_NewWindow succeeds or fails
//   process-failed KIND         a process fails (the runtime's number for its kind)
//   click CAPTION               a click on the main window's button of that caption
//   type TEXT | text TEXT       text put into the main window's field, with or without Enter after it
//   resize W H                  the main window's client area becomes W x H
//   snapshot                    records the main window's caption and its field, as UTF-16 units
//   dismiss-box                 records the text of the message box shown and presses its first button
//   close                       asks the main window to close
//   busy-at-unload              (anywhere; the runtime build) DllCanUnloadNow answers S_FALSE
//
// The window's life, as a runtime sees it: it records put_IsVisible,
// NotifyParentWindowPositionChanged with where its parent window then is on
// the screen ("at X,Y"), and TrySuspend and Resume; TrySuspend is refused while
// the controller is visible (ERROR_INVALID_STATE), as the real runtime does,
// and completes from the loop afterwards.
//   suspendable                 (anywhere) the view answers ICoreWebView2_3; without it, a runtime that has none
//   suspend-refused HR          (anywhere) TrySuspend of a hidden view returns HR
//   without-external-schemes    (anywhere) an older runtime, without ICoreWebView2_18
//
// Focus and keys (the controller's notices, and keys as the person types them):
//   move-focus-requested next|previous
//                               the page asks the focus to leave it past its last or first element
//   accelerator VK KIND [ctrl] [alt] [shift]
//                               a key pressed in the page (VK in hex; KIND down, up,
//                               system-down or system-up) with those modifiers held
//   key tab|shift+tab           the key typed on the keyboard
//   focus                       records the window that has the keyboard focus
//
// What a page asks of the person, and what the program answers (each request
// numbered, its answer recorded when the handler returns or, when it took a
// deferral, when the deferral is completed; a deferral let go uncompleted is
// recorded too):
//   permission KIND ORIGIN [user]
//                               a document of ORIGIN asks for the runtime's permission
//                               kind KIND (its number), after the person's click with "user"
//   notification ORIGIN         a page of ORIGIN shows a notification: the runtime asks as
//                               for kind 4 and shows its own notification once allowed
//   fullscreen on|off           the page's element enters or leaves full screen
//   external URI ORIGIN [user]  a link of ORIGIN to a scheme of another program (ORIGIN
//                               "-": the host's own navigation); with Cancel left FALSE
//                               the runtime would ask and start the program itself
//   answer CAPTION              once the main window shows an enabled button of that
//                               caption, clicks it (the prompt bar's answers wait a moment)
//   answer-now CAPTION          clicks that button as soon as it is shown, enabled or not
//   bar                         records the question the bar shows, or that none is shown
//   window                      records the main window's style, where it is, its
//                               placement, the monitor it is on and how many buttons show
//   show maximized|minimized|normal
//                               the person maximises, minimises or restores the main window
//
// The profile's kept permission states (ICoreWebView2Profile4): SetPermissionState
// and GetNonDefaultPermissionSettings are recorded, and complete from the loop
// before the next step.
//   saved-permission KIND ORIGIN STATE
//                               (anywhere) the profile keeps STATE for KIND and ORIGIN from an earlier run
//   permission-state-refused HR (anywhere) each SetPermissionState returns HR at once
//   permission-state-fails HR   (anywhere) each SetPermissionState completes with HR, keeping nothing
//   without-permission-state    (anywhere) the profile has no ICoreWebView2Profile4
//   saved-permissions           records every state the profile keeps
//
// Strings handed out are watched through a malloc spy: each one is recorded
// when handed out and when freed. When the program frees the library it
// records "loader freed" ("runtime freed"); a library still loaded when the
// process ends records "loader loaded until the process ended".
#include <objbase.h>
#include <objidl.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Com.h"
#include "WebView2Abi.h"

using namespace vcl::webview2;

namespace {

// ---- the record -----------------------------------------------------------

FILE* logFile = nullptr;

// Converts a null-terminated UTF-16 string to UTF-8 for the record. A null pointer becomes the
// text "(null)", so a getter that left its value unset still logs a readable line. The first call
// measures the string including its terminator, hence the n - 1 length. An empty input measures 1
// and skips the second call.
std::string Utf8(const wchar_t* w) {
    if (!w) return "(null)";
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// Writes each UTF-16 code unit as four hex digits separated by spaces, so lone surrogates and
// other units that UTF-8 cannot carry stay visible: "Hi" gives "0048 0069". An empty string gives
// "-", so an empty caption still leaves a field in the line.
std::string Units(const std::wstring& w) {
    std::string out;
    char buf[8];
    for (wchar_t c : w) {
        std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(c));
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out.empty() ? "-" : out;
}

// Appends one line to the record. The file is opened on the first call, from SELVARA_WV2_LOG or
// else wv2.log in the current directory, in append mode, so several runs and both builds can add
// to one record. If the open fails, the line is lost and the next call tries again. Each line is
// flushed at once, so the record holds every line written even if the process ends abruptly.
void Log(const std::string& line) {
    if (!logFile) {
        const char* path = std::getenv("SELVARA_WV2_LOG");
        logFile = std::fopen(path ? path : "wv2.log", "ab");
        if (!logFile) return;
    }
    std::fprintf(logFile, "%s\n", line.c_str());
    std::fflush(logFile);
}

// Formats an HRESULT as eight lowercase hex digits, for example E_FAIL as 80004005 and S_OK as
// 00000000. This is the form every "-> " in the record uses.
std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(hr));
    return buf;
}

// ---- strings handed out, watched until freed --------------------------------

std::map<void*, int> liveStrings;
// Numbers handed-out strings from 1, in the order they are handed out, across every getter.
// liveStrings maps each pointer not yet freed to its number.
int nextString = 1;

// COM calls the malloc spy around every task-memory operation once it is registered, and only
// PreFree acts. When the pointer freed is one HandOut recorded, PreFree logs "string-freed #N" and
// drops it from liveStrings. Every other hook passes its size or pointer through unchanged, so
// allocations keep their normal layout and the spy sees the same pointers callers hold.
class Spy final : public IMallocSpy {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMallocSpy)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The spy is one static object that lives as long as the library, so its reference count is
    // not tracked; these fixed values only satisfy the interface.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cb) override { return cb; }
    void* STDMETHODCALLTYPE PostAlloc(void* p) override { return p; }
    void* STDMETHODCALLTYPE PreFree(void* p, BOOL) override {
        auto it = liveStrings.find(p);
        if (it != liveStrings.end()) {
            Log("string-freed #" + std::to_string(it->second));
            liveStrings.erase(it);
        }
        return p;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T cb, void** out, BOOL) override {
        *out = p;
        return cb;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override { return p; }
    void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cb, BOOL) override { return cb; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}
};
// The single spy instance. StartEnvironment registers its address with CoRegisterMallocSpy, and
// DllMain revokes it when the library is freed.
Spy spy;

// Hands out a copy the caller must free with CoTaskMemFree.
HRESULT HandOut(const std::wstring& s, LPWSTR* out, const std::string& what) {
    // A null out pointer is rejected before allocating, so nothing is recorded for it. The copy is
    // allocated with CoTaskMemAlloc so that the spy sees it freed; the loop copies the units and
    // writes the terminator at index size. Each copy gets the next string number and a "what #N
    // text" line, e.g. "view.get_Source #3 about:blank", which pairs with a later "string-freed
    // #3".
    if (!out) return E_POINTER;
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (!p) return E_OUTOFMEMORY;
    for (size_t i = 0; i <= s.size(); ++i) p[i] = i < s.size() ? s[i] : L'\0';
    int id = nextString++;
    liveStrings[p] = id;
    Log(what + " #" + std::to_string(id) + " " + Utf8(p));
    *out = p;
    return S_OK;
}

// ---- COM objects of the scripted runtime ------------------------------------

#define NOT_USED(name, ...)                                          \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {           \
        Log("unexpected " #name);                                    \
        return E_NOTIMPL;                                            \
    }

// Converts UTF-8 from the script to UTF-16, measuring first as Utf8 does.
std::wstring Wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    return w;
}

// \uXXXX becomes that code unit, so that lone surrogates can be written.
std::wstring Unescape(const std::string& utf8) {
    std::wstring w = Wide(utf8), out;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] == L'\\' && i + 5 < w.size() + 0 && w[i + 1] == L'u') {
            out.push_back(static_cast<wchar_t>(std::wcstoul(w.substr(i + 2, 4).c_str(), nullptr, 16)));
            i += 5;
        } else {
            out.push_back(w[i]);
        }
    }
    return out;
}

class ScriptedView;
// The view of the live controller, on which steps raise page events. CompleteController sets it,
// and closing that controller clears it; while it is null, the event steps wait.
ScriptedView* currentView = nullptr;

// The refusal returned wherever a call comes in the wrong state: TrySuspend while visible,
// put_IsVisible or NotifyParentWindowPositionChanged after Close, and a second Complete of a
// deferral.
constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139Fu);
// Set by the "suspendable" line; it decides whether the view answers ICoreWebView2_2 and
// ICoreWebView2_3.
bool suspendable = false;
// What TrySuspend of a hidden view returns, taken from "suspend-refused". S_OK lets the suspension
// be held for Tick to complete.
HRESULT suspendRefusal = S_OK;
// A suspension asked for, completed from the loop.
ICoreWebView2TrySuspendCompletedHandler* pendingSuspend = nullptr;

// Arguments of SourceChanged; get_IsNewDocument answers from the script's "new" or "same" word.
class SourceArgs final : public ComObject<ICoreWebView2SourceChangedEventArgs> {
public:
    explicit SourceArgs(bool isNew) : ComObject(IID_ICoreWebView2SourceChangedEventArgs), isNew_(isNew) {}
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* v) override {
        Log("args.get_IsNewDocument");
        *v = isNew_ ? TRUE : FALSE;
        return S_OK;
    }

private:
    bool isNew_;
};

// Arguments of ProcessFailed. They carry the script's number unchanged, so any kind can be raised,
// whether or not the program knows it.
class FailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit FailedArgs(int kind) : ComObject(IID_ICoreWebView2ProcessFailedEventArgs), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* k) override {
        Log("args.get_ProcessFailedKind");
        *k = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
        return S_OK;
    }

private:
    int kind_;
};

// Arguments of NewWindowRequested. put_NewWindow fails with the same refusal as kInvalidState when
// the script said refuse. Handled is stored, so a handler can read back what it set.
class WindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    WindowArgs(std::wstring uri, bool accept, bool user, ICoreWebView2* self)
        : ComObject(IID_ICoreWebView2NewWindowRequestedEventArgs),
          uri_(std::move(uri)),
          accept_(accept),
          user_(user),
          self_(self) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return HandOut(uri_, uri, "args.get_Uri"); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override {
        HRESULT hr = accept_ ? S_OK : static_cast<HRESULT>(0x8007139Fu);
        // Comparing against self_ separates a program that hands the requesting view back from one
        // that passes another view or null.
        Log(std::string("args.put_NewWindow ") + (w == self_ ? "same-view" : w ? "other" : "null") + " -> " + Hex(hr));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** w) override {
        Log("args.get_NewWindow");
        *w = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
        Log("args.put_Handled " + std::to_string(h));
        handled_ = h;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* h) override {
        Log("args.get_Handled");
        *h = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        Log("args.get_IsUserInitiated " + std::to_string(user_));
        *user = user_ ? TRUE : FALSE;
        return S_OK;
    }
    NOT_USED(GetDeferral, ICoreWebView2Deferral**)
    NOT_USED(get_WindowFeatures, IUnknown**)

private:
    std::wstring uri_;
    bool accept_;
    bool user_;
    ICoreWebView2* self_;
    BOOL handled_ = FALSE;
};


// ---- what a page asks of the person --------------------------------------------

int nextRequest = 1;

// A deferral of one request: completing it records what the handler answered.
class Deferral final : public ComObject<ICoreWebView2Deferral> {
public:
    // what_ is the request's id, e.g. "permission #2", and prefixes every line the deferral
    // writes. answer_ is called only by the first Complete, to read the answer as it stands at
    // that moment.
    Deferral(std::string what, std::function<std::string()> answer)
        : ComObject(IID_ICoreWebView2Deferral), what_(std::move(what)), answer_(std::move(answer)) {}
    // A deferral destroyed without Complete leaves a record line, so a test can see a request that
    // was never answered.
    ~Deferral() override {
        if (!completed_) Log(what_ + " deferral released without Complete");
    }
    // Only the first Complete records the answer and runs answer_. A second one is logged and
    // refused, so the arguments' extra reference is dropped only once.
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (completed_) {
            Log(what_ + " deferral completed again");
            return kInvalidState;
        }
        completed_ = true;
        Log(what_ + " completed " + answer_());
        return S_OK;
    }

private:
    std::string what_;
    std::function<std::string()> answer_;
    bool completed_ = false;
};

// Arguments of PermissionRequested. Each one takes the next request number, in the sequence it
// shares with ExternalArgs, so a permission, then an external link, then a permission are numbered
// #1, #2 and #3. done_ marks that the answer was taken; after that, any put_State is logged as
// late.
class PermissionArgs final : public ComObject<ICoreWebView2PermissionRequestedEventArgs3> {
public:
    PermissionArgs(int kind, std::wstring origin, bool user, bool notification)
        : ComObject(IID_ICoreWebView2PermissionRequestedEventArgs),
          id_("permission #" + std::to_string(nextRequest++)),
          kind_(kind),
          origin_(std::move(origin)),
          user_(user),
          notification_(notification) {}
    // The two later versions of the arguments' interface are answered with this same object, each
    // with a reference for the caller. Any other IID goes to ComObject.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(riid, IID_ICoreWebView2PermissionRequestedEventArgs2) ||
            IsEqualGUID(riid, IID_ICoreWebView2PermissionRequestedEventArgs3)) {
            *out = static_cast<ICoreWebView2PermissionRequestedEventArgs3*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return HandOut(origin_, uri, "args.get_Uri"); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* k) override {
        *k = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
        *state = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        if (done_) Log(id_ + " put_State after the answer was taken");
        state_ = state;
        return S_OK;
    }
    // Taking a deferral stops RaisePermission from recording the answer when the handlers return;
    // Complete records it instead. The extra reference keeps the arguments alive after
    // RaisePermission lets them go. The closure releases that reference after reading the answer,
    // so the arguments may be destroyed inside Complete.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        if (!out) return E_POINTER;
        Log(id_ + " GetDeferral");
        deferred_ = true;
        AddRef();  // the deferral keeps the arguments, as the runtime's does
        *out = new Deferral(id_, [this] {
            done_ = true;
            std::string answer = Answer();
            Release();
            return answer;
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* h) override {
        *h = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
        handled_ = h;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* saves) override {
        *saves = saves_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL saves) override {
        saves_ = saves;
        return S_OK;
    }

    const std::string& Id() const { return id_; }
    bool Deferred() const { return deferred_; }
    // Marks the answer as taken when no deferral was asked for. A later put_State, from a handler
    // that kept the arguments, then shows up in the record.
    void Taken() { done_ = true; }
    // The answer as taken; for a page's notification, whether the runtime then shows
    // its own: only once allowed, never on DEFAULT.
    std::string Answer() const {
        // Example: a notification request answered ALLOW, with SavesInProfile left alone, records
        // "state=N saves-in-profile=1, notification shown by the runtime", where N is ALLOW's
        // number.
        std::string answer =
            "state=" + std::to_string(static_cast<int>(state_)) + " saves-in-profile=" + std::to_string(saves_);
        if (notification_)
            answer += state_ == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? ", notification shown by the runtime"
                                                                    : ", notification not shown";
        return answer;
    }

private:
    std::string id_;
    int kind_;
    std::wstring origin_;
    bool user_;
    bool notification_;
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    BOOL handled_ = FALSE;
    // The runtime's default: an answer is kept in its profile.
    BOOL saves_ = TRUE;
    bool deferred_ = false;
    bool done_ = false;
};

// Arguments of LaunchingExternalUriScheme, numbered in the same sequence as permissions. An empty
// origin, from the script's "-", is handed out as an empty string, not as null. Cancel starts
// FALSE.
class ExternalArgs final : public ComObject<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
public:
    ExternalArgs(std::wstring uri, std::wstring origin, bool user)
        : ComObject(IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs),
          id_("external #" + std::to_string(nextRequest++)),
          uri_(std::move(uri)),
          origin_(std::move(origin)),
          user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return HandOut(uri_, uri, "args.get_Uri"); }
    HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* origin) override {
        return HandOut(origin_, origin, "args.get_InitiatingOrigin");
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    // Works as in PermissionArgs: the deferral holds a reference until Complete, and it records
    // the Cancel value then, instead of RaiseExternal recording it when the handlers return.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        if (!out) return E_POINTER;
        Log(id_ + " GetDeferral");
        deferred_ = true;
        AddRef();
        *out = new Deferral(id_, [this] {
            std::string answer = Answer();
            Release();
            return answer;
        });
        return S_OK;
    }

    const std::string& Id() const { return id_; }
    bool Deferred() const { return deferred_; }
    // Cancel left FALSE is recorded as the runtime going on to ask and start the program itself.
    std::string Answer() const { return cancel_ ? "cancel=1" : "cancel=0 the runtime asks and starts the program"; }

private:
    std::string id_;
    std::wstring uri_, origin_;
    bool user_;
    BOOL cancel_ = FALSE;
    bool deferred_ = false;
};

// ---- the profile's kept permission states ---------------------------------------

// What the runtime's profile keeps, per kind and origin, across runs; DEFAULT is kept as nothing.
std::map<std::pair<int, std::wstring>, int> savedStates;
// Whether the profile answers ICoreWebView2Profile4 (an older runtime does not).
bool withPermissionState = true;
// SetPermissionState refused: at once, as the call's result, or later, in its completion.
HRESULT stateCallResult = S_OK;
// Together with stateCallResult, this sets how SetPermissionState fails. A failing call result
// returns at once, with nothing queued or kept. A failing completion result still queues the
// completion and passes that HRESULT to the handler, but leaves savedStates unchanged.
HRESULT stateCompletionResult = S_OK;
// The profile's completions, run from the loop before the next step, as the runtime calls them later.
std::deque<std::function<void(bool run)>> profileCompletions;

// Runs the queue in order until it is empty. Each closure invokes its handler when run is true;
// when run is false (at Close), it only releases the handler. The front is moved out and popped
// before it is called, so a completion that makes another profile call has that call's completion
// run in the same pass.
void RunProfileCompletions(bool run) {
    while (!profileCompletions.empty()) {
        auto next = std::move(profileCompletions.front());
        profileCompletions.pop_front();
        next(run);
    }
}

// Formats one permission state as "kind=K origin=O state=S". The same text appears in
// SetPermissionState's call line, its completion line and the saved-permissions listing.
std::string StateLine(int kind, const std::wstring& origin, int state) {
    return "kind=" + std::to_string(kind) + " origin=" + Utf8(origin.c_str()) + " state=" + std::to_string(state);
}

// One kept permission state as the profile reports it. Its origin is handed out through HandOut,
// so its free is watched like any other string.
class Setting final : public ComObject<ICoreWebView2PermissionSetting> {
public:
    Setting(int kind, std::wstring origin, int state)
        : ComObject(IID_ICoreWebView2PermissionSetting), kind_(kind), origin_(std::move(origin)), state_(state) {}
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
        *kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PermissionOrigin(LPWSTR* origin) override {
        return HandOut(origin_, origin, "setting.get_PermissionOrigin");
    }
    HRESULT STDMETHODCALLTYPE get_PermissionState(COREWEBVIEW2_PERMISSION_STATE* state) override {
        *state = static_cast<COREWEBVIEW2_PERMISSION_STATE>(state_);
        return S_OK;
    }

private:
    int kind_;
    std::wstring origin_;
    int state_;
};

// Copies savedStates when the list is built, ordered by kind and then origin as the map keeps
// them, so later changes do not alter a list already given out. An index past the end returns
// E_INVALIDARG with the out pointer set to null.
class SettingList final : public ComObject<ICoreWebView2PermissionSettingCollectionView> {
public:
    SettingList() : ComObject(IID_ICoreWebView2PermissionSettingCollectionView) {
        for (const auto& [key, state] : savedStates) entries_.push_back({key.first, key.second, state});
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2PermissionSetting** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index >= entries_.size()) return E_INVALIDARG;
        const Entry& e = entries_[index];
        *out = new Setting(e.kind, e.origin, e.state);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        *count = static_cast<UINT32>(entries_.size());
        return S_OK;
    }

private:
    struct Entry {
        int kind;
        std::wstring origin;
        int state;
    };
    std::vector<Entry> entries_;
};

// The profile answers ICoreWebView2Profile4 only when the script did not say
// without-permission-state, and that QueryInterface is logged either way. Only the two
// permission-state methods act; the others log "unexpected" and return E_NOTIMPL.
class ScriptedProfile final : public ComObject<ICoreWebView2Profile4> {
public:
    ScriptedProfile() : ComObject(IID_ICoreWebView2Profile4) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!IsEqualGUID(riid, IID_ICoreWebView2Profile4)) return ComObject::QueryInterface(riid, out);
        if (!out) return E_POINTER;
        *out = withPermissionState ? static_cast<ICoreWebView2Profile4*>(this) : nullptr;
        if (*out) AddRef();
        const HRESULT hr = *out ? S_OK : E_NOINTERFACE;
        Log("profile.QueryInterface(ICoreWebView2Profile4) -> " + Hex(hr));
        return hr;
    }
    NOT_USED(get_ProfileName, LPWSTR*)
    NOT_USED(get_IsInPrivateModeEnabled, BOOL*)
    NOT_USED(get_ProfilePath, LPWSTR*)
    NOT_USED(get_DefaultDownloadFolderPath, LPWSTR*)
    NOT_USED(put_DefaultDownloadFolderPath, LPCWSTR)
    NOT_USED(get_PreferredColorScheme, std::int32_t*)
    NOT_USED(put_PreferredColorScheme, std::int32_t)
    NOT_USED(ClearBrowsingData, std::int32_t, IUnknown*)
    NOT_USED(ClearBrowsingDataInTimeRange, std::int32_t, double, double, IUnknown*)
    NOT_USED(ClearBrowsingDataAll, IUnknown*)
    NOT_USED(get_PreferredTrackingPreventionLevel, std::int32_t*)
    NOT_USED(put_PreferredTrackingPreventionLevel, std::int32_t)
    HRESULT STDMETHODCALLTYPE SetPermissionState(COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin,
                                                 COREWEBVIEW2_PERMISSION_STATE state,
                                                 ICoreWebView2SetPermissionStateCompletedHandler* handler) override {
        // The call is logged before its arguments are checked, so a null origin appears as
        // "(null)" and a call refused for a null pointer still leaves a line. savedStates changes
        // at call time, not when the completion runs. When the completion result succeeds, state
        // DEFAULT removes the entry and any other state stores it.
        const std::string line = StateLine(kind, origin ? origin : L"(null)", state);
        Log("profile.SetPermissionState " + line + (FAILED(stateCallResult) ? " -> " + Hex(stateCallResult) : ""));
        if (!origin || !handler) return E_POINTER;
        if (FAILED(stateCallResult)) return stateCallResult;
        const HRESULT result = stateCompletionResult;
        if (SUCCEEDED(result)) {
            if (state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) savedStates.erase({kind, origin});
            else savedStates[{kind, origin}] = state;
        }
        // The handler is held until the queued closure runs. Tick runs it with the scripted result
        // before the next step, or Close only releases it if the controller is closed first. The
        // handler's own return value is logged after Invoke.
        handler->AddRef();
        profileCompletions.push_back([handler, result, line](bool run) {
            if (run) {
                const HRESULT hr = handler->Invoke(result);
                Log("profile.SetPermissionState completed " + line + " with " + Hex(result) + " -> " + Hex(hr));
            }
            handler->Release();
        });
        return S_OK;
    }
    // The completion builds its SettingList when it runs, so it reports the states kept at that
    // moment. These include states set by calls queued before it. The count logged is read from
    // that same list.
    HRESULT STDMETHODCALLTYPE GetNonDefaultPermissionSettings(
        ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler* handler) override {
        Log("profile.GetNonDefaultPermissionSettings");
        if (!handler) return E_POINTER;
        handler->AddRef();
        profileCompletions.push_back([handler](bool run) {
            if (run) {
                auto* list = new SettingList;
                UINT32 count = 0;
                list->get_Count(&count);
                const HRESULT hr = handler->Invoke(S_OK, list);
                Log("profile.GetNonDefaultPermissionSettings completed with " + std::to_string(count) + " -> " +
                    Hex(hr));
                list->Release();
            }
            handler->Release();
        });
        return S_OK;
    }
};

// The one profile of the process, created on the first get_Profile and shared by every view, just
// as the states it keeps are global.
ScriptedProfile* profile = nullptr;

// Event tokens come from one counter shared by the view and the controller, starting at 1. No two
// registrations share a token, and a Remove sent to the wrong object finds nothing.
std::int64_t nextToken = 1;

// Implements up to ICoreWebView2_18 but is constructed with IID_ICoreWebView2. QueryInterface
// decides from the script's flags which later versions it admits. Events the tests use keep their
// handlers in handlers_; the other members log "unexpected".
class ScriptedView final : public ComObject<ICoreWebView2_18> {
public:
    ScriptedView() : ComObject(IID_ICoreWebView2) {}

    // Its later versions only when the script says the runtime has them.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // ICoreWebView2_13 is always answered, and the request is logged.
        if (IsEqualGUID(riid, IID_ICoreWebView2_13)) {
            if (!out) return E_POINTER;
            *out = static_cast<ICoreWebView2_13*>(this);
            AddRef();
            Log("view.QueryInterface(ICoreWebView2_13) -> " + Hex(S_OK));
            return S_OK;
        }
        if (IsEqualGUID(riid, IID_ICoreWebView2_18)) {
            if (!out) return E_POINTER;
            *out = withExternalSchemes ? static_cast<ICoreWebView2_18*>(this) : nullptr;
            if (*out) AddRef();
            const HRESULT hr = *out ? S_OK : E_NOINTERFACE;
            Log("view.QueryInterface(ICoreWebView2_18) -> " + Hex(hr));
            return hr;
        }
        // _2 and _3 stand or fall together on suspendable, and both are given the ICoreWebView2_3
        // pointer. A version not named here goes to ComObject.
        const bool later = IsEqualGUID(riid, IID_ICoreWebView2_2) || IsEqualGUID(riid, IID_ICoreWebView2_3);
        if (!later) return ComObject::QueryInterface(riid, out);
        if (!out) return E_POINTER;
        *out = suspendable ? static_cast<ICoreWebView2_3*>(this) : nullptr;
        if (*out) AddRef();
        const HRESULT hr = *out ? S_OK : E_NOINTERFACE;
        Log(std::string("view.QueryInterface(ICoreWebView2_") + (IsEqualGUID(riid, IID_ICoreWebView2_3) ? "3" : "2") +
            ") -> " + Hex(hr));
        return hr;
    }

    NOT_USED(get_Settings, IUnknown**)
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return HandOut(source_, uri, "view.get_Source"); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        Log("view.Navigate " + Utf8(uri));
        return S_OK;
    }
    NOT_USED(NavigateToString, LPCWSTR)
    NOT_USED(add_NavigationStarting, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_NavigationStarting, EventRegistrationToken)
    NOT_USED(add_ContentLoading, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ContentLoading, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return Add("SourceChanged", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken t) override {
        return Remove("SourceChanged", t);
    }
    NOT_USED(add_HistoryChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_HistoryChanged, EventRegistrationToken)
    NOT_USED(add_NavigationCompleted, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_NavigationCompleted, EventRegistrationToken)
    NOT_USED(add_FrameNavigationStarting, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationStarting, EventRegistrationToken)
    NOT_USED(add_FrameNavigationCompleted, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationCompleted, EventRegistrationToken)
    NOT_USED(add_ScriptDialogOpening, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ScriptDialogOpening, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return Add("PermissionRequested", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override {
        return Remove("PermissionRequested", t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return Add("ProcessFailed", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        return Remove("ProcessFailed", t);
    }
    NOT_USED(AddScriptToExecuteOnDocumentCreated, LPCWSTR, IUnknown*)
    NOT_USED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown* handler) override {
        Log("view.ExecuteScript " + Utf8(script) + (handler ? " with a handler" : ""));
        return S_OK;
    }
    NOT_USED(CapturePreview, std::int32_t, IUnknown*, IUnknown*)
    HRESULT STDMETHODCALLTYPE Reload() override {
        Log("view.Reload");
        return S_OK;
    }
    NOT_USED(PostWebMessageAsJson, LPCWSTR)
    NOT_USED(PostWebMessageAsString, LPCWSTR)
    NOT_USED(add_WebMessageReceived, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_WebMessageReceived, EventRegistrationToken)
    NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
    NOT_USED(get_BrowserProcessId, UINT32*)
    NOT_USED(get_CanGoBack, BOOL*)
    NOT_USED(get_CanGoForward, BOOL*)
    HRESULT STDMETHODCALLTYPE GoBack() override {
        Log("view.GoBack");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoForward() override {
        Log("view.GoForward");
        return S_OK;
    }
    NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
    NOT_USED(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return Add("NewWindowRequested", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        return Remove("NewWindowRequested", t);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return Add("DocumentTitleChanged", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken t) override {
        return Remove("DocumentTitleChanged", t);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
        return HandOut(title_, title, "view.get_DocumentTitle");
    }
    NOT_USED(AddHostObjectToScript, LPCWSTR, void*)
    NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
    NOT_USED(OpenDevToolsWindow)
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* h, EventRegistrationToken* t) override {
        return Add("ContainsFullScreenElementChanged", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken t) override {
        return Remove("ContainsFullScreenElementChanged", t);
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* full) override {
        if (!full) return E_POINTER;
        *full = fullScreen_ ? TRUE : FALSE;
        Log("view.get_ContainsFullScreenElement " + std::to_string(*full));
        return S_OK;
    }
    NOT_USED(add_WebResourceRequested, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_WebResourceRequested, EventRegistrationToken)
    NOT_USED(AddWebResourceRequestedFilter, LPCWSTR, std::int32_t)
    NOT_USED(RemoveWebResourceRequestedFilter, LPCWSTR, std::int32_t)
    NOT_USED(add_WindowCloseRequested, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_WindowCloseRequested, EventRegistrationToken)
    NOT_USED(add_WebResourceResponseReceived, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_WebResourceResponseReceived, EventRegistrationToken)
    NOT_USED(NavigateWithWebResourceRequest, IUnknown*)
    NOT_USED(add_DOMContentLoaded, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_DOMContentLoaded, EventRegistrationToken)
    NOT_USED(get_CookieManager, IUnknown**)
    NOT_USED(get_Environment, ICoreWebView2Environment**)
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override {
        // The checks go in this order: a null handler; a view still visible, because put_IsVisible
        // never set FALSE; a suspension already pending; and then the scripted refusal. Only one
        // suspension is held at a time, in pendingSuspend, until Tick completes it or Close drops
        // it.
        const HRESULT hr = !handler ? E_POINTER : visible ? kInvalidState : pendingSuspend ? E_UNEXPECTED : suspendRefusal;
        Log("view.TrySuspend -> " + Hex(hr));
        if (FAILED(hr)) return hr;
        handler->AddRef();
        pendingSuspend = handler;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Resume() override {
        Log("view.Resume");
        return S_OK;
    }
    NOT_USED(get_IsSuspended, BOOL*)
    NOT_USED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, std::int32_t)
    NOT_USED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
    NOT_USED(add_FrameCreated, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_FrameCreated, EventRegistrationToken)
    NOT_USED(add_DownloadStarting, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_DownloadStarting, EventRegistrationToken)
    NOT_USED(add_ClientCertificateRequested, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ClientCertificateRequested, EventRegistrationToken)
    NOT_USED(OpenTaskManagerWindow)
    NOT_USED(PrintToPdf, LPCWSTR, IUnknown*, IUnknown*)
    NOT_USED(add_IsMutedChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_IsMutedChanged, EventRegistrationToken)
    NOT_USED(get_IsMuted, BOOL*)
    NOT_USED(put_IsMuted, BOOL)
    NOT_USED(add_IsDocumentPlayingAudioChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_IsDocumentPlayingAudioChanged, EventRegistrationToken)
    NOT_USED(get_IsDocumentPlayingAudio, BOOL*)
    NOT_USED(add_IsDefaultDownloadDialogOpenChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_IsDefaultDownloadDialogOpenChanged, EventRegistrationToken)
    NOT_USED(get_IsDefaultDownloadDialogOpen, BOOL*)
    NOT_USED(OpenDefaultDownloadDialog)
    NOT_USED(CloseDefaultDownloadDialog)
    NOT_USED(get_DefaultDownloadDialogCornerAlignment, std::int32_t*)
    NOT_USED(put_DefaultDownloadDialogCornerAlignment, std::int32_t)
    NOT_USED(get_DefaultDownloadDialogMargin, POINT*)
    NOT_USED(put_DefaultDownloadDialogMargin, POINT)
    NOT_USED(add_BasicAuthenticationRequested, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_BasicAuthenticationRequested, EventRegistrationToken)
    NOT_USED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR, IUnknown*)
    NOT_USED(add_ContextMenuRequested, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ContextMenuRequested, EventRegistrationToken)
    NOT_USED(add_StatusBarTextChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_StatusBarTextChanged, EventRegistrationToken)
    NOT_USED(get_StatusBarText, LPWSTR*)
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override {
        // The call is logged even when out is null.
        Log("view.get_Profile");
        if (!out) return E_POINTER;
        if (!profile) profile = new ScriptedProfile;  // one for the process, as the runtime's user-data folder
        profile->AddRef();
        *out = profile;
        return S_OK;
    }
    NOT_USED(add_ServerCertificateErrorDetected, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ServerCertificateErrorDetected, EventRegistrationToken)
    NOT_USED(ClearServerCertificateErrorActions, IUnknown*)
    NOT_USED(add_FaviconChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_FaviconChanged, EventRegistrationToken)
    NOT_USED(get_FaviconUri, LPWSTR*)
    NOT_USED(GetFavicon, std::int32_t, IUnknown*)
    NOT_USED(Print, IUnknown*, IUnknown*)
    NOT_USED(ShowPrintUI, std::int32_t)
    NOT_USED(PrintToPdfStream, IUnknown*, IUnknown*)
    NOT_USED(PostSharedBufferToScript, IUnknown*, std::int32_t, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler* h,
                                                             EventRegistrationToken* t) override {
        return Add("LaunchingExternalUriScheme", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken t) override {
        return Remove("LaunchingExternalUriScheme", t);
    }

    // What the controller's put_IsVisible last said.
    bool visible = true;

    // The script's events, raised to every handler registered for them.
    void RaiseTitle(const std::wstring& title) {
        // The title is stored before raising, so a handler's get_DocumentTitle returns the new
        // title. The event carries no arguments object.
        title_ = title;
        Raise<ICoreWebView2DocumentTitleChangedEventHandler>("DocumentTitleChanged", static_cast<IUnknown*>(nullptr));
    }
    // source_ is changed first for the same reason. The arguments are released after every handler
    // has returned.
    void RaiseSource(const std::wstring& uri, bool isNew) {
        source_ = uri;
        auto* args = new SourceArgs(isNew);
        Raise<ICoreWebView2SourceChangedEventHandler>("SourceChanged", args);
        args->Release();
    }
    void RaiseNewWindow(const std::wstring& uri, bool accept, bool user) {
        auto* args = new WindowArgs(uri, accept, user, this);
        Raise<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", args);
        args->Release();
    }
    void RaiseProcessFailed(int kind) {
        auto* args = new FailedArgs(kind);
        Raise<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", args);
        args->Release();
    }
    // Logs the request line before raising. If no handler took a deferral, it marks the request
    // taken and records the answer as the handlers left it. With a deferral, Complete records the
    // answer, possibly in a later step.
    void RaisePermission(int kind, const std::wstring& origin, bool user, bool notification) {
        auto* args = new PermissionArgs(kind, origin, user, notification);
        Log(args->Id() + " kind=" + std::to_string(kind) + " origin=" + Utf8(origin.c_str()) + " user=" +
            std::to_string(user));
        Raise<ICoreWebView2PermissionRequestedEventHandler>("PermissionRequested", args);
        if (!args->Deferred()) {
            args->Taken();
            Log(args->Id() + " answered in the handler " + args->Answer());
        }
        args->Release();
    }
    void RaiseFullScreen(bool on) {
        fullScreen_ = on;
        Raise<ICoreWebView2ContainsFullScreenElementChangedEventHandler>("ContainsFullScreenElementChanged",
                                                                         static_cast<IUnknown*>(nullptr));
    }
    // Follows the same order as RaisePermission: the request line, then the handlers, then the
    // answer unless a deferral was taken.
    void RaiseExternal(const std::wstring& uri, const std::wstring& origin, bool user) {
        auto* args = new ExternalArgs(uri, origin, user);
        Log(args->Id() + " uri=" + Utf8(uri.c_str()) + " origin=" + Utf8(origin.c_str()) + " user=" +
            std::to_string(user));
        Raise<ICoreWebView2LaunchingExternalUriSchemeEventHandler>("LaunchingExternalUriScheme", args);
        if (!args->Deferred()) Log(args->Id() + " answered in the handler " + args->Answer());
        args->Release();
    }
    // True if any handler at all is registered. The title, source, new-window and process-failed
    // steps wait for this, not for their own event.
    bool Subscribed() const { return !handlers_.empty(); }
    bool Subscribed(const std::string& event) const {
        for (auto& [token, entry] : handlers_)
            if (entry.first == event) return true;
        return false;
    }
    // Whether the runtime is recent enough for LaunchingExternalUriScheme.
    static inline bool withExternalSchemes = true;

private:
    // Registers one handler under a fresh token from the shared counter and takes a reference to
    // it, which Remove drops. A null handler or token is refused before any token is used.
    HRESULT Add(const char* event, IUnknown* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        token->value = nextToken++;
        handler->AddRef();
        handlers_[token->value] = {event, handler};
        Log(std::string("view.add_") + event + " token=" + std::to_string(token->value));
        return S_OK;
    }
    // A token that is unknown, or registered for another event, is logged with "unknown". The call
    // still returns S_OK and leaves every registration as it was.
    HRESULT Remove(const char* event, EventRegistrationToken token) {
        auto it = handlers_.find(token.value);
        bool known = it != handlers_.end() && it->second.first == event;
        Log(std::string("view.remove_") + event + " token=" + std::to_string(token.value) + (known ? "" : " unknown"));
        if (known) {
            it->second.second->Release();
            handlers_.erase(it);
        }
        return S_OK;
    }
    template <class H, class A>
    void Raise(const std::string& event, A* args) {
        std::vector<H*> targets;
        for (auto& [token, entry] : handlers_)
            if (entry.first == event) {
                entry.second->AddRef();
                targets.push_back(static_cast<H*>(entry.second));
            }
        for (H* h : targets) {
            HRESULT hr = h->Invoke(this, args);
            Log("raised " + event + " -> " + Hex(hr));
            h->Release();
        }
    }

    std::wstring source_ = L"about:blank";
    std::wstring title_;
    bool fullScreen_ = false;
    std::map<std::int64_t, std::pair<std::string, IUnknown*>> handlers_;
};

// ---- focus and keys: the controller's part ---------------------------------

// The Handled flag both of the controller's notices carry, logged as set.
template <class I>
class HandledArgs : public ComObject<I> {
public:
    // Shared by FocusArgs and KeyArgs: Handled starts FALSE, and both reading and setting it are
    // logged.
    explicit HandledArgs(const GUID& iid) : ComObject<I>(iid) {}
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* h) override {
        Log("args.get_Handled");
        *h = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
        Log("args.put_Handled " + std::to_string(h));
        handled_ = h;
        return S_OK;
    }

private:
    BOOL handled_ = FALSE;
};

class FocusArgs final : public HandledArgs<ICoreWebView2MoveFocusRequestedEventArgs> {
public:
    explicit FocusArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
        : HandledArgs(IID_ICoreWebView2MoveFocusRequestedEventArgs), reason_(reason) {}
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* r) override {
        Log("args.get_Reason");
        *r = reason_;
        return S_OK;
    }

private:
    COREWEBVIEW2_MOVE_FOCUS_REASON reason_;
};

class KeyArgs final : public HandledArgs<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT vk, bool alt)
        : HandledArgs(IID_ICoreWebView2AcceleratorKeyPressedEventArgs), kind_(kind), vk_(vk), alt_(alt) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* k) override {
        *k = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* vk) override {
        *vk = vk_;
        return S_OK;
    }
    // Bit 29 of a key message's lParam is the context code. It is set here when alt is held, as
    // for a system key.
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lp) override {
        *lp = alt_ ? (1 << 29) : 0;
        return S_OK;
    }
    // Fills the fields in the structure's order: a repeat count of 1, the scan code mapped from
    // the virtual key, not extended, the menu-key flag from alt, not previously down, and released
    // for both up kinds.
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* s) override {
        *s = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, MapVirtualKeyW(vk_, MAPVK_VK_TO_VSC), FALSE, alt_ ? TRUE : FALSE,
                                              FALSE, kind_ == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ||
                                                         kind_ == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP};
        return S_OK;
    }

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT vk_;
    bool alt_;
};

class ControllerFocus;
// The focus part of the controller created most recently, on which the focus and key steps raise
// events. It is cleared when that controller is destroyed.
ControllerFocus* currentFocus = nullptr;

// The controller's focus: MoveFocus recorded, and the handlers of the page's
// requests to leave it and of the keys pressed in it.
class ControllerFocus {
public:
    // Not a COM object: it lives inside its ScriptedController and borrows owner_ without a
    // reference, passing it to handlers as the sender. Creating it makes it current, replacing any
    // earlier controller's.
    explicit ControllerFocus(ICoreWebView2Controller* owner) : owner_(owner) { currentFocus = this; }
    // Clears currentFocus only if no later controller has taken it over. It then drops the
    // references its remaining handlers hold.
    ~ControllerFocus() {
        if (currentFocus == this) currentFocus = nullptr;
        for (auto& [token, entry] : handlers_) entry.second->Release();
    }
    ControllerFocus(const ControllerFocus&) = delete;
    ControllerFocus& operator=(const ControllerFocus&) = delete;

    HRESULT MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
        Log("controller.MoveFocus " + std::to_string(static_cast<int>(reason)));
        return S_OK;
    }
    // Follows the same rules as the view's Add and Remove, with tokens from the shared counter and
    // "controller." in the record.
    HRESULT Add(const char* event, IUnknown* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        token->value = nextToken++;
        handler->AddRef();
        handlers_[token->value] = {event, handler};
        Log(std::string("controller.add_") + event + " token=" + std::to_string(token->value));
        return S_OK;
    }
    HRESULT Remove(const char* event, EventRegistrationToken token) {
        auto it = handlers_.find(token.value);
        const bool known = it != handlers_.end() && it->second.first == event;
        Log(std::string("controller.remove_") + event + " token=" + std::to_string(token.value) +
            (known ? "" : " unknown"));
        if (known) {
            it->second.second->Release();
            handlers_.erase(it);
        }
        return S_OK;
    }
    bool Subscribed(const std::string& event) const {
        for (auto& [token, entry] : handlers_)
            if (entry.first == event) return true;
        return false;
    }

    void RaiseMoveFocusRequested(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
        auto* args = new FocusArgs(reason);
        Raise<ICoreWebView2MoveFocusRequestedEventHandler>("MoveFocusRequested", args);
        args->Release();
    }
    void RaiseAcceleratorKeyPressed(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT vk, bool alt) {
        auto* args = new KeyArgs(kind, vk, alt);
        Raise<ICoreWebView2AcceleratorKeyPressedEventHandler>("AcceleratorKeyPressed", args);
        args->Release();
    }

private:
    template <class H, class A>
    void Raise(const std::string& event, A* args) {
        owner_->AddRef();  // a handler may let the controller go
        // Without that reference, a handler releasing the last one would destroy the controller,
        // and with it this object, its handlers_ and owner_, while the loop below still uses them.
        std::vector<H*> targets;
        for (auto& [token, entry] : handlers_)
            if (entry.first == event) {
                entry.second->AddRef();
                targets.push_back(static_cast<H*>(entry.second));
            }
        for (H* h : targets) {
            HRESULT hr = h->Invoke(owner_, args);
            Log("raised " + event + " -> " + Hex(hr));
            h->Release();
        }
        owner_->Release();
    }

    ICoreWebView2Controller* owner_;
    std::map<std::int64_t, std::pair<std::string, IUnknown*>> handlers_;
};

// Owns one ScriptedView for its whole life. After Close, View() returns null, and put_IsVisible
// and NotifyParentWindowPositionChanged are logged as unexpected and refused, while
// get_CoreWebView2 still hands out the view. Focus and key members are passed on to focus_.
class ScriptedController final : public ComObject<ICoreWebView2Controller> {
public:
    explicit ScriptedController(HWND parent)
        : ComObject(IID_ICoreWebView2Controller), view_(new ScriptedView), parent_(parent) {}
    ~ScriptedController() override { view_->Release(); }
    ScriptedView* View() const { return closed_ ? nullptr : view_; }

    NOT_USED(get_IsVisible, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        Log("controller.put_IsVisible " + std::to_string(v) + (closed_ ? " unexpected after Close" : ""));
        if (closed_) return kInvalidState;
        // This flag is what TrySuspend checks and what Tick reads when it completes a suspension.
        view_->visible = v != FALSE;
        return S_OK;
    }
    NOT_USED(get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        // Logs the rectangle as left, top, right, bottom, e.g. "0 0 800 600".
        Log("controller.put_Bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
            std::to_string(r.right) + " " + std::to_string(r.bottom));
        return S_OK;
    }
    NOT_USED(get_ZoomFactor, double*)
    NOT_USED(put_ZoomFactor, double)
    NOT_USED(add_ZoomFactorChanged, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_ZoomFactorChanged, EventRegistrationToken)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        return focus_.MoveFocus(reason);
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return focus_.Add("MoveFocusRequested", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken t) override {
        return focus_.Remove("MoveFocusRequested", t);
    }
    NOT_USED(add_GotFocus, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_GotFocus, EventRegistrationToken)
    NOT_USED(add_LostFocus, IUnknown*, EventRegistrationToken*)
    NOT_USED(remove_LostFocus, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* t) override {
        return focus_.Add("AcceleratorKeyPressed", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
        return focus_.Remove("AcceleratorKeyPressed", t);
    }
    NOT_USED(get_ParentWindow, HWND*)
    NOT_USED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        // Logs the parent's client origin in screen coordinates, so a test can see where the
        // window was when the program gave notice. A parent whose client area starts at screen
        // point 100,130 logs "at 100,130".
        POINT at{0, 0};
        ClientToScreen(parent_, &at);
        Log("controller.NotifyParentWindowPositionChanged at " + std::to_string(at.x) + "," + std::to_string(at.y) +
            (closed_ ? " unexpected after Close" : ""));
        return closed_ ? kInvalidState : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Close does not release the view; the destructor does. It ends what would end with the
        // view: the pending suspension is released without being invoked, and queued profile
        // completions release their handlers without invoking them. currentView is cleared only if
        // it still names this view.
        Log("controller.Close");
        closed_ = true;
        // A suspension still under way ends with the view, untold.
        if (pendingSuspend) {
            Log("view.TrySuspend dropped at Close");
            std::exchange(pendingSuspend, nullptr)->Release();
        }
        if (!profileCompletions.empty()) {
            Log("profile completions dropped at Close");
            RunProfileCompletions(false);
        }
        if (currentView == view_) currentView = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        Log("controller.get_CoreWebView2");
        view_->AddRef();
        *out = view_;
        return S_OK;
    }

private:
    ScriptedView* view_;
    HWND parent_;
    bool closed_ = false;
    ControllerFocus focus_{this};
};

// The steps still to run, in script order. Tick takes one from the front each time, and a step
// that must wait is put back at the front, so later steps never overtake it.
std::deque<std::string> steps;
void CompleteController(HRESULT hr);
HRESULT ParseHr(const std::string& s, HRESULT otherwise);

// Only one environment request and one controller request are held at a time. A second request
// while one is pending is logged and replaces it. pendingParent is the window the controller is
// for, read by CompleteController.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* pendingEnvironment = nullptr;
ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* pendingController = nullptr;
HWND pendingParent = nullptr;

// Its only method creates nothing at once. It logs the parent, its client size and whether it is a
// window, then holds the handler for a later complete-controller step.
class ScriptedEnvironment final : public ComObject<ICoreWebView2Environment> {
public:
    ScriptedEnvironment() : ComObject(IID_ICoreWebView2Environment) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        RECT r{};
        GetClientRect(parent, &r);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%p", static_cast<void*>(parent));
        Log(std::string("environment.CreateCoreWebView2Controller parent=") + buf + " client=" +
            std::to_string(r.right) + "x" + std::to_string(r.bottom) + (IsWindow(parent) ? "" : " not-a-window"));
        if (pendingController) Log("unexpected second controller request while one is pending");
        handler->AddRef();
        pendingController = handler;
        pendingParent = parent;
        // When "controller-completes-in-call" is next, the handler runs before this call returns,
        // and "returns" is logged after it. The record then shows the completion inside the
        // request.
        if (!steps.empty() && steps.front() == "controller-completes-in-call") {
            steps.pop_front();
            CompleteController(S_OK);
            Log("environment.CreateCoreWebView2Controller returns");
        }
        return S_OK;
    }
};

// ---- the script ------------------------------------------------------------

void CompleteEnvironment(HRESULT hr) {
    // Expects a pending request, which the complete-environment step waits for. A failure result
    // is passed with a null environment. The handler's own return value is logged, then both
    // references are dropped.
    auto* handler = std::exchange(pendingEnvironment, nullptr);
    ICoreWebView2Environment* env = SUCCEEDED(hr) ? new ScriptedEnvironment : nullptr;
    HRESULT result = handler->Invoke(hr, env);
    Log("environment completion -> " + Hex(result));
    if (env) env->Release();
    handler->Release();
}

// The new view becomes currentView before the handler runs, so a step run from inside the handler
// finds it. A failure result passes a null controller and leaves currentView unchanged.
void CompleteController(HRESULT hr) {
    auto* handler = std::exchange(pendingController, nullptr);
    ScriptedController* controller = SUCCEEDED(hr) ? new ScriptedController(pendingParent) : nullptr;
    if (controller) currentView = controller->View();
    HRESULT result = handler->Invoke(hr, controller);
    Log("controller completion -> " + Hex(result));
    if (controller) controller->Release();
    handler->Release();
}
// scriptRead makes the script load only once per process, however often an entry is called.
// busyAtUnload comes from busy-at-unload. timer is the thread timer that drives Tick, set once.
bool scriptRead = false;
bool busyAtUnload = false;
UINT_PTR timer = 0;

// Lines are stripped of CR and LF, and blank lines and lines starting with '#' are skipped. The
// "anywhere" settings are applied here, wherever they stand in the script, and never enter steps.
// fgets reads a line longer than 4095 characters in pieces, and each piece is taken as a line.
void ReadScript() {
    if (scriptRead) return;
    scriptRead = true;
    const char* path = std::getenv("SELVARA_WV2_SCRIPT");
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        Log("no script");
        return;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (s.empty() || s[0] == '#') continue;
        if (s == "busy-at-unload") busyAtUnload = true;
        else if (s == "suspendable") suspendable = true;
        else if (s == "without-external-schemes") ScriptedView::withExternalSchemes = false;
        else if (s.rfind("suspend-refused ", 0) == 0) suspendRefusal = ParseHr(s.substr(16), E_FAIL);
        else if (s == "without-permission-state") withPermissionState = false;
        else if (s.rfind("permission-state-refused ", 0) == 0) stateCallResult = ParseHr(s.substr(25), E_FAIL);
        else if (s.rfind("permission-state-fails ", 0) == 0) stateCompletionResult = ParseHr(s.substr(23), E_FAIL);
        else if (s.rfind("saved-permission ", 0) == 0) {
            int kind = 0, state = 0;
            char origin[2048] = "";
            if (std::sscanf(s.c_str() + 17, "%d %2047s %d", &kind, origin, &state) == 3)
                savedStates[{kind, Wide(origin)}] = state;
            else Log("unknown step " + s);
        }
        else steps.push_back(s);
    }
    std::fclose(f);
}

// Finds the first visible top-level window of the calling thread that is not of the dialog class
// "#32770", so an open message box is never taken for the main window. Tick runs on the thread
// that called the entry, so this searches that thread's windows.
HWND MainWindow() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t cls[64];
            GetClassNameW(w, cls, 64);
            if (!IsWindowVisible(w) || std::wstring(cls) == L"#32770") return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Finds the first visible dialog-class top-level window of the calling thread, taken as the
// message box on show.
HWND Box() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t cls[64];
            GetClassNameW(w, cls, 64);
            if (std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Sized from GetWindowTextLengthW, so long texts are not cut off. The extra unit holds the
// terminator and is trimmed.
std::wstring TextOf(HWND w) {
    int n = GetWindowTextLengthW(w);
    std::wstring s(n + 1, L'\0');
    GetWindowTextW(w, s.data(), n + 1);
    s.resize(n);
    return s;
}

struct ChildSearch {
    std::wstring cls, text;
    bool anyText;
    HWND found = nullptr;
};

// A null text matches any text; otherwise the text must match exactly. Class names are compared
// without regard to case. EnumChildWindows walks all descendants, and the first match ends the
// walk.
HWND Child(HWND parent, const std::wstring& cls, const std::wstring* text) {
    ChildSearch search{cls, text ? *text : L"", text == nullptr};
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<ChildSearch*>(p);
            wchar_t c[64];
            GetClassNameW(w, c, 64);
            if (lstrcmpiW(c, s->cls.c_str()) != 0) return TRUE;
            if (!s->anyText && TextOf(w) != s->text) return TRUE;
            s->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Reads hex digits, so a script writes "80004005" for E_FAIL. An empty string gives the caller's
// default. Parsing stops at the first non-hex character, and text with no hex digit gives 0, which
// is S_OK.
HRESULT ParseHr(const std::string& s, HRESULT otherwise) {
    if (s.empty()) return otherwise;
    return static_cast<HRESULT>(std::strtoul(s.c_str(), nullptr, 16));
}

// ---- focus and keys: the steps ------------------------------------------------

// The window with the keyboard focus: its class, its text and, for a field, the selection.
void LogFocus() {
    // GetFocus reports the focus among this thread's windows only. For an Edit field the selection
    // is added, e.g. "selected=0-5 of 5" when all five units are selected.
    HWND focus = GetFocus();
    if (!focus) {
        Log("focus none");
        return;
    }
    wchar_t cls[64] = L"";
    GetClassNameW(focus, cls, 64);
    std::string line = "focus class=" + Utf8(cls) + " text=" + Units(TextOf(focus));
    if (lstrcmpiW(cls, L"Edit") == 0) {
        DWORD start = 0, end = 0;
        SendMessageW(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        line += " selected=" + std::to_string(start) + "-" + std::to_string(end) + " of " +
                std::to_string(TextOf(focus).size());
    }
    Log(line);
}

// Holds the modifiers down in this thread's keyboard state while a key is raised.
class HeldModifiers {
public:
    // Sets this thread's keyboard state, which GetKeyState reads, not the physical keys, so a
    // handler that checks modifiers during the raise sees them. Both the generic and the left-hand
    // codes are set; 0x80 marks a key down, and modifiers not asked for are forced up. The
    // destructor restores the state saved here.
    HeldModifiers(bool ctrl, bool alt, bool shift) {
        GetKeyboardState(saved_);
        BYTE state[256];
        std::copy(std::begin(saved_), std::end(saved_), state);
        struct Held {
            bool down;
            int keys[2];
        };
        const Held held[] = {{ctrl, {VK_CONTROL, VK_LCONTROL}}, {alt, {VK_MENU, VK_LMENU}}, {shift, {VK_SHIFT, VK_LSHIFT}}};
        for (const Held& h : held)
            for (int k : h.keys) state[k] = h.down ? 0x80 : 0;
        SetKeyboardState(state);
    }
    ~HeldModifiers() { SetKeyboardState(saved_); }
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

private:
    BYTE saved_[256] = {};
};

// Sends real keyboard input through SendInput to whatever window has the focus: each held key
// down, the key down and up, then the held keys up. Shift+tab is therefore four events. SendInput
// returns how many events it inserted, and a shorter count is logged.
void Type(std::initializer_list<WORD> held, WORD key) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(in);
    };
    for (WORD h : held) add(h, false);
    add(key, false);
    add(key, true);
    for (WORD h : held) add(h, true);
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) Log("unexpected: SendInput sent " + std::to_string(sent));
}

// A focus or key step: true once run, false while it has to wait; null for any other step.
std::optional<bool> RunKeyboardStep(const std::string& verb, const std::string& rest, const std::string& step) {
    // Waits until a controller exists with a MoveFocusRequested handler. Any word other than
    // "previous" means next.
    if (verb == "move-focus-requested") {
        if (!currentFocus || !currentFocus->Subscribed("MoveFocusRequested")) return false;
        Log("step " + step);
        currentFocus->RaiseMoveFocusRequested(rest == "previous" ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS
                                                                 : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
        return true;
    }
    if (verb == "accelerator") {
        if (!currentFocus || !currentFocus->Subscribed("AcceleratorKeyPressed")) return false;
        Log("step " + step);
        char kind[32] = "", mods[3][16] = {};
        unsigned vk = 0;
        // Example: "accelerator 74 down ctrl" gives virtual key 0x74, kind down, with ctrl held.
        // An unrecognised kind is taken as down, and the modifiers may come in any order.
        std::sscanf(rest.c_str(), "%x %31s %15s %15s %15s", &vk, kind, mods[0], mods[1], mods[2]);
        auto held = [&](const char* m) {
            for (auto& given : mods)
                if (std::string(given) == m) return true;
            return false;
        };
        const std::string k = kind;
        const auto ours = k == "up"            ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP
                          : k == "system-down" ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN
                          : k == "system-up"   ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP
                                               : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        // The modifiers are held only while the handlers run, and they are restored when modifiers
        // goes out of scope.
        HeldModifiers modifiers(held("ctrl"), held("alt"), held("shift"));
        currentFocus->RaiseAcceleratorKeyPressed(ours, vk, held("alt"));
        return true;
    }
    // key and focus wait only for a main window. An unrecognised key name is logged, and the step
    // still counts as run.
    if (verb == "key" || verb == "focus") {
        HWND main = MainWindow();
        if (!main) return false;
        Log("step " + step);
        if (verb == "focus") LogFocus();
        else if (rest == "shift+tab") Type({VK_SHIFT}, VK_TAB);
        else if (rest == "tab") Type({}, VK_TAB);
        else Log("unknown key " + rest);
        return true;
    }
    return std::nullopt;
}


// A step of what a page asks: true once run, false while it has to wait; null for any other step.
std::optional<bool> RunPageRequestStep(const std::string& verb, const std::string& rest, const std::string& step) {
    // Returns null for verbs not in this set, so RunStep goes on to its own.
    static const std::set<std::string> verbs = {"permission", "notification", "fullscreen", "external",
                                                "window",     "answer",       "answer-now", "bar",
                                                "show"};
    if (!verbs.count(verb)) return std::nullopt;
    // answer waits until the button is visible and enabled; answer-now waits only until it is
    // visible. Until a button with that caption exists, the step keeps waiting.
    if (verb == "answer" || verb == "answer-now") {
        HWND main = MainWindow();
        const std::wstring caption = Wide(rest);
        HWND button = main ? Child(main, L"Button", &caption) : nullptr;
        if (!button || !IsWindowVisible(button)) return false;
        if (verb == "answer" && !IsWindowEnabled(button)) return false;
        Log("step " + step);
        // Sent straight to the button, a click reaches even a greyed one: the bar must ignore it itself.
        SendMessageW(button, BM_CLICK, 0, 0);
        return true;
    }
    if (verb == "bar") {
        HWND main = MainWindow();
        if (!main) return false;
        Log("step " + step);
        // The bar's question is taken from the first visible Static descendant that has text. If
        // none is found, "bar none" is recorded.
        std::pair<HWND, std::wstring> found{nullptr, L""};
        EnumChildWindows(
            main,
            [](HWND w, LPARAM p) -> BOOL {
                wchar_t c[64];
                GetClassNameW(w, c, 64);
                if (lstrcmpiW(c, L"Static") != 0 || !IsWindowVisible(w) || TextOf(w).empty()) return TRUE;
                auto* f = reinterpret_cast<std::pair<HWND, std::wstring>*>(p);
                *f = {w, TextOf(w)};
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        Log(found.first ? "bar " + Utf8(found.second.c_str()) : std::string("bar none"));
        return true;
    }
    if (verb == "show") {
        HWND main = MainWindow();
        if (!main) return false;
        Log("step " + step);
        ShowWindow(main, rest == "maximized" ? SW_MAXIMIZE : rest == "minimized" ? SW_MINIMIZE : SW_RESTORE);
        return true;
    }
    if (verb == "window") {
        HWND main = MainWindow();
        if (!main) return false;
        Log("step " + step);
        int buttons = 0;
        EnumChildWindows(
            main,
            [](HWND w, LPARAM p) -> BOOL {
                wchar_t c[64];
                GetClassNameW(w, c, 64);
                if (lstrcmpiW(c, L"Button") == 0 && IsWindowVisible(w)) ++*reinterpret_cast<int*>(p);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&buttons));
        // caption=1 only when both bits of WS_CAPTION are set. normal is the restored rectangle
        // from the placement, and monitor is the full rectangle of the monitor nearest the window.
        // buttons counts visible Button descendants.
        const LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        GetWindowPlacement(main, &wp);
        RECT r{};
        GetWindowRect(main, &r);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &mi);
        auto rect = [](const RECT& x) {
            return std::to_string(x.left) + "," + std::to_string(x.top) + "," + std::to_string(x.right) + "," +
                   std::to_string(x.bottom);
        };
        Log(std::string("window caption=") + ((style & WS_CAPTION) == WS_CAPTION ? "1" : "0") +
            " frame=" + ((style & WS_THICKFRAME) ? "1" : "0") + " maximized=" + (IsZoomed(main) ? "1" : "0") +
            " minimized=" + (IsIconic(main) ? "1" : "0") + " rect=" + rect(r) + " normal=" + rect(wp.rcNormalPosition) +
            " monitor=" + rect(mi.rcMonitor) + " buttons=" + std::to_string(buttons));
        return true;
    }
    const char* event = verb == "fullscreen" ? "ContainsFullScreenElementChanged"
                        : verb == "external" ? "LaunchingExternalUriScheme"
                                             : "PermissionRequested";
    // These verbs wait until a view exists with a handler for their own event. fullscreen needs
    // ContainsFullScreenElementChanged, external needs LaunchingExternalUriScheme, and permission
    // and notification need PermissionRequested.
    if (!currentView || !currentView->Subscribed(event)) return false;
    Log("step " + step);
    ScriptedView* view = currentView;
    // Held across the raise, so a handler that closes and releases the controller does not destroy
    // the view while it is still raising.
    view->AddRef();
    std::vector<std::string> words;
    // Splits on single spaces and skips empty pieces, so doubled spaces do not produce empty
    // words.
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find(' ', at);
        if (end == std::string::npos) end = rest.size();
        if (end > at) words.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    // A trailing word "user" marks a click by the person. notification ignores it and always
    // passes false.
    const bool user = !words.empty() && words.back() == "user";
    if (verb == "permission" && words.size() >= 2) {
        view->RaisePermission(std::atoi(words[0].c_str()), Unescape(words[1]), user, false);
    } else if (verb == "notification" && !words.empty()) {
        view->RaisePermission(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, Unescape(words[0]), false, true);
    } else if (verb == "fullscreen") {
        view->RaiseFullScreen(rest == "on");
    } else if (verb == "external" && words.size() >= 2) {
        // Example: "external x-app:go - user" gives the URI "x-app:go", an empty origin and user
        // true. A permission or external step with too few words is logged as unknown but counts
        // as run.
        view->RaiseExternal(Unescape(words[0]), words[1] == "-" ? L"" : Unescape(words[1]), user);
    } else {
        Log("unknown step " + step);
    }
    view->Release();
    return true;
}

// Runs the first step if it can run now; false while it has to wait.
bool RunStep(const std::string& step) {
    // The verb is the first word, and rest is everything after the first space, or empty if there
    // is none. A step goes first to the keyboard handler, then to the page-request handler; a
    // value from either ends the dispatch.
    size_t space = step.find(' ');
    std::string verb = step.substr(0, space);
    std::string rest = space == std::string::npos ? "" : step.substr(space + 1);
    if (std::optional<bool> ran = RunKeyboardStep(verb, rest, step)) return *ran;
    if (std::optional<bool> ran = RunPageRequestStep(verb, rest, step)) return *ran;
    // Runs at once, needing neither a view nor a window.
    if (verb == "saved-permissions") {
        Log("step " + step);
        if (savedStates.empty()) Log("profile keeps nothing");
        for (const auto& [key, state] : savedStates) Log("profile keeps " + StateLine(key.first, key.second, state));
        return true;
    }
    if (verb == "complete-environment") {
        if (!pendingEnvironment) return false;
        Log("step " + step);
        CompleteEnvironment(ParseHr(rest, S_OK));
        return true;
    }
    if (verb == "complete-controller") {
        if (!pendingController) return false;
        Log("step " + step);
        CompleteController(ParseHr(rest, S_OK));
        return true;
    }
    // These four wait for a view with any handler at all. last is the position of the final space,
    // which splits off the last word.
    if (verb == "title" || verb == "source" || verb == "new-window" || verb == "process-failed") {
        if (!currentView || !currentView->Subscribed()) return false;
        Log("step " + step);
        ScriptedView* view = currentView;
        view->AddRef();
        size_t last = rest.rfind(' ');
        if (verb == "title") {
            view->RaiseTitle(Unescape(rest));
        } else if (verb == "source") {
            view->RaiseSource(Unescape(rest.substr(0, last)), rest.substr(last + 1) == "new");
        } else if (verb == "new-window") {
            const bool user = rest.substr(last + 1) == "user";
            if (user) last = rest.rfind(' ', last - 1);
            const size_t end = user ? rest.rfind(' ') : rest.size();
            view->RaiseNewWindow(Unescape(rest.substr(0, last)), rest.substr(last + 1, end - last - 1) == "accept",
                                 user);
        } else {
            // atoi reads the leading number; a kind that is not a number gives 0.
            view->RaiseProcessFailed(std::atoi(rest.c_str()));
        }
        view->Release();
        return true;
    }
    if (verb == "dismiss-box") {
        // Waits for a box. The text recorded is the last non-empty Static child. IDOK is posted
        // rather than sent, so the box closes from its own loop after this tick returns. This is
        // the one step Tick lets run inside a modal loop.
        HWND box = Box();
        if (!box) return false;
        std::wstring text;
        EnumChildWindows(
            box,
            [](HWND w, LPARAM p) -> BOOL {
                wchar_t c[64];
                GetClassNameW(w, c, 64);
                std::wstring t = TextOf(w);
                if (lstrcmpiW(c, L"Static") == 0 && !t.empty()) *reinterpret_cast<std::wstring*>(p) = t;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&text));
        Log("step " + step);
        Log("box caption=" + Units(TextOf(box)) + " text=" + Utf8(text.c_str()));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return true;
    }
    // Every other verb, unknown ones included, waits for a main window first.
    HWND main = MainWindow();
    if (!main) return false;
    Log("step " + step);
    if (verb == "click") {
        std::wstring caption = Wide(rest);
        HWND button = Child(main, L"Button", &caption);
        if (!button) Log("no button " + rest);
        else SendMessageW(button, BM_CLICK, 0, 0);
    } else if (verb == "type") {
        // type sets the whole text, then sends Enter to the field as a character message.
        HWND edit = Child(main, L"Edit", nullptr);
        if (!edit) {
            Log("no field");
        } else {
            SetWindowTextW(edit, Wide(rest).c_str());
            SendMessageW(edit, WM_CHAR, L'\r', 0);
        }
    } else if (verb == "text") {
        HWND edit = Child(main, L"Edit", nullptr);
        if (!edit) Log("no field");
        else SetWindowTextW(edit, Wide(rest).c_str());
    } else if (verb == "resize") {
        // The script gives the client size. AdjustWindowRectEx turns it into the window size for
        // the window's current styles, without a menu, and the window keeps its position. For
        // "resize 640 480" with a frame of 8 on each side and 31 above, the window becomes 656 x
        // 519.
        int w = 0, h = 0;
        std::sscanf(rest.c_str(), "%d %d", &w, &h);
        RECT r{0, 0, w, h};
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(main, GWL_EXSTYLE)));
        SetWindowPos(main, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    } else if (verb == "snapshot") {
        HWND edit = Child(main, L"Edit", nullptr);
        Log("snapshot caption=" + Units(TextOf(main)) + " field=" + Units(edit ? TextOf(edit) : L""));
    } else if (verb == "close") {
        // Posted, so the window closes after Tick returns, not inside the step.
        PostMessageW(main, WM_CLOSE, 0, 0);
    } else {
        Log("unknown step " + step);
    }
    return true;
}

// running is true while a step runs, so a tick that arrives from a modal loop inside that step
// knows it is nested. spying records whether the malloc spy was registered.
bool running = false;
bool spying = false;

// Runs every 40 ms on the thread that set the timer. Each tick runs queued profile completions,
// then a pending suspension, then at most one step. A suspension completes as suspended only if
// the current view is hidden at that moment. TrySuspend while hidden, followed by
// put_IsVisible(TRUE) before the tick, completes with FALSE.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    RunProfileCompletions(true);
    if (auto* suspended = std::exchange(pendingSuspend, nullptr)) {
        const bool hidden = currentView && !currentView->visible;
        const HRESULT hr = suspended->Invoke(S_OK, hidden ? TRUE : FALSE);
        Log(std::string("view.TrySuspend completed ") + (hidden ? "suspended" : "not-suspended") + " -> " + Hex(hr));
        suspended->Release();
    }
    if (steps.empty()) return;
    // A step may run a modal loop (an error box); inside it only the box is dealt with.
    if (running && steps.front() != "dismiss-box") return;
    std::string step = steps.front();
    steps.pop_front();
    // Only the outermost tick clears running. A nested tick that ran dismiss-box leaves it set for
    // the step still under way.
    bool outer = !running;
    running = true;
    // A step that must wait goes back to the front and is tried again on the next tick.
    if (!RunStep(step)) steps.push_front(step);
    if (outer) running = false;
}

}  // namespace

namespace {

// What both entries do: the call recorded as `call` with its result, the
// options read back, then the environment left to the script.
HRESULT StartEnvironment(const std::string& call, ICoreWebView2EnvironmentOptions* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The script is read first, so a call-result at its front can decide this call's result. The
    // spy is registered on the first call that succeeds in registering it.
    ReadScript();
    if (!spying) spying = SUCCEEDED(CoRegisterMallocSpy(&spy));
    if (!spying) Log("no malloc spy");
    HRESULT hr = S_OK;
    // A call-result applies only at the very front of the script, and this call uses it up. E.g.
    // "call-result 80070002" makes this call return that HRESULT at once.
    if (!steps.empty() && steps.front().rfind("call-result ", 0) == 0) {
        hr = ParseHr(steps.front().substr(12), S_OK);
        steps.pop_front();
    }
    Log(call + " -> " + Hex(hr));
    if (options) {
        // Preset to a non-null value, so the record shows whether a failing QueryInterface clears
        // the out pointer, as COM requires.
        void* other = reinterpret_cast<void*>(1);
        HRESULT qi = options->QueryInterface(IID_ICoreWebView2EnvironmentOptions2, &other);
        Log("options.QueryInterface(EnvironmentOptions2) -> " + Hex(qi) + (other ? " out-not-null" : ""));
        ICoreWebView2EnvironmentOptions* same = nullptr;
        qi = options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&same));
        Log("options.QueryInterface(EnvironmentOptions) -> " + Hex(qi));
        if (same) same->Release();
        struct Getter {
            const char* name;
            HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*);
        };
        // Each getter is called through a member pointer. Its string is freed with CoTaskMemFree,
        // which also accepts null when a getter failed or left the value unset.
        const Getter getters[] = {
            {"AdditionalBrowserArguments", &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments},
            {"Language", &ICoreWebView2EnvironmentOptions::get_Language},
            {"TargetCompatibleBrowserVersion", &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion},
        };
        for (const Getter& g : getters) {
            LPWSTR value = nullptr;
            HRESULT got = (options->*g.get)(&value);
            Log(std::string("options.get_") + g.name + " -> " + Hex(got) + " " + Utf8(value));
            CoTaskMemFree(value);
        }
        // Preset to 2, neither TRUE nor FALSE, so a getter that writes nothing shows in the
        // record.
        BOOL sso = 2;
        options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
        Log("options.get_AllowSingleSignOnUsingOSPrimaryAccount " + std::to_string(sso));
    }
    // The timer is set even when the call then fails, so the script keeps running. With a null
    // window, SetTimer makes a thread timer whose Tick runs from this thread's message loop.
    if (!timer) timer = SetTimer(nullptr, 0, 40, Tick);
    // A failed call returns here, before any reference to the handler is taken.
    if (FAILED(hr)) return hr;
    if (pendingEnvironment) Log("unexpected second environment request while one is pending");
    handler->AddRef();
    pendingEnvironment = handler;
    if (!steps.empty() && steps.front() == "environment-completes-in-call") {
        steps.pop_front();
        CompleteEnvironment(S_OK);
        // Logs e.g. "CreateCoreWebView2EnvironmentWithOptions returns": the entry's name without
        // its arguments, after a completion that ran inside the call.
        Log(call.substr(0, call.find(' ')) + " returns");
    }
    return S_OK;
}

}  // namespace

#ifdef SELVARA_SCRIPTED_RUNTIME

namespace {
// This module's handle, set at attach, so OwnPath can record which file the program loaded.
HMODULE self = nullptr;

std::string OwnPath() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(self, path, MAX_PATH);
    return Utf8(path);
}
}  // namespace

// The runtime's own entry, as the program calls it when no loader library is
// beside it. The options come as a bare IUnknown, as from the loader library.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, LPCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The options arrive as IUnknown and are asked for ICoreWebView2EnvironmentOptions. If that
    // fails, StartEnvironment gets null and reads no options. The reference taken here is released
    // after the call.
    ICoreWebView2EnvironmentOptions* asked = nullptr;
    if (options) options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&asked));
    if (options && !asked) Log("unexpected: the options are not ICoreWebView2EnvironmentOptions");
    HRESULT hr = StartEnvironment(std::string("CreateWebViewEnvironmentWithOptionsInternal checkRunningInstance=") +
                                      std::to_string(static_cast<int>(checkRunningInstance)) +
                                      " runtimeType=" + std::to_string(runtimeType) + " userDataFolder=" +
                                      Utf8(userDataFolder) + " dll=" + OwnPath(),
                                  asked, handler);
    if (asked) asked->Release();
    return hr;
}

// Asked before the runtime is freed; the answer is the script's.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // S_FALSE, from busy-at-unload, tells the program the runtime should stay loaded.
    const HRESULT hr = busyAtUnload ? S_FALSE : S_OK;
    Log("DllCanUnloadNow -> " + Hex(hr));
    return hr;
}

// The word used in DllMain's record lines; the other build uses "loader".
#define LIBRARY_ROLE "runtime"

#else

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Both folder arguments are logged, and null ones appear as "(null)".
    return StartEnvironment(std::string("CreateCoreWebView2EnvironmentWithOptions browserExecutableFolder=") +
                                Utf8(browserExecutableFolder) + " userDataFolder=" + Utf8(userDataFolder),
                            options, handler);
}

#define LIBRARY_ROLE "loader"

#endif

// Nothing of this library may be reached once it is gone: its timer and its
// malloc spy end with it.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
#ifdef SELVARA_SCRIPTED_RUNTIME
    if (reason == DLL_PROCESS_ATTACH) self = instance;
#else
    (void)instance;
#endif
    // Only detach matters here. A non-null reserved at detach means the process is ending. In that
    // case the timer and the spy are left alone, and only that fact is recorded.
    if (reason != DLL_PROCESS_DETACH) return TRUE;
    if (reserved) {
        Log(LIBRARY_ROLE " loaded until the process ended");
        return TRUE;
    }
    // On FreeLibrary the thread timer is killed and the spy revoked, since both would otherwise
    // call into code that is no longer loaded. A failed revoke is logged.
    if (timer) KillTimer(nullptr, timer);
    if (spying) {
        HRESULT hr = CoRevokeMallocSpy();
        if (FAILED(hr)) Log("unexpected: the malloc spy cannot be revoked -> " + Hex(hr));
    }
    Log(LIBRARY_ROLE " freed");
    return TRUE;
}
