/*
 * Stands in for the native toolkit without a display. Every window, panel, button, edit, browser
 * host and prompt bar the layer asks for is built on a FakeWidget, which stores what it was told
 * and counts calls for the test to read. All widgets of a window share one FakeFocus owned by the
 * toolkit: the window gets it, and each child copies it from its parent, so a focus change is seen
 * across the whole tree. Each Handle returns the FakeWidget itself, which is how Of and Native
 * turn an interface or a control back into it. The event sinks a widget is given are kept, so the
 * test can act as the user or the platform by calling them.
 */
#pragma once
// A toolkit with no display: widgets that remember what the layer told them,
// and a window whose notices the test raises itself. The tests of the layer
// and of the window run on it on every platform.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Native.h"
#include "vcl/Controls.h"

namespace selvara::test {

struct FakeWidget;
// Which widget has the keyboard focus, and how it came by it.
struct FakeFocus {
    FakeWidget* widget = nullptr;
    vcl::TFocusReason reason = vcl::TFocusReason::Programmatic;
};

// Every fake widget can be the edit field; only the layer's TEdit asks.
struct FakeWidget : vcl::native::EditWidget {
    enum class Kind { Window, Panel, Button, Edit, BrowserHost };
    // A child copies its parent's focus pointer and adds itself to the parent's children, so the
    // parent must stay alive as long as the child.
    FakeWidget(Kind k, FakeWidget* p) : kind(k), parent(p), focus(p ? p->focus : nullptr) {
        if (parent) parent->children.push_back(this);
    }
    // Leaves the parent's list, so a destroyed child no longer appears among its children.
    ~FakeWidget() override {
        if (parent) std::erase(parent->children, this);
        destroyed = true;
    }
    void SetBounds(int l, int t, int w, int h) override { bounds = {l, t, w, h}; }
    void SetText(const vcl::String& t) override {
        text = t;
        ++textChanges;
    }
    vcl::String GetText() const override { return text; }
    void SetFocusOrder(const std::vector<Widget*>& c) override { focusOrder = c; }
    // Returns the fake itself, which Of casts back. The const_cast is needed because Handle is
    // const.
    void* Handle() const override { return const_cast<FakeWidget*>(this); }
    // As a toolkit does, a widget given the focus it already has says nothing.
    void SetFocus(vcl::TFocusReason reason) override {
        // A widget that already has focus records no new reason and sends its host no notice, so
        // only real focus changes reach the host.
        if (HasFocus()) return;
        // A widget without a shared record still notifies its host, but its HasFocus then stays
        // false.
        if (focus) *focus = {this, reason};
        // Only a browser host has host set, so only a browser host reports focus entering.
        if (host) host->FocusEntered(reason);
    }
    // Focus belongs only to the one widget the shared record names.
    bool HasFocus() const override { return focus && focus->widget == this; }
    void SetVisible(bool v) override { visible = v; }
    void SelectAll() override { ++selectAlls; }
    void SetAccessibleName(const vcl::String& name) override { accessibleName = name; }

    Kind kind;
    FakeWidget* parent;
    FakeFocus* focus;
    std::vector<FakeWidget*> children;
    // Left, top, width and height from the last SetBounds.
    std::array<int, 4> bounds{};
    vcl::String text;
    // Counts every SetText call, even one that sets the same text again.
    int textChanges = 0;
    std::vector<Widget*> focusOrder;
    // These are set only on buttons, edits and browser hosts respectively, by the toolkit that
    // made them. A test calls through them to act as the user.
    vcl::native::ClickEvents* click = nullptr;
    vcl::native::KeyEvents* keys = nullptr;
    vcl::native::HostEvents* host = nullptr;
    int selectAlls = 0;
    vcl::String accessibleName;
    bool visible = true;
    bool destroyed = false;
};

struct FakeWindow : vcl::native::Window {
    // The window's own widget has no parent, so it takes the toolkit's focus record here, and
    // widgets made under the window copy it from this one.
    FakeWindow(vcl::native::WindowEvents& e, FakeFocus& focus) : events(e) { widget.focus = &focus; }
    void SetBounds(int, int, int, int) override {}
    void SetText(const vcl::String& t) override { widget.SetText(t); }
    vcl::String GetText() const override { return widget.text; }
    void SetFocusOrder(const std::vector<Widget*>& c) override { widget.focusOrder = c; }
    void* Handle() const override { return const_cast<FakeWidget*>(&widget); }
    void SetFocus(vcl::TFocusReason reason) override { widget.SetFocus(reason); }
    bool HasFocus() const override { return widget.HasFocus(); }
    void SetVisible(bool v) override { visible = v; }
    void SetClientSize(int w, int h) override { clientSize = {w, h}; }
    void SetFont(const vcl::native::FontSpec& f) override { font = f; }
    // Only the number of icon images is kept.
    void SetIcon(const std::vector<std::string_view>& pngs) override { icons = pngs.size(); }
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    // As a window manager does, later: the test raises FullScreenChanged itself.
    void SetFullScreen(bool full, const vcl::String& notice) override { fullScreenCalls.push_back({full, notice}); }

