/*
 * Scripted engine and recording dialogs for tests of the main form and the layer, with creation
 * driven by hand. CreateEnvironmentWithOptions only stores its callback, and CompleteEnvironment
 * answers it with a new FakeEnvironment. That environment's CreateWebView stores the next
 * callback, and CompleteWebView answers it with a FakeView. These calls must come in that order,
 * and Ready makes both. Views and new-window requests append each call to one log owned by
 * FakeEngine, which keeps their relative order, and the Raise methods set state before notifying
 * the subscribed events. Harness builds a TApplication on these fakes with a toolkit, resources, a
 * data-folder resolver and a clock that can be pinned.
 */
#pragma once
// A scripted engine and recording message boxes for tests of the window and
// the layer: the test decides when each creation step completes, and reads
// back every call the control made of the engine.
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppResources.h"
#include "Engine.h"
#include "FakeToolkit.h"
#include "Native.h"
#include "Unit1.h"
#include "vcl/Edge.h"
#include "vcl/Forms.h"

namespace selvara::test {

using vcl::HResult;
using vcl::String;

// Converts to UTF-8 for the log and for comparing control names.
inline std::string U8(const String& s) { return vcl::ToUtf8(s); }

class FakeView : public vcl::engine::WebView {
public:
    explicit FakeView(std::vector<std::string>& log) : log_(log) {}
    // Logs and records each navigation, then returns navigateResult, so a test can make a
    // navigation fail and still see it was asked for.
    HResult Navigate(const String& uri) override {
        log_.push_back("Navigate " + U8(uri));
        navigations.push_back(uri);
        return navigateResult;
    }
    HResult GoBack() override { return Log("GoBack"); }
    HResult GoForward() override { return Log("GoForward"); }
    HResult Reload() override { return Log("Reload"); }
    // Fills in the stored address even when sourceResult is a failure, so the caller's handling of
    // a failed call shows in the test.
    HResult GetSource(String& uri) const override {
        uri = source;
        return sourceResult;
    }
    HResult GetDocumentTitle(String& t) const override {
        t = title;
        return titleResult;
    }
    // Focus moves are kept apart from the log, each with its reason.
    HResult MoveFocus(vcl::TFocusReason reason) override {
        focusMoves.push_back(reason);
        return vcl::kOk;
    }
    // Keeps a single subscriber, and a later call replaces it. Until the first call, the Raise
    // methods notify nobody.
    void Subscribe(vcl::engine::WebViewEvents* e) override { events = e; }
    void ParentWindowMoved() override { log_.push_back("ParentWindowMoved"); }
    void SetVisible(bool visible) override { log_.push_back(visible ? "SetVisible true" : "SetVisible false"); }
    HResult GetContainsFullScreenElement(bool& contains) const override {
        contains = fullScreen;
        return vcl::kOk;
    }
    // As WebKit and WebView2 do, the page's leaving is told later.
    HResult ExitFullScreen() override { return Log("ExitFullScreen"); }
    // Sets the state before the notice, so a handler that calls GetContainsFullScreenElement sees
    // the new value.
    void RaiseFullScreen(bool full) {
        fullScreen = full;
        if (events) events->ContainsFullScreenElementChanged();
    }
    void PermissionDecisionChanged(const String& origin, vcl::permissions::Kind kind,
                                   vcl::permissions::Decision decision) override {
        // Turns the decision into a word for the log. Any value other than Allow or Block logs as
        // ask.
        const char* d = decision == vcl::permissions::Decision::Allow   ? "allow"
                        : decision == vcl::permissions::Decision::Block ? "block"
                                                                        : "ask";
        log_.push_back("Decision " + U8(origin) + " " + vcl::permissions::KindName(kind) + " " + d);
    }

    // What the engine reports.
    void RaiseTitle(const String& t) {
        // Stores the title before DocumentTitleChanged so the handler reads the new one.
        title = t;
        if (events) events->DocumentTitleChanged();
    }
    // Stores the address first, and passes isNewDocument to SourceChanged as given.
    void RaiseSource(const String& uri, bool isNewDocument) {
        source = uri;
        if (events) events->SourceChanged(isNewDocument);
    }

