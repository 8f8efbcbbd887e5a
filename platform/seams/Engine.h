#pragma once
// The seam between the browser control and a page engine. Its shape follows
// what the control needs of the engine: an environment made for a user-data
// folder, a web view made inside a native parent, both completing later from
// the message loop and never inside the call that asked; the view's commands,
// and the three notices the window follows.
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "vcl/Keys.h"
#include "vcl/Permissions.h"
#include "vcl/System.h"

namespace vcl::engine {

struct EnvironmentOptions {
    String TargetCompatibleBrowserVersion;
    bool AllowSingleSignOnUsingOSPrimaryAccount = false;
    String AdditionalBrowserArguments;
    String Language;
};

// Arguments of one new-window request; valid only while the notice is raised.
class WebView;
class NewWindowRequest {
public:
    virtual ~NewWindowRequest() = default;
    virtual HResult GetUri(String& uri) const = 0;
    // Whether the person asked for it in the page (a click), not the page's script alone.
    virtual HResult GetIsUserInitiated(bool& userInitiated) const = 0;
    virtual HResult PutNewWindow(WebView* view) = 0;
    virtual HResult PutHandled(bool handled) = 0;
};

// Arguments of one navigation to a scheme the engine does not load itself
// (mail, telephone, another program's own); valid only while the notice is raised.
class ExternalUriRequest {
public:
    virtual ~ExternalUriRequest() = default;
    virtual HResult GetUri(String& uri) const = 0;
    // The origin of the document that asked, a frame's when a frame asked;
    // empty when the program itself navigated.
    virtual HResult GetInitiatingOrigin(String& origin) const = 0;
    // Whether the person's click (or key) in the page led to it.
    virtual HResult GetIsUserInitiated(bool& userInitiated) const = 0;
    // True: the engine opens nothing and asks nothing itself; the page stays.
    virtual HResult PutCancel(bool cancel) = 0;
};

// A page's request for something that may need the person's consent. The
// listener keeps it and answers when it knows, which may be long after the
// notice: the page waits until then. One that is let go unanswered is
// answered NotNow. Answers after the first do nothing.
class PermissionRequest {
public:
    virtual ~PermissionRequest() = default;
    // The site of the document that asks; of the page it is in (the same
    // for the main frame).
    virtual String Origin() const = 0;
    virtual String PageOrigin() const = 0;
    virtual permissions::Kind Kind() const = 0;
    // Whether the person's own click or key in the page led to it.
    virtual bool IsUserInitiated() const = 0;
    // Allow and Block are decisions the program keeps; NotNow denies this
    // request alone.
    virtual void Answer(permissions::Answer answer) = 0;
};

// Which process of the engine ended or hung. What the control does about it
// depends only on this.
enum class ProcessFailedKind {
    // The engine itself is gone, and the view with it: it has to be made again.
    BrowserProcessExited,
    // The page's process ended; the view is still there and a reload brings the page back.
    RenderProcessExited,
    // The page's process stopped answering; the person's next request decides.
    RenderProcessUnresponsive,
    // A helper process (a frame, the GPU, a utility); the view recovers on its own.
    Other,
};

class WebViewEvents {
public:
    virtual ~WebViewEvents() = default;
    virtual void SourceChanged(bool isNewDocument) = 0;
    virtual void DocumentTitleChanged() = 0;
    // The person moved the view by the engine's own means (its keys for
    // reload, back and forward), not through the control.
    virtual void PersonNavigated() = 0;
    // The return value is what the engine is told once the request is dealt with.
    virtual HResult NewWindowRequested(NewWindowRequest& request) = 0;
    // A process of the engine ended or hung unexpectedly. After
    // BrowserProcessExited the listener may destroy the view before returning;
    // the engine touches nothing of it afterwards.
    virtual void ProcessFailed(ProcessFailedKind kind) = 0;
    // The person tabbed past the page's last focusable element (Next) or
    // before its first (Previous): the focus is to leave the page. True when
    // the listener moved it.
    virtual bool MoveFocusRequested(TFocusReason reason) = 0;
    // A key pressed in the page that the window may want as its shortcut.
    // True: it was one, and the page does not see it.
    virtual bool AcceleratorKeyPressed(const TShortCut& key) = 0;
    // The page entered or left full screen (a video's button, the page's
    // script, Esc in the engine); the view says which.
    virtual void ContainsFullScreenElementChanged() = 0;
    // The page asks to open an address of a scheme the engine does not load.
    // The return value is what the engine is told once the request is dealt with.
    virtual HResult LaunchingExternalUriScheme(ExternalUriRequest& request) = 0;
    // A page asks for something that may need the person's consent.
    virtual void PermissionRequested(std::shared_ptr<PermissionRequest> request) = 0;
    // What a page is told it has when it asks (the Permissions API), without
    // asking the person. origin: the site of the document that asks.
    virtual permissions::State PermissionState(const String& origin, permissions::Kind kind) = 0;
    // The decisions kept for one kind, for an engine that has to be told
    // them before a page asks (notifications, as a page starts).
    virtual std::vector<std::pair<String, permissions::Decision>> KeptDecisions(permissions::Kind kind) = 0;
    // The person asked, from the page's context menu, to see the site's decisions.
    virtual void SitePermissionsRequested() = 0;
    // An error in the engine's own handling of a notice, which it may not let
    // escape into the engine; the listener reports it.
    virtual void EngineError(std::exception_ptr error) = 0;
};

class WebView {
public:
    virtual ~WebView() = default;
    virtual HResult Navigate(const String& uri) = 0;
    virtual HResult GoBack() = 0;
    virtual HResult GoForward() = 0;
    virtual HResult Reload() = 0;
    virtual HResult GetSource(String& uri) const = 0;
    virtual HResult GetDocumentTitle(String& title) const = 0;
    // Puts the keyboard focus into the page: its first (Next) or last
    // (Previous) focusable element, or where it was (Programmatic).
    virtual HResult MoveFocus(TFocusReason reason) = 0;
    // Notices go to at most one listener; nullptr detaches it.
    virtual void Subscribe(WebViewEvents* events) = 0;
    // The window that holds the view moved on the screen: the engine places
    // its own pop-ups (a list of a <select>, an input method's window) from it.
    virtual void ParentWindowMoved() = 0;
    // Whether the person can see the view; false while its window is
    // minimised, when the engine may let the page rest. A failure is the
    // engine's to log: the view goes on either way.
    virtual void SetVisible(bool visible) = 0;
    // Whether an element of the page fills the view as the page's full
    // screen. An engine that never raises ContainsFullScreenElementChanged
    // need not answer.
    virtual HResult GetContainsFullScreenElement(bool& contains) const {
        contains = false;
        return kOk;
    }
    // Makes the page leave its full screen; the view tells the change as
    // ContainsFullScreenElementChanged, as when the page left by itself.
    virtual HResult ExitFullScreen() { return kOk; }
    // A kept decision changed, or was forgotten (Ask): an engine that keeps
    // decisions of its own, or told the page of them, follows.
    virtual void PermissionDecisionChanged(const String& /*origin*/, permissions::Kind /*kind*/,
                                           permissions::Decision /*decision*/) {}
};

// Completions handle their own errors: they never throw into the engine.
using WebViewCompleted = std::function<void(HResult, std::unique_ptr<WebView>)>;

class Environment {
public:
    virtual ~Environment() = default;
    // parent: the native container the view is put in and fills; visible:
    // false for a view made while its window is minimised.
    virtual void CreateWebView(void* parent, bool visible, WebViewCompleted completed) = 0;
};

using EnvironmentCompleted = std::function<void(HResult, std::shared_ptr<Environment>)>;

// What the control asks to start an engine. Returns a failure at once when
// no engine can be had (the module is missing); otherwise completion comes
// later, from the message loop.
class Loader {
public:
    virtual ~Loader() = default;
    virtual HResult CreateEnvironmentWithOptions(const String& browserExecutableFolder,
                                                 const String& userDataFolder,
                                                 const EnvironmentOptions& options,
                                                 EnvironmentCompleted completed) = 0;
};

}  // namespace vcl::engine
