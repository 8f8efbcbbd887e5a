/*
 * Runs the form and application layer: a form reads its stored layout resource, matches the
 * controls it builds against its published fields, scales them to the screen's DPI and then gets
 * native windows through the toolkit. Native window callbacks reach the form through
 * TForm::WindowEvents, which forwards them to form methods. Those methods keep the client size,
 * DPI scale and minimized state, and pass each change on to every owned control. TApplication owns
 * the services, runs the toolkit's loop for its main form and ends it when that form closes.
 * RunApplication wraps startup and the body so that any failure is shown and becomes exit code 1.
 */
#include "vcl/Forms.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>
#include <stdexcept>

#include "Native.h"
#include "vcl/Edge.h"
#include "vcl/Text.h"

namespace vcl {


// Rethrows to learn the kind: framework exceptions give their own message, standard ones give
// their what() text read as UTF-8, and anything else gives a fixed text.
String ExceptionMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return FromUtf8(e.what());
    } catch (...) {
        return u"Unknown error";
    }
}

// The catches run from derived to base, so std::out_of_range is named before std::logic_error can
// claim it; a std::domain_error, which matches nothing more specific, reports as std::logic_error.
String ExceptionClassName(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.ClassName();
    } catch (const std::bad_alloc&) {
        return u"std::bad_alloc";
    } catch (const std::out_of_range&) {
        return u"std::out_of_range";
    } catch (const std::invalid_argument&) {
        return u"std::invalid_argument";
    } catch (const std::length_error&) {
        return u"std::length_error";
    } catch (const std::logic_error&) {
        return u"std::logic_error";
    } catch (const std::runtime_error&) {
        return u"std::runtime_error";
    } catch (const std::exception&) {
        return u"std::exception";
    } catch (...) {
        return u"unknown";
    }
}

// Keeps references to the resources, toolkit and dialogs, so all three must outlive the manager.
TStyleManager::TStyleManager(const Resources& resources, native::Toolkit& toolkit, Dialogs& dialogs)
    : resources_(resources), toolkit_(toolkit), dialogs_(dialogs) {}

// Parses each VCLSTYLE resource in turn and applies the first whose Name matches
// case-insensitively; resources that do not parse are skipped. The style is applied to the toolkit
// before it becomes active_.
bool TStyleManager::TrySetStyle(const String& name, bool showErrorDialog) {
    for (const ResourceEntry* e : resources_.All("VCLSTYLE")) {
        auto style = ParseStyle(e->data);
        if (style && text::EqualsNoCase(style->Name, name)) {
            toolkit_.ApplyStyle(*style);
            active_ = std::move(style);
            return true;
        }
    }
    if (showErrorDialog)
        dialogs_.MessageBox(u"Error", u"Style '" + name + u"' not found", TMsgIcon::Error, {u"&Close"});
    return false;
}

// Adapter handed to the toolkit with the form's window: each native callback is forwarded to the
// form, and a failure inside native code goes to the application's exception handler.
class TForm::WindowEvents : public native::WindowEvents {
public:
    explicit WindowEvents(TForm& f) : form_(f) {}
    void ClientResized(int w, int h) override { form_.ClientResized(w, h); }
    void CloseRequested() override { form_.Close(); }
    void DpiChanged(int dpi) override { form_.DpiChanged(dpi); }
    void Moved() override { form_.WindowMoved(); }
    void Minimized() override { form_.WindowMinimized(); }
    void Restored() override { form_.WindowRestored(); }
    bool ShortCut(const TShortCut& key) override { return form_.IsShortCut(key); }
    void Failed(std::exception_ptr error) override { form_.Application().HandleException(error); }

private:
    TForm& form_;
};

// The form is its own owner, and its name stays empty until Load reads it from the layout.
TForm::TForm(TApplication& application) : TWinControl(*this, u""), app_(application) {}

// Popping from the back works because CreateControl pushes each control before any of its
// children.
TForm::~TForm() {
    // Children go before their parents, the window last.
    while (!components_.empty()) components_.pop_back();
}

// The cast holds because CreatePeer sets the peer from toolkit.CreateForm; before that the result
// is null.
native::Window* TForm::Window() const { return static_cast<native::Window*>(Peer()); }

// Before a peer exists the caption is only stored, and CreatePeer sends it to the window later.
void TForm::SetCaption(const String& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    if (Peer()) Peer()->SetText(caption_);
}

// Updates the stored size at once instead of waiting for the native callback; when the window then
// reports the same size, ClientResized returns early.
void TForm::SetClientSize(int width, int height) {
    if (Window()) Window()->SetClientSize(width, height);
    ClientResized(width, height);
}