    std::vector<String> navigations;
    std::vector<vcl::TFocusReason> focusMoves;
    // A fresh view reports about:blank until RaiseSource changes it.
    String source = u"about:blank";
    String title;
    // Each defaults to kOk, and a test sets one to a failure to exercise that path.
    HResult navigateResult = vcl::kOk, sourceResult = vcl::kOk, titleResult = vcl::kOk;
    bool fullScreen = false;
    vcl::engine::WebViewEvents* events = nullptr;

private:
    // Logs a step that has no result of its own and always reports success.
    HResult Log(const char* what) {
        log_.push_back(what);
        return vcl::kOk;
    }
    // This log is owned by FakeEngine, which must outlive the view.
    std::vector<std::string>& log_;
};

class FakeRequest : public vcl::engine::NewWindowRequest {
public:
    // Logs into the same vector as the view, so PutNewWindow and PutHandled appear in order among
    // the view's calls.
    FakeRequest(String uri, std::vector<std::string>& log) : uri_(std::move(uri)), log_(log) {}
    HResult GetUri(String& uri) const override {
        uri = uri_;
        return vcl::kOk;
    }
    HResult GetIsUserInitiated(bool& user) const override {
        user = userInitiated;
        return vcl::kOk;
    }
    // Keeps the offered view and logs the call before returning putNewWindowResult, so a refused
    // view is still recorded.
    HResult PutNewWindow(vcl::engine::WebView* view) override {
        offered = view;
        log_.push_back("PutNewWindow");
        return putNewWindowResult;
    }
    HResult PutHandled(bool h) override {
        handled = h;
        log_.push_back(h ? "PutHandled true" : "PutHandled false");
        return vcl::kOk;
    }
    vcl::engine::WebView* offered = nullptr;
    bool handled = false;
    bool userInitiated = false;
    HResult putNewWindowResult = vcl::kOk;

private:
    String uri_;
    std::vector<std::string>& log_;
};

// A page's request for consent; records the answers the control gives it.
class FakePermissionRequest : public vcl::engine::PermissionRequest {
public:
    // An empty page origin makes the page origin equal to the requesting origin.
    FakePermissionRequest(String origin, vcl::permissions::Kind kind, String pageOrigin = {})
        : origin_(std::move(origin)), page_(pageOrigin.empty() ? origin_ : std::move(pageOrigin)), kind_(kind) {}
    String Origin() const override { return origin_; }
    String PageOrigin() const override { return page_; }
    vcl::permissions::Kind Kind() const override { return kind_; }
    bool IsUserInitiated() const override { return userInitiated; }
    // Keeps every answer in order, so a test can tell one answer from a request answered twice.
    void Answer(vcl::permissions::Answer answer) override { answers.push_back(answer); }
    bool userInitiated = true;
    std::vector<vcl::permissions::Answer> answers;

private:
    String origin_, page_;
    vcl::permissions::Kind kind_;
};

class FakeExternalRequest : public vcl::engine::ExternalUriRequest {
public:
    FakeExternalRequest(String uri, String origin, bool user)
        : uri_(std::move(uri)), origin_(std::move(origin)), user_(user) {}
    HResult GetUri(String& uri) const override {
        uri = uri_;
        return vcl::kOk;
    }
    HResult GetInitiatingOrigin(String& origin) const override {
        origin = origin_;
        return vcl::kOk;
    }
    HResult GetIsUserInitiated(bool& user) const override {
        user = user_;
        return vcl::kOk;
    }
    // Records whether the control cancelled the launch of the outside address. It stays false
    // until PutCancel(true).
    HResult PutCancel(bool c) override {
        cancel = c;
        return vcl::kOk;
    }
    bool cancel = false;

private:
    String uri_, origin_;
    bool user_;
};

class FakeEnvironment : public vcl::engine::Environment {
public:
    // With fails set, it throws before recording anything, so parent, visible and requests keep
    // their old values. Otherwise it stores the callback until CompleteWebView.
    void CreateWebView(void* parent, bool visible, vcl::engine::WebViewCompleted completed) override {
        if (fails) throw std::runtime_error("no room for a view");
        this->parent = parent;
        this->visible = visible;
        ++requests;
        pending = std::move(completed);
    }
    void* parent = nullptr;
    bool visible = true;
    int requests = 0;
    bool fails = false;
    vcl::engine::WebViewCompleted pending;
};

class FakeEngine : public vcl::engine::Loader {
public:
    // Counts the request and records the folder and options before checking loadResult, so a
    // failed load can still be inspected. On failure the callback is dropped and only the error is
    // returned.
    HResult CreateEnvironmentWithOptions(const String&, const String& userDataFolder,
                                         const vcl::engine::EnvironmentOptions& opts,
                                         vcl::engine::EnvironmentCompleted completed) override {
        ++requests;
        folder = userDataFolder;
        options = opts;
        if (!vcl::Succeeded(loadResult)) return loadResult;
        pending = std::move(completed);
        return vcl::kOk;
    }

    // Needs a callback stored by an earlier request. A fresh FakeEnvironment replaces any earlier
    // one, and viewFails makes its CreateWebView throw. On failure the callback gets no
    // environment, though environment still points at the new one.
    void CompleteEnvironment(HResult hr = vcl::kOk, bool viewFails = false) {
        environment = std::make_shared<FakeEnvironment>();
        environment->fails = viewFails;
        // The callback is moved out before the call, so a callback that starts another request can
        // store its own callback without being overwritten while it runs.
        auto done = std::move(pending);
        done(hr, vcl::Succeeded(hr) ? environment : nullptr);
    }
    // Needs CompleteEnvironment first, for both environment and its stored callback. On success
    // view points at the new view, whose ownership passes to the callback. On failure the callback
    // gets null and view keeps its previous value.
    void CompleteWebView(HResult hr = vcl::kOk) {
        std::unique_ptr<FakeView> v;
        if (vcl::Succeeded(hr)) {
            v = std::make_unique<FakeView>(log);
            view = v.get();
        }
        auto done = std::move(environment->pending);
        done(hr, std::move(v));
    }
    // The common path in one step: the environment and the view both succeed, and the view comes
    // back for the test to drive.
    FakeView& Ready() {
        CompleteEnvironment();
        CompleteWebView();
        return *view;
    }

