// The form built from its stored layout: properties, controls, published fields.
#include "vcl/Forms.h"

#include <algorithm>
#include <set>

#include "Native.h"
#include "vcl/Edge.h"
#include "vcl/Text.h"

namespace vcl {

// Known names set form fields. Color, Position, BorderStyle, Font.Color and Font.Charset accept
// only one listed identifier and change nothing, and any other name goes to TWinControl.
void TForm::ReadProperty(const layout::Property& p, const MethodBinder& binder) {
    const String& n = p.name;
    // Color = clBtnFace passes, while Color = clRed throws an error naming the form, the property
    // and its line.
    auto ident = [&](std::initializer_list<const char16_t*> allowed) {
        const String& v = layout::AsIdent(p);
        for (auto a : allowed)
            if (v == a) return;
        throw EReadError(text::ReadError(Name() + u"." + n, p.line, u"unsupported value " + v));
    };
    // Font.Style and BorderIcons must hold a set, but its items are not used.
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

// Builds one control and then, depth first, its children, so components_ holds every parent before
// its children.
TControl* TForm::CreateControl(const layout::Object& o, TWinControl* parent, const MethodBinder& b) {
    std::unique_ptr<TControl> c;
    if (o.className == u"TEdgeBrowser") c = std::make_unique<TEdgeBrowser>(*this, o.name);
    else if (o.className == u"TPanel") c = std::make_unique<TPanel>(*this, o.name);
    else if (o.className == u"TButton") c = std::make_unique<TButton>(*this, o.name);
    else if (o.className == u"TEdit") c = std::make_unique<TEdit>(*this, o.name);
    else
        throw EReadError(text::ReadError(u"stored layout", o.line, u"class " + o.className + u" not found"));
    // Properties are read before the control is owned or inserted, so a throw here drops it with
    // its unique_ptr.
    for (const auto& p : o.properties) c->ReadProperty(p, b);
    TControl* raw = c.get();
    components_.push_back(std::move(c));
    parent->InsertControl(raw);
    // Only a TWinControl may hold nested objects; any other control with one fails the load at
    // that object's line.
    if (!o.children.empty()) {
        auto* container = dynamic_cast<TWinControl*>(raw);
        if (!container)
            throw EReadError(text::ReadError(u"stored layout", o.line, o.name + u" cannot hold other controls"));
        for (const auto& child : o.children) CreateControl(child, container, b);
    }
    return raw;
}

// The resource name is the class name in upper case, so class TMainForm reads the RCDATA resource
// TMAINFORM.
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

    // A control with no field of its name, a field refusing its class, a repeated name or a field
    // left without a control each stop the load.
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
    // Scaling comes before any peer exists, so a layout at 96 on a 144 screen creates its windows
    // already scaled by 144 over 96.
    if (dpi > 0 && dpi != ppi_) ChangeScale(dpi, ppi_);

    // The window comes first and controls follow in creation order, so every parent has a peer
    // before its children.
    CreatePeer(toolkit);
    for (auto& c : components_) c->CreatePeer(toolkit);
    UpdateTabOrder();
    Loaded();

    // OnCreate is dispatched last, after peers exist and Loaded has run.
    if (OnCreate) Dispatch([this] { OnCreate(this); });
}

}  // namespace vcl