    // One recorded SetFullScreen request. The window's state itself does not change until the test
    // raises the notice.
    struct FullScreenCall {
        bool full;
        vcl::String notice;
        bool operator==(const FullScreenCall&) const = default;
    };
    std::vector<FullScreenCall> fullScreenCalls;
    // The sink on which the test raises the window's notices.
    vcl::native::WindowEvents& events;
    // The window's place in the widget tree. Its Handle is what Of returns for the window, so
    // panels made on the window become its children.
    FakeWidget widget{FakeWidget::Kind::Window, nullptr};
    std::array<int, 2> clientSize{};
    vcl::native::FontSpec font;
    size_t icons = 0;
    bool visible = false;
};

// The prompt bar: what it was asked, where it was put, and its notices for the test to raise.
struct FakePromptBar : vcl::native::PromptBar {
    // The bar's widget is a Panel child of the given parent and joins that parent's focus record.
    FakePromptBar(FakeWidget* parent, vcl::native::PromptEvents& e) : events(e), widget(FakeWidget::Kind::Panel, parent) {}
    void SetBounds(int l, int t, int w, int h) override { widget.SetBounds(l, t, w, h); }
    void SetText(const vcl::String& t) override { widget.SetText(t); }
    vcl::String GetText() const override { return widget.text; }
    void* Handle() const override { return const_cast<FakeWidget*>(&widget); }
    void SetFocus(vcl::TFocusReason reason) override { widget.SetFocus(reason); }
    bool HasFocus() const override { return widget.HasFocus(); }
    void SetVisible(bool v) override { widget.SetVisible(v); }
    // Each Ask replaces the stored content and shows the bar. asked counts the calls, so a
    // repeated question can be told from a single one.
    void Ask(const vcl::native::PromptContent& c) override {
        content = c;
        shown = true;
        ++asked;
    }
    void Close() override { shown = false; }
    // Returns the height field, which a test may change to see how the layout makes room.
    int PreferredHeight() const override { return height; }

    vcl::native::PromptEvents& events;
    FakeWidget widget;
    vcl::native::PromptContent content;
    bool shown = false;
    int asked = 0;
    int height = 40;
};

class FakeToolkit : public vcl::native::Toolkit {
public:
    void Initialize() override { ++initialized; }
    int ScreenDpi() const override { return screenDpi; }
    vcl::String UiLanguage() const override { return language; }
    void ApplyStyle(const vcl::StyleData& style) override { styles.push_back(style.Name); }
    // Each form gets the toolkit's shared focus record. The caller owns the window, and lastWindow
    // points at the newest one.
    std::unique_ptr<vcl::native::Window> CreateForm(vcl::native::WindowEvents& events) override {
        auto w = std::make_unique<FakeWindow>(events, focus);
        lastWindow = w.get();
        return w;
    }
    // Of(parent) needs the parent to be one of these fakes, whose Handle is a FakeWidget.
    std::unique_ptr<vcl::native::Widget> CreatePanel(vcl::native::Widget& parent) override {
        return std::make_unique<FakeWidget>(FakeWidget::Kind::Panel, Of(parent));
    }
    std::unique_ptr<vcl::native::Widget> CreateButton(vcl::native::Widget& parent,
                                                      vcl::native::ClickEvents& events) override {
        auto b = std::make_unique<FakeWidget>(FakeWidget::Kind::Button, Of(parent));
        b->click = &events;
        return b;
    }
    std::unique_ptr<vcl::native::EditWidget> CreateEdit(vcl::native::Widget& parent,
                                                        vcl::native::KeyEvents& events) override {
        auto e = std::make_unique<FakeWidget>(FakeWidget::Kind::Edit, Of(parent));
        e->keys = &events;
        return e;
    }
    std::unique_ptr<vcl::native::Widget> CreateBrowserHost(vcl::native::Widget& parent,
                                                           vcl::native::HostEvents& events) override {
        auto h = std::make_unique<FakeWidget>(FakeWidget::Kind::BrowserHost, Of(parent));
        h->host = &events;
        return h;
    }
    std::unique_ptr<vcl::native::PromptBar> CreatePromptBar(vcl::native::Widget& parent,
                                                            vcl::native::PromptEvents& events) override {
        // lastBar points at the newest bar and is valid only while the layer keeps that bar.
        auto b = std::make_unique<FakePromptBar>(Of(parent), events);
        lastBar = b.get();
        return b;
    }
    // The loop is only counted, so RunLoop returns at once instead of blocking.
    void RunLoop() override { ++loops; }
    void QuitLoop() override { ++quits; }
    // Searches for an exact scheme match. An unknown scheme gives an empty name.
    vcl::String DefaultProgramFor(const vcl::String& scheme) const override {
        for (const auto& [s, name] : programs)
            if (s == scheme) return name;
        return {};
    }
    // Records the address and answers with openResult, which a test can set to make opening fail.
    vcl::HResult OpenWithDefaultProgram(const vcl::String& uri) override {
        opened.push_back(uri);
        return openResult;
    }

    // An unchecked static_cast, valid only for widgets whose Handle is a FakeWidget, that is,
    // those this toolkit made.
    static FakeWidget* Of(vcl::native::Widget& w) { return static_cast<FakeWidget*>(w.Handle()); }

    // The layer reads the screen dpi and language from here, and a test can set them to try
    // another screen or language.
    int screenDpi = 96;
    vcl::String language = u"en-US";
    // The one focus record that every window and widget of this toolkit points at.
    FakeFocus focus;
    // Counts of calls to Initialize, RunLoop and QuitLoop.
    int initialized = 0, loops = 0, quits = 0;
    std::vector<vcl::String> styles;
    FakeWindow* lastWindow = nullptr;
    FakePromptBar* lastBar = nullptr;
    // The desktop's programs by scheme, and the addresses handed to them.
    std::vector<std::pair<vcl::String, vcl::String>> programs{{u"mailto", u"Mail"}, {u"tel", u"Phone"}};
    std::vector<vcl::String> opened;
    // Stays kOk unless a test sets a failure.
    vcl::HResult openResult = vcl::kOk;
};

// The fake widget behind a control.
inline FakeWidget& Native(const vcl::TControl& c) { return *static_cast<FakeWidget*>(c.Handle()); }

}  // namespace selvara::test
