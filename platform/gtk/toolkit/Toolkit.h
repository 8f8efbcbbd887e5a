#pragma once
// What the toolkit's files share. Every form and panel is a GtkLayout, so
// children sit at exact pixel positions (negative ones included) and the
// window can shrink below its children's extent, which then are cut off.
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GObject.h"
#include "Native.h"

namespace vcl::gtk {

// A widget that holds others at exact positions: the form and the panel.
class Container {
public:
    virtual GtkLayout* Children() const = 0;

protected:
    ~Container() = default;
};

// Where a child of parent is put; throws when parent holds no children.
GtkLayout* ParentLayout(native::Widget& parent);
// Tab and Shift+Tab go through children in this order, and a screen reader
// lists them in it too.
void SetFocusChain(GtkLayout* layout, const std::vector<native::Widget*>& children);
// The DPI the widget's form is laid out at (FormDpi); the screen's without a widget.
int WindowDpi(GtkWidget* widget);

// Window.cpp and Controls.cpp
std::unique_ptr<native::Window> CreateForm(native::WindowEvents& events);
std::unique_ptr<native::Widget> CreatePanel(GtkLayout* parent);
std::unique_ptr<native::Widget> CreateButton(GtkLayout* parent, native::ClickEvents& events);
std::unique_ptr<native::EditWidget> CreateEdit(GtkLayout* parent, native::KeyEvents& events);
std::unique_ptr<native::Widget> CreateBrowserHost(GtkLayout* parent, native::HostEvents& events);
std::unique_ptr<native::PromptBar> CreatePromptBar(GtkLayout* parent, native::PromptEvents& events);

// VirtualKeys.cpp: a key as the layer's shortcuts name it. The Windows virtual-key
// code of a keyval, 0 for one the layer has no code for.
std::uint16_t VirtualKey(guint keyval);
// The key of a key press, letters found on the keyboard's other layouts when
// the active one types none (Ctrl+L on a Russian layout is still Ctrl+L).
// False for a key the window has no use for: a lone modifier, one held with
// Super, Hyper or Meta, or one without a code.
bool ShortCutOf(const GdkEventKey& event, TShortCut& key);

// Language.cpp: a POSIX locale name ("zh_CN.UTF-8", "C") as the tag the
// layer speaks of ("zh-CN", "en").
String LanguageTag(std::string_view locale);

// Style.cpp: the sheets the layer's widgets are drawn with.
std::string BaseCss();
std::string StyleCss(const StyleData& style);
std::string FontCss(const native::FontSpec& font);

// EntryBuffer.cpp
GObjectRef<GtkEntryBuffer> NewUnboundedBuffer();

// The window's icon, given its sizes before the window is shown and set only
// once it is on screen and has taken its first title there, the first page's;
// at the latest noTitleMs after it is on screen (WindowIcon.cpp).
class WindowIcon {
public:
    static constexpr guint kNoTitleMs = 3000;
    explicit WindowIcon(GtkWindow* window, guint noTitleMs = kNoTitleMs) : window_(window), noTitleMs_(noTitleMs) {}
    void Set(const std::vector<std::string_view>& pngs);

private:
    static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer self);
    static void OnTitle(GObject*, GParamSpec*, gpointer self);
    static gboolean OnNoTitle(gpointer self);
    static gboolean OnIdle(gpointer self);
    static GObjectRef<GdkPixbuf> Decode(const std::string& png);
    void Due();
    void Apply();

    GtkWindow* window_;
    guint noTitleMs_;
    std::vector<std::string> pending_;  // PNG data of each size, until the icon is due
    SourceId idle_;
    SourceId noTitle_;
    SignalConnection mapped_;
    SignalConnection title_;
};

}  // namespace vcl::gtk