// The first call always goes through because sized_ starts false. The old size goes to
// AlignControls: growing from 400×300 to 500×300 aligns with 400 and 300.
void TForm::ClientResized(int width, int height) {
    if (sized_ && width == clientWidth_ && height == clientHeight_) return;
    int oldWidth = clientWidth_, oldHeight = clientHeight_;
    clientWidth_ = width;
    clientHeight_ = height;
    sized_ = true;
    AlignControls(oldWidth, oldHeight);
    if (OnResize) Dispatch([this] { OnResize(this); });
}

// Rescales from ppi_ to the new dpi. ppi_ is scaled too, so an event of 144 on a form at 96 gives
// ppi_ 144, and a second event of 144 is ignored. The window then gets the scaled size and the
// font is reapplied.
void TForm::DpiChanged(int dpi) {
    if (dpi <= 0 || dpi == ppi_) return;
    ChangeScale(dpi, ppi_);
    if (Window()) Window()->SetClientSize(clientWidth_, clientHeight_);
    ApplyFont();
    if (OnResize) Dispatch([this] { OnResize(this); });
}

// A closed form's window is hidden and on its way out: what happens to it
// concerns no control any more.
void TForm::WindowMoved() {
    if (closed_) return;
    for (auto& c : components_) c->FormMoved();
}

void TForm::WindowMinimized() {
    // minimized_ keeps controls from hearing the same change twice when the native window repeats
    // it.
    if (closed_ || minimized_) return;
    minimized_ = true;
    for (auto& c : components_) c->FormMinimizedChanged(true);
}

void TForm::WindowRestored() {
    if (closed_ || !minimized_) return;
    minimized_ = false;
    for (auto& c : components_) c->FormMinimizedChanged(false);
}

// The key counts as handled only when the handler ran to its end inside Dispatch and set handled;
// with no handler nothing is dispatched.
bool TForm::IsShortCut(const TShortCut& key) {
    if (!OnShortCut) return false;
    bool handled = false, completed = false;
    Dispatch([&] {
        OnShortCut(key, handled);
        completed = true;
    });
    return completed && handled;
}

// The tab order is reversed for going backward and rotated to start just after current, wrapping
// round: with A, B, C and current B, going forward tries C and then A. If current is not in the
// list, the search starts at the first control. Controls without a peer are passed over.
bool TForm::SelectNext(const TControl* current, bool forward) {
    std::vector<TControl*> order;
    GetTabOrderList(order);
    if (!forward) std::reverse(order.begin(), order.end());
    auto at = std::find(order.begin(), order.end(), current);
    if (at != order.end()) std::rotate(order.begin(), at + 1, order.end());
    for (TControl* c : order) {
        if (c == current || !c->Peer()) continue;
        c->SetFocus(forward ? TFocusReason::Next : TFocusReason::Previous);
        return true;
    }
    return false;
}

// Scales the client size, font height and ppi_ by numerator over denominator, then every owned
// control.
void TForm::ChangeScale(int numerator, int denominator) {
    clientWidth_ = MulDiv(clientWidth_, numerator, denominator);
    clientHeight_ = MulDiv(clientHeight_, numerator, denominator);
    FontHeight = MulDiv(FontHeight, numerator, denominator);
    ppi_ = MulDiv(ppi_, numerator, denominator);
    for (auto& c : components_) c->ChangeScale(numerator, denominator);
}

void TForm::ApplyFont() {
    // The font height is passed as a magnitude, so stored heights of -11 and 11 give the same
    // font.
    if (Window()) Window()->SetFont({FontName, FontHeight < 0 ? -FontHeight : FontHeight});
}

// A form shown before any resize still fires OnResize once. Setting sized_ here also makes a later
// ClientResized with the unchanged size return early.
void TForm::Show() {
    if (!sized_) {
        sized_ = true;
        if (OnResize) Dispatch([this] { OnResize(this); });
    }
    visible_ = true;
    if (Window()) Window()->Show();
}

// Runs only once: the window is hidden, not destroyed, and closing the main form ends the
// application's loop.
void TForm::Close() {
    if (closed_) return;
    closed_ = true;
    visible_ = false;
    if (Window()) Window()->Hide();
    if (app_.MainForm() == this) app_.Terminate();
}