    // Set to a failure to make the environment request fail at once.
    HResult loadResult = vcl::kOk;
    int requests = 0;
    String folder;
    vcl::engine::EnvironmentOptions options;
    vcl::engine::EnvironmentCompleted pending;
    std::shared_ptr<FakeEnvironment> environment;
    // Does not own the view, which was handed to the completion callback.
    FakeView* view = nullptr;
    // Every logged call of the views and requests, in the order they were made.
    std::vector<std::string> log;
};

class RecordingDialogs : public vcl::Dialogs {
public:
    struct Box {
        String caption, text;
        vcl::TMsgIcon icon;
        std::vector<String> buttons;
    };
    // Records each box and answers 0 for every one.
    int MessageBox(const String& caption, const String& text, vcl::TMsgIcon icon,
                   const std::vector<String>& buttons) override {
        boxes.push_back({caption, text, icon, buttons});
        return 0;
    }
    std::vector<Box> boxes;
};

// One control's name and expected rectangle, as listed in kStored.
struct Bounds {
    const char* name;
    int left, top, width, height;
};

// The stored layout at 96 dpi, with the toolbar already placed for the stored size.
inline const Bounds kStored[] = {
    {"EdgeBrowser1", 8, 48, 1418, 679}, {"Panel1", 19, 3, 1380, 38},   {"Button2", 80, 7, 75, 25},
    {"Button3", 192, 7, 75, 25},        {"Button4", 304, 7, 75, 25},   {"Button5", 408, 7, 75, 25},
    {"edtURL", 512, 7, 305, 23},        {"Button1", 832, 7, 89, 25},   {"Button6", 1008, 7, 75, 25},
    {"Button7", 1112, 7, 75, 25},       {"Button8", 1216, 6, 75, 25},
};

// Finds a form control by its Name among the eleven listed. Any other name gives null.
inline vcl::TControl* ControlByName(TForm1& f, const std::string& name) {
    vcl::TControl* all[] = {f.EdgeBrowser1, f.Panel1,  f.Button1, f.Button2, f.Button3, f.Button4,
                            f.Button5,      f.Button6, f.Button7, f.Button8, f.edtURL};
    for (auto* c : all)
        if (U8(c->Name()) == name) return c;
    return nullptr;
}

// One application with the real stored layout, a toolkit (the fake one unless
// a test brings the platform's), a scripted engine and recorded message boxes.
struct Harness {
    // The toolkit defaults to a fresh FakeToolkit. With any other toolkit, fake is null.
    explicit Harness(vcl::Resources resources = AppResources(),
                     std::shared_ptr<vcl::native::Toolkit> toolkit = std::make_shared<FakeToolkit>()) {
        fake = dynamic_cast<FakeToolkit*>(toolkit.get());
        vcl::Services s;
        s.toolkit = std::move(toolkit);
        s.dialogs = dialogs;
        s.engine = engine;
        s.resources = std::move(resources);
        // The platform's part, as a desktop with this local data folder would do it.
        s.userDataFolder = [this](const String& setting) {
            // Replaces the first %LOCALAPPDATA% in the setting with localAppData, so
            // "%LOCALAPPDATA%\X" becomes "/home/tester/.local/share\X". A setting without it comes
            // back unchanged.
            String folder = setting;
            const String var = u"%LOCALAPPDATA%";
            if (auto at = folder.find(var); at != String::npos) folder.replace(at, var.size(), localAppData);
            return folder;
        };
        // now is read on each call rather than when the harness is built, so a test can pin or
        // move the clock at any point. An unset now falls through to the real clock.
        s.clock = [this] { return now ? *now : std::chrono::steady_clock::now(); };
        // The services move into the application. The harness keeps its own shared pointers to the
        // engine and the dialogs for reading back.
        app = std::make_unique<vcl::TApplication>(std::move(s));
        app->Title = u"Selvara浏览器";
    }
    // The application creates the form and owns it.
    TForm1& CreateForm() { return *app->CreateForm<TForm1>(); }
    // Requires the fake toolkit and a form already created.
    FakeWindow& Window() const { return *fake->lastWindow; }

    // Declared before app, so app, being declared last, is destroyed before them.
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    String localAppData = u"/home/tester/.local/share";
    std::optional<std::chrono::steady_clock::time_point> now;  // unset: the real clock
    FakeToolkit* fake = nullptr;  // null when the test runs on the platform's toolkit
    std::unique_ptr<vcl::TApplication> app;
};

}  // namespace selvara::test
