#pragma once
// Controls of the layer: positions and sizes in current (scaled) pixels,
// anchors, tab order, and the events a stored layout binds by name.
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "vcl/Keys.h"
#include "vcl/Layout.h"
#include "vcl/System.h"

namespace vcl {

namespace native {
class Widget;
class EditWidget;
struct EditMenuItem;
class Toolkit;
}  // namespace native

class TForm;
class TWinControl;
class TCustomEdgeBrowser;
class TNewWindowRequestedEventArgs;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;
using TDocumentTitleChangedEvent =
    std::function<void(TCustomEdgeBrowser* Sender, const String& ADocumentTitle)>;
using TSourceChangedEvent = std::function<void(TCustomEdgeBrowser* Sender, bool IsNewDocument)>;
using TNewWindowRequestedEvent =
    std::function<void(TCustomEdgeBrowser* Sender, TNewWindowRequestedEventArgs& Args)>;
using TShortCutEvent = std::function<void(const TShortCut& Key, bool& Handled)>;

using PublishedMethod = std::variant<TNotifyEvent, TKeyPressEvent, TDocumentTitleChangedEvent,
                                     TSourceChangedEvent, TNewWindowRequestedEvent>;
using PublishedMethods = std::map<String, PublishedMethod>;

// Resolves the handler names of a stored layout against a form's published methods.
class MethodBinder {
public:
    explicit MethodBinder(const PublishedMethods& methods) : methods_(methods) {}
    template <class Event>
    Event Bind(const layout::Property& p) const {
        const PublishedMethod& m = Find(p);
        if (const Event* e = std::get_if<Event>(&m)) return *e;
        ThrowWrongType(p);
    }

private:
    const PublishedMethod& Find(const layout::Property& p) const;
    [[noreturn]] void ThrowWrongType(const layout::Property& p) const;
    const PublishedMethods& methods_;
};

struct TAnchors {
    bool akLeft = true, akTop = true, akRight = false, akBottom = false;
    bool operator==(const TAnchors&) const = default;
};

// Rounds like the platform's MulDiv: to nearest, halves away from zero.
int MulDiv(int value, int numerator, int denominator);

class TControl : public TObject {
public:
    TControl(TForm& owner, String name);
    ~TControl() override;

    const String& Name() const { return name_; }
    TWinControl* Parent() const { return parent_; }
    TForm& Owner() const { return owner_; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);

    TAnchors Anchors;
    int TabOrder = 0;

    // Whether the keyboard can take this control (a panel only holds others).
    virtual bool CanFocus() const { return false; }
    virtual void SetFocus(TFocusReason reason = TFocusReason::Programmatic);

    // The native widget, for tests and for the engine's parent window.
    void* Handle() const;
    native::Widget* Peer() const { return peer_.get(); }

    // Stored layout and scaling; used while the owner form is built.
    virtual void ReadProperty(const layout::Property& p, const MethodBinder& binder);
    virtual void ChangeScale(int numerator, int denominator);
    virtual void CreatePeer(native::Toolkit& toolkit);
    void SetParent(TWinControl* parent) { parent_ = parent; }
    // The form's window moved on the screen, or was minimised or restored:
    // what a control whose content another party draws passes on to it.
    virtual void FormMoved() {}
    // A key pressed anywhere in the form, before the form's own shortcuts:
    // true when the control used it.
    virtual bool PreviewShortCut(const TShortCut& /*key*/) { return false; }
    virtual void FormMinimizedChanged(bool /*minimized*/) {}
    // The window stopped covering the screen by the desktop's own means,
    // not because anyone in the program asked.
    virtual void FormFullScreenLost() {}

protected:
    void SetName(String name) { name_ = std::move(name); }
    // sink: what receives the widget's notices; it outlives the widget.
    void SetPeer(std::unique_ptr<native::Widget> peer, std::shared_ptr<void> sink = nullptr);
    // Runs a handler the way every native callback must: an escaping
    // exception goes to the application's default handling, never further.
    void Dispatch(const std::function<void()>& handler) const;
    virtual void BoundsChanged(int oldWidth, int oldHeight);

private:
    TForm& owner_;
    String name_;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    std::shared_ptr<void> sink_;
    std::unique_ptr<native::Widget> peer_;
};

class TWinControl : public TControl {
public:
    using TControl::TControl;
    const std::vector<TControl*>& Controls() const { return children_; }
    void InsertControl(TControl* child);
    virtual int ClientWidth() const { return Width(); }
    virtual int ClientHeight() const { return Height(); }
    // Applies the children's anchors to a change of this control's client size.
    void AlignControls(int oldClientWidth, int oldClientHeight);
    void UpdateTabOrder();
    // The controls the keyboard reaches, in the order Tab visits them:
    // children by TabOrder, each holder's own children in its place.
    void GetTabOrderList(std::vector<TControl*>& list) const;

protected:
    void BoundsChanged(int oldWidth, int oldHeight) override;

private:
    std::vector<TControl*> ChildrenInTabOrder() const;
    std::vector<TControl*> children_;
};

class TPanel : public TWinControl {
public:
    using TWinControl::TWinControl;
    String Caption;
    enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace } BevelOuter = TBevelCut::bvRaised;
    void ReadProperty(const layout::Property& p, const MethodBinder& binder) override;
    void CreatePeer(native::Toolkit& toolkit) override;
};

class TButton : public TControl {
public:
    using TControl::TControl;
    String Caption;
    TNotifyEvent OnClick;
    void Click();  // as the user's click does
    bool CanFocus() const override { return true; }
    void ReadProperty(const layout::Property& p, const MethodBinder& binder) override;
    void CreatePeer(native::Toolkit& toolkit) override;
};

class TEdit : public TControl {
public:
    using TControl::TControl;
    String Text() const;
    // Replaces the text; the same text as before changes nothing.
    void SetText(const String& text);
    TKeyPressEvent OnKeyPress;
    // What the field does with one typed code unit: OnKeyPress first; a zero
    // consumes it. Returns the code unit the field is to process, or 0.
    char16_t KeyPress(char16_t key);
    void SelectAll();
    // What a screen reader calls the field; the stored layout has no such property.
    void SetAccessibleName(const String& name);
    // One item of the owner's at the end of the field's context menu, after
    // the usual ones and a separator: shown while MenuItemCaption is set,
    // greyed whenever MenuItemEnabled (asked as the menu opens) says no, and
    // OnMenuItemClick runs when the person chooses it.
    String MenuItemCaption;
    std::function<bool()> MenuItemEnabled;
    TNotifyEvent OnMenuItemClick;
    native::EditMenuItem MenuItem() const;  // as the menu is about to show it
    void MenuItemClick();                   // as the person's choice does
    bool CanFocus() const override { return true; }
    void ReadProperty(const layout::Property& p, const MethodBinder& binder) override;
    void CreatePeer(native::Toolkit& toolkit) override;

private:
    native::EditWidget* Field() const;
    String designText_;
    String accessibleName_;
};

}  // namespace vcl