// Font.Style and BorderIcons must hold a set, but its items are not used.
void TForm::ReadProperty(const layout::Property& p, const MethodBinder& binder) {
    const String& n = p.name;
    auto ident = [&](std::initializer_list<const char16_t*> allowed) {
        const String& v = layout::AsIdent(p);
        for (auto a : allowed)
            if (v == a) return;
        throw EReadError(text::ReadError(Name() + u"." + n, p.line, u"unsupported value " + v));
    };
    if (n == u"Caption") caption_ = layout::AsString(p);
    else if (n == u"ClientWidth") clientWidth_ = static_cast<int>(layout::AsInt(p));
    else if (n == u"ClientHeight") clientHeight_ = static_cast<int>(layout::AsInt(p));
    else if (n == u"PixelsPerInch") ppi_ = static_cast<int>(layout::AsInt(p));
    else if (n == u"Font.Name") FontName = layout::AsString(p);
    else if (n == u"Font.Height") FontHeight = static_cast<int>(layout::AsInt(p));
    else if (n == u"Font.Color") ident({u"clWindowText"});
    else if (n == u"Font.Charset") ident({u"DEFAULT_CHARSET"});
    else if (n == u"Font.Style") layout::AsSet(p);
    else if (n == u"Color") ident({u"clBtnFace"});
    else if (n == u"Position") ident({u"poScreenCenter"});
    else if (n == u"BorderStyle") ident({u"bsSizeable"});
    else if (n == u"BorderIcons") layout::AsSet(p);
    else if (n == u"OnCreate") OnCreate = binder.Bind<TNotifyEvent>(p);
    else if (n == u"OnResize") OnResize = binder.Bind<TNotifyEvent>(p);
    else TWinControl::ReadProperty(p, binder);
}

// Recurses depth first, so components_ holds every parent before its children; a control that is
// not a TWinControl cannot have nested objects.
TControl* TForm::CreateControl(const layout::Object& o, TWinControl* parent, const MethodBinder& b) {
    std::unique_ptr<TControl> c;
    if (o.className == u"TEdgeBrowser") c = std::make_unique<TEdgeBrowser>(*this, o.name);
    else if (o.className == u"TPanel") c = std::make_unique<TPanel>(*this, o.name);
    else if (o.className == u"TButton") c = std::make_unique<TButton>(*this, o.name);
    else if (o.className == u"TEdit") c = std::make_unique<TEdit>(*this, o.name);
    else
        throw EReadError(text::ReadError(u"stored layout", o.line, u"class " + o.className + u" not found"));
    for (const auto& p : o.properties) c->ReadProperty(p, b);
    TControl* raw = c.get();
    components_.push_back(std::move(c));
    parent->InsertControl(raw);
    if (!o.children.empty()) {
        auto* container = dynamic_cast<TWinControl*>(raw);
        if (!container)
            throw EReadError(text::ReadError(u"stored layout", o.line, o.name + u" cannot hold other controls"));
        for (const auto& child : o.children) CreateControl(child, container, b);
    }
    return raw;
}

// Class TMainForm reads the RCDATA resource TMAINFORM, and the layout's root object must name that
// same class.
void TForm::Load() {
    const std::string resource = text::UpperAscii(ToUtf8(ClassName()));
    const ResourceEntry* entry = app_.Env().resources.Find("RCDATA", resource);
    if (!entry) throw EReadError(u"Resource " + FromUtf8(resource) + u" not found");
    layout::Object root = layout::Parse(entry->data);
    if (root.className != ClassName())
        throw EReadError(u"Error reading stored layout: it describes " + root.className + u", not " +
                         ClassName());
    SetName(root.name);
    const PublishedMethods methods = Methods();
    const MethodBinder binder(methods);
    for (const auto& p : root.properties) ReadProperty(p, binder);
    for (const auto& child : root.children) CreateControl(child, this, binder);

    // Every created control needs a published field of its name that accepts it, names must be
    // unique, and every field must be filled.
    std::vector<PublishedField> fields = Fields();
    std::set<String> names;
    for (auto& c : components_) {
        if (!names.insert(c->Name()).second)
            throw EReadError(u"A control named " + c->Name() + u" already exists");
        auto f = std::find_if(fields.begin(), fields.end(),
                              [&](const PublishedField& pf) { return pf.name == c->Name(); });
        if (f == fields.end()) throw EReadError(u"Field " + c->Name() + u" not found");
        if (!f->assign(c.get())) throw EReadError(u"Field " + c->Name() + u" has another class");
    }
    for (const auto& f : fields)
        if (!names.count(f.name)) throw EReadError(u"Control " + f.name + u" is missing from the stored layout");

    native::Toolkit& toolkit = app_.Toolkit();
    const int dpi = toolkit.ScreenDpi();
    // A screen DPI of zero or less leaves the layout's sizes unscaled.
    if (dpi > 0 && dpi != ppi_) ChangeScale(dpi, ppi_);

    // The form's window comes first and controls follow in creation order, so each parent has a
    // peer before its children.
    CreatePeer(toolkit);
    for (auto& c : components_) c->CreatePeer(toolkit);
    UpdateTabOrder();
    Loaded();

    // OnCreate runs last, after every peer exists and Loaded has run.
    if (OnCreate) Dispatch([this] { OnCreate(this); });
}

