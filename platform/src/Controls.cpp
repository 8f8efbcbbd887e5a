/*
 * Turns stored layout properties into controls, holds each control's bounds before and after its
 * native widget exists, and sends toolkit callbacks on to event handlers. The usual order is that
 * ReadProperty fills the fields, CreatePeer builds the widget inside the parent's widget, and
 * SetPeer pushes the stored bounds to it. After that, SetBounds and ChangeScale keep the widget in
 * step. Dispatch runs every handler, so a handler's error goes to the application's default
 * handling and never into the toolkit's callback.
 */
#include "vcl/Controls.h"

#include <algorithm>
#include <cstdlib>

#include "Native.h"
#include "vcl/Forms.h"
#include "vcl/Text.h"

namespace vcl {

namespace {
[[noreturn]] void Unknown(const TControl& c, const layout::Property& p) {
    throw EReadError(text::ReadError(c.Name() + u"." + p.name, p.line, u"property does not exist"));
}

int ToInt(const layout::Property& p) {
    return static_cast<int>(layout::AsInt(p));
}
}  // namespace

// Rounds half away from zero, using 64-bit intermediates. MulDiv(5, 3, 2) gives (15 + 1) / 2 = 8,
// and MulDiv(-5, 3, 2) gives -8. A zero denominator returns -1 instead of dividing.
int MulDiv(int value, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long n = static_cast<long long>(value) * numerator;
    long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    bool negative = (n < 0) != (denominator < 0);
    long long q = (std::llabs(n) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -q : q);
}

const PublishedMethod& MethodBinder::Find(const layout::Property& p) const {
    // The property's value is an identifier naming a published method. An unknown name fails the
    // whole read with its line.
    const String& name = layout::AsIdent(p);
    auto it = methods_.find(name);
    if (it == methods_.end())
        throw EReadError(text::ReadError(p.name, p.line, u"method " + name + u" not found"));
    return it->second;
}

void MethodBinder::ThrowWrongType(const layout::Property& p) const {
    throw EReadError(text::ReadError(p.name, p.line, u"method " + layout::AsIdent(p) + u" does not fit the event"));
}

TControl::TControl(TForm& owner, String name) : owner_(owner), name_(std::move(name)) {}
TControl::~TControl() = default;

void* TControl::Handle() const { return peer_ ? peer_->Handle() : nullptr; }

void TControl::SetPeer(std::unique_ptr<native::Widget> peer, std::shared_ptr<void> sink) {
    // The sink is the events object whose reference was handed to the toolkit. Keeping it here
    // keeps it alive alongside the widget. The peer must not be null, because it is dereferenced
    // at once.
    sink_ = std::move(sink);
    peer_ = std::move(peer);
    peer_->SetBounds(left_, top_, width_, height_);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // An unchanged rectangle returns early, so neither the widget nor BoundsChanged hears of it.
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    int oldWidth = width_, oldHeight = height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (peer_) peer_->SetBounds(left_, top_, width_, height_);
    // Gets the old size so that a container can move its anchored children by the difference. A
    // move that keeps the size still calls this.
    BoundsChanged(oldWidth, oldHeight);
}

void TControl::BoundsChanged(int, int) {}

void TControl::Dispatch(const std::function<void()>& handler) const {
    try {
        handler();
    } catch (...) {
        owner_.Application().HandleException(std::current_exception());
    }
}

// Writes the fields directly, without SetBounds: the layout is read before any widget exists, and
// SetPeer applies these values later.
void TControl::ReadProperty(const layout::Property& p, const MethodBinder&) {
    if (p.name == u"Left") {
        left_ = ToInt(p);
    } else if (p.name == u"Top") {
        top_ = ToInt(p);
    } else if (p.name == u"Width") {
        width_ = ToInt(p);
    } else if (p.name == u"Height") {
        height_ = ToInt(p);
    } else if (p.name == u"TabOrder") {
        TabOrder = ToInt(p);
    } else if (p.name == u"Anchors") {
        // Starts with no anchors, so the stored set names exactly the sides that are on. An
        // unknown anchor fails with its line.
        TAnchors a{false, false, false, false};
        for (const auto& id : layout::AsSet(p)) {
            if (id.name == u"akLeft") a.akLeft = true;
            else if (id.name == u"akTop") a.akTop = true;
            else if (id.name == u"akRight") a.akRight = true;
            else if (id.name == u"akBottom") a.akBottom = true;
            else throw EReadError(text::ReadError(name_ + u".Anchors", p.line, u"unknown anchor " + id.name));
        }
        Anchors = a;
    } else {
        Unknown(*this, p);
    }
}

// Scales each coordinate on its own and skips BoundsChanged, so anchored children are not shifted
// a second time. At 96 to 144, Left 10 becomes 15.
void TControl::ChangeScale(int numerator, int denominator) {
    left_ = MulDiv(left_, numerator, denominator);
    top_ = MulDiv(top_, numerator, denominator);
    width_ = MulDiv(width_, numerator, denominator);
    height_ = MulDiv(height_, numerator, denominator);
    if (peer_) peer_->SetBounds(left_, top_, width_, height_);
}

void TControl::CreatePeer(native::Toolkit&) {}

void TControl::SetFocus(TFocusReason reason) {
    // Does nothing before the widget exists, or while CanFocus says no.
    if (peer_ && CanFocus()) peer_->SetFocus(reason);
}

void TWinControl::InsertControl(TControl* child) {
    children_.push_back(child);
    child->SetParent(this);
}

void TWinControl::BoundsChanged(int oldWidth, int oldHeight) {
    if (oldWidth != Width() || oldHeight != Height()) AlignControls(oldWidth, oldHeight);
}

void TWinControl::AlignControls(int oldClientWidth, int oldClientHeight) {
    // For dw = 20: a child anchored left and right grows 20 wide, one anchored right only moves
    // 20, one anchored left only stays, and one anchored to neither moves 10 so it stays centred.
    // The same holds vertically with dh.
    int dw = ClientWidth() - oldClientWidth;
    int dh = ClientHeight() - oldClientHeight;
    if (dw == 0 && dh == 0) return;
    for (TControl* c : children_) {
        int left = c->Left(), top = c->Top(), width = c->Width(), height = c->Height();
        const TAnchors& a = c->Anchors;
        if (a.akLeft && a.akRight) width += dw;
        else if (a.akRight) left += dw;
        else if (!a.akLeft) left += dw / 2;
        if (a.akTop && a.akBottom) height += dh;
        else if (a.akBottom) top += dh;
        else if (!a.akTop) top += dh / 2;
        // A shrink larger than a child's size clamps that child's width or height at 0.
        c->SetBounds(left, top, std::max(width, 0), std::max(height, 0));
    }
}

std::vector<TControl*> TWinControl::ChildrenInTabOrder() const {
    std::vector<TControl*> ordered = children_;
    // A stable sort keeps insertion order among children with equal TabOrder.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder < b->TabOrder; });
    return ordered;
}

void TWinControl::UpdateTabOrder() {
    // A container without its widget sets no order. Children without widgets are left out of the
    // list but are still visited, and they return here themselves.
    if (!Peer()) return;
    std::vector<native::Widget*> widgets;
    for (TControl* c : ChildrenInTabOrder()) {
        if (c->Peer()) widgets.push_back(c->Peer());
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->UpdateTabOrder();
    }
    Peer()->SetFocusOrder(widgets);
}

// Depth-first: a focusable container comes before its own children, which are then listed in tab
// order.
void TWinControl::GetTabOrderList(std::vector<TControl*>& list) const {
    for (TControl* c : ChildrenInTabOrder()) {
        if (c->CanFocus()) list.push_back(c);
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->GetTabOrderList(list);
    }
}

void TPanel::ReadProperty(const layout::Property& p, const MethodBinder& binder) {
    if (p.name == u"Caption") {
        Caption = layout::AsString(p);
    } else if (p.name == u"BevelOuter") {
        const String& v = layout::AsIdent(p);
        if (v == u"bvNone") BevelOuter = TBevelCut::bvNone;
        else if (v == u"bvLowered") BevelOuter = TBevelCut::bvLowered;
        else if (v == u"bvRaised") BevelOuter = TBevelCut::bvRaised;
        else if (v == u"bvSpace") BevelOuter = TBevelCut::bvSpace;
        else Unknown(*this, p);
    } else {
        TWinControl::ReadProperty(p, binder);
    }
}

void TPanel::CreatePeer(native::Toolkit& toolkit) {
    // Needs a parent that already has its widget. A panel has no events, so no sink is kept.
    SetPeer(toolkit.CreatePanel(*Parent()->Peer()));
    Peer()->SetText(Caption);
}

void TButton::Click() {
    // Does nothing when no handler is set. An error in the handler goes to the application's
    // default handling.
    if (OnClick) Dispatch([this] { OnClick(this); });
}

void TButton::ReadProperty(const layout::Property& p, const MethodBinder& binder) {
    if (p.name == u"Caption") Caption = layout::AsString(p);
    else if (p.name == u"OnClick") OnClick = binder.Bind<TNotifyEvent>(p);
    else TControl::ReadProperty(p, binder);
}

namespace {
class ButtonEvents : public native::ClickEvents {
public:
    explicit ButtonEvents(TButton& b) : button_(b) {}
    void Clicked() override { button_.Click(); }

private:
    TButton& button_;
};

class EditEvents : public native::KeyEvents {
public:
    explicit EditEvents(TEdit& e) : edit_(e) {}
    char16_t KeyPress(char16_t key) override { return edit_.KeyPress(key); }
    native::EditMenuItem MenuItem() override { return edit_.MenuItem(); }
    void MenuItemChosen() override { edit_.MenuItemClick(); }

private:
    TEdit& edit_;
};
}  // namespace

void TButton::CreatePeer(native::Toolkit& toolkit) {
    auto events = std::make_shared<ButtonEvents>(*this);
    SetPeer(toolkit.CreateButton(*Parent()->Peer(), *events), events);
    Peer()->SetText(Caption);
}

// Before the widget exists, the text lives in designText_. Afterwards the widget holds the only
// copy.
String TEdit::Text() const { return Peer() ? Peer()->GetText() : designText_; }

void TEdit::SetText(const String& text) {
    if (Text() == text) return;
    if (Peer()) Peer()->SetText(text);
    else designText_ = text;
}

char16_t TEdit::KeyPress(char16_t key) {
    // With no handler, every key passes to the field unchanged.
    if (!OnKeyPress) return key;
    bool completed = false;
    Dispatch([&] {
        OnKeyPress(this, key);
        completed = true;
    });
    // A handler that threw swallows the keystroke (0). Otherwise the key goes on to the field.
    return completed ? key : 0;
}

native::EditMenuItem TEdit::MenuItem() const {
    // Enabled only when there is a caption. Without a predicate, a captioned item stays enabled.
    native::EditMenuItem item{MenuItemCaption, !MenuItemCaption.empty()};
    // Called from the toolkit's menu code: an error greys the item, shown as any handler's.
    if (item.enabled && MenuItemEnabled) {
        item.enabled = false;
        Dispatch([&] { item.enabled = MenuItemEnabled(); });
    }
    return item;
}

void TEdit::MenuItemClick() {
    if (OnMenuItemClick) Dispatch([&] { OnMenuItemClick(this); });
}

// Valid only because CreatePeer makes this control's widget with CreateEdit.
native::EditWidget* TEdit::Field() const { return static_cast<native::EditWidget*>(Peer()); }

void TEdit::SelectAll() {
    if (Peer()) Field()->SelectAll();
}

void TEdit::SetAccessibleName(const String& name) {
    // Kept so that CreatePeer can apply a name that was set before the widget existed.
    accessibleName_ = name;
    if (Peer()) Field()->SetAccessibleName(name);
}

void TEdit::ReadProperty(const layout::Property& p, const MethodBinder& binder) {
    if (p.name == u"Text") designText_ = layout::AsString(p);
    else if (p.name == u"OnKeyPress") OnKeyPress = binder.Bind<TKeyPressEvent>(p);
    else TControl::ReadProperty(p, binder);
}

void TEdit::CreatePeer(native::Toolkit& toolkit) {
    auto events = std::make_shared<EditEvents>(*this);
    SetPeer(toolkit.CreateEdit(*Parent()->Peer(), *events), events);
    // The text read from the layout becomes the widget's. From here on, Text() reads it back from
    // the widget.
    Peer()->SetText(designText_);
    if (!accessibleName_.empty()) Field()->SetAccessibleName(accessibleName_);
}

}  // namespace vcl