// The events object goes to SetPeer together with the new window. The window gets the size,
// caption and font; the data of each ICON resource named MAINICON is passed in one call, and with
// none SetIcon is not called.
void TForm::CreatePeer(native::Toolkit& toolkit) {
    auto events = std::make_shared<WindowEvents>(*this);
    SetPeer(toolkit.CreateForm(*events), events);
    Window()->SetClientSize(clientWidth_, clientHeight_);
    Window()->SetText(caption_);
    ApplyFont();
    std::vector<std::string_view> icons;
    for (const ResourceEntry* e : app_.Env().resources.All("ICON", "MAINICON")) icons.push_back(e->data);
    if (!icons.empty()) Window()->SetIcon(icons);
}

// The toolkit and dialogs are dereferenced here, so Services must supply both.
TApplication::TApplication(Services services) : services_(std::move(services)) {
    styles_ = std::make_unique<TStyleManager>(services_.resources, *services_.toolkit, *services_.dialogs);
}

// Forms are destroyed newest first.
TApplication::~TApplication() {
    while (!forms_.empty()) forms_.pop_back();
}

String TApplication::UiLanguage() const { return services_.toolkit->UiLanguage(); }

void TApplication::Initialize() { services_.toolkit->Initialize(); }

// Nothing runs without a main form. Show may dispatch OnResize, whose handler can already
// terminate the application; the loop is then never entered.
void TApplication::Run() {
    if (!mainForm_) return;
    mainForm_->Show();
    if (!terminated_) services_.toolkit->RunLoop();
}

// Only the first call asks the toolkit to quit its loop.
void TApplication::Terminate() {
    if (terminated_) return;
    terminated_ = true;
    services_.toolkit->QuitLoop();
}

// EAbort passes silently; anything else is written to stderr as class and message and shown in a
// box titled Title.
void TApplication::HandleException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return;
    } catch (...) {
    }
    const String message = ExceptionMessage(error);
    std::fprintf(stderr, "%s: %s\n", ToUtf8(ExceptionClassName(error)).c_str(), ToUtf8(message).c_str());
    services_.dialogs->MessageBox(Title, message, TMsgIcon::Stop, {u"OK"});
}

namespace {
// With null dialogs the text reaches only stderr; the result, 1, is the exit code.
int ShowFatalErrorIn(Dialogs* dialogs, std::exception_ptr error) {
    const String text = u"Exception " + ExceptionClassName(error) + u": " + ExceptionMessage(error);
    std::fprintf(stderr, "%s\n", ToUtf8(text).c_str());
    if (dialogs) dialogs->MessageBox(u"Application Error", text, TMsgIcon::Stop, {u"OK"});
    return 1;
}
}  // namespace

int TApplication::ShowFatalError(std::exception_ptr error) { return ShowFatalErrorIn(services_.dialogs.get(), error); }

// Returns 0 when body completes; otherwise it shows the error and returns the exit code of
// ShowFatalError.
int RunGuarded(TApplication& app, const std::function<void()>& body) {
    try {
        body();
        return 0;
    } catch (...) {
        return app.ShowFatalError(std::current_exception());
    }
}

// A failure while building the services or the application cannot use that application's dialogs,
// so the separate dialogs factory is tried for it alone. Failures in body go through RunGuarded,
// and the application is destroyed when this returns.
int RunApplication(const std::function<Services()>& services,
                   const std::function<std::shared_ptr<Dialogs>()>& dialogs,
                   const std::function<void(TApplication&)>& body) {
    std::unique_ptr<TApplication> app;
    try {
        app = std::make_unique<TApplication>(services());
    } catch (...) {
        const auto error = std::current_exception();
        std::shared_ptr<Dialogs> boxes;
        try {
            boxes = dialogs();
        } catch (...) {
            boxes.reset();  // the message still reaches stderr
        }
        return ShowFatalErrorIn(boxes.get(), error);
    }
    return RunGuarded(*app, [&] { body(*app); });
}

}  // namespace vcl
