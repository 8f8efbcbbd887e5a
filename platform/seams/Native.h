#pragma once
// The seam to the native toolkit: one implementation per platform, chosen by
// the build. Sizes are in the toolkit's own pixels, which the layer scales.
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "vcl/Dialogs.h"
#include "vcl/Keys.h"
#include "vcl/Style.h"
#include "vcl/System.h"

namespace vcl::native {

struct FontSpec {
    String family;
    int pixelHeight = 12;
};

class Widget {
public:
    virtual ~Widget() = default;
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    virtual void SetText(const String& text) = 0;
    virtual String GetText() const = 0;
    virtual void SetFocusOrder(const std::vector<Widget*>& /*children*/) {}
    virtual void* Handle() const = 0;
    // Gives the widget the keyboard focus; the reason travels with it to
    // whatever the widget holds (the browser host hands it to the page).
    virtual void SetFocus(TFocusReason reason) = 0;
    // Whether the widget itself has the keyboard focus, not something inside
    // it. Toolkits tell no one when a widget is given the focus it already
    // has; the layer asks this first.
    virtual bool HasFocus() const = 0;
    // Shown or hidden with everything inside it; a hidden widget takes no focus.
    virtual void SetVisible(bool visible) = 0;
};

class EditWidget : public Widget {
public:
    virtual void SelectAll() = 0;
    // What a screen reader calls the field.
    virtual void SetAccessibleName(const String& name) = 0;
};

class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void ClientResized(int width, int height) = 0;
    virtual void CloseRequested() = 0;
    virtual void DpiChanged(int dpi) = 0;
    // The window's life on the screen, each told once: it moved; it was
    // minimised; it came back from minimised (to its normal or maximised size).
    virtual void Moved() = 0;
    virtual void Minimized() = 0;
    virtual void Restored() = 0;
    // A key pressed anywhere in the window, the page included, before the
    // focused control acts on it. True: it was a shortcut and is used up.
    virtual bool ShortCut(const TShortCut& key) = 0;
    // The window came to cover its screen, or stopped covering it: as asked,
    // or by the desktop's own means (its keys, another program's request).
    virtual void FullScreenChanged(bool fullScreen) = 0;
    // An error in the backend's own code inside a native callback, where it
    // must not travel further: the application's default handling shows it.
    virtual void Failed(std::exception_ptr error) = 0;
};

class Window : public Widget {
public:
    virtual void SetClientSize(int width, int height) = 0;
    virtual void SetFont(const FontSpec& font) = 0;
    virtual void SetIcon(const std::vector<std::string_view>& pngs) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // True: the window covers the screen it is on, with no frame and nothing
    // of the desktop over it; false brings it back exactly as it was (size,
    // place, maximised or not). Told back through FullScreenChanged. notice:
    // a line shown over the window for a few seconds, none when empty. A
    // toolkit that cannot leaves the window as it is and tells nothing.
    virtual void SetFullScreen(bool /*fullScreen*/, const String& /*notice*/) {}
};

class ClickEvents {
public:
    virtual ~ClickEvents() = default;
    virtual void Clicked() = 0;
};

class KeyEvents {
public:
    virtual ~KeyEvents() = default;
    // The code unit the field should process, or 0 to swallow the keystroke.
    virtual char16_t KeyPress(char16_t key) = 0;
};

// The browser host's notices. The backend gives the host's focus to the
// page; the control needs to know only when the page does not exist yet.
class HostEvents {
public:
    virtual ~HostEvents() = default;
    virtual void FocusEntered(TFocusReason reason) = 0;
    virtual void FocusLeft() = 0;
};

// The prompt bar's notices: one of its two buttons, or the bar closed (Esc,
// its close button) without an answer. AcceptedAlways: the accepting button
// with the question's "always" choice ticked.
class PromptEvents {
public:
    virtual ~PromptEvents() = default;
    virtual void Accepted() = 0;
    virtual void AcceptedAlways() = 0;
    virtual void Refused() = 0;
    virtual void Dismissed() = 0;
};

struct PromptContent {
    String text;
    String accept, refuse;  // the buttons' names, as a screen reader reads them
    bool acceptIsDefault = false;
    String dismiss;  // the name of the button that closes the bar unanswered
    // A check box beside the accepting button that makes the answer kept;
    // its name, or empty for a question that offers none. Never ticked
    // when a question appears.
    String always;
};

// How long the bar ignores clicks and keys after it appears or its question
// changes: a page must not get the person's click meant for the page.
inline constexpr int kPromptGuardMilliseconds = 500;

// A bar that asks one question across the top of the page area, inside the
// window: never modal, and it takes the focus from no one. The layer places
// it (SetBounds) and gives it the focus only when the person moves there.
class PromptBar : public Widget {
public:
    // Shows the bar with this question, or changes the question it shows.
    virtual void Ask(const PromptContent& content) = 0;
    // Hides the bar, handing back the focus it may hold to the page.
    virtual void Close() = 0;
    // Its height for the question it shows, in the units of SetBounds.
    virtual int PreferredHeight() const = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;
    virtual void Initialize() = 0;
    virtual int ScreenDpi() const = 0;
    // The session's language for the program's own texts, as "zh-CN" or "en-US".
    virtual String UiLanguage() const = 0;
    virtual void ApplyStyle(const StyleData& style) = 0;
    virtual std::unique_ptr<Window> CreateForm(WindowEvents& events) = 0;
    virtual std::unique_ptr<Widget> CreatePanel(Widget& parent) = 0;
    virtual std::unique_ptr<Widget> CreateButton(Widget& parent, ClickEvents& events) = 0;
    virtual std::unique_ptr<EditWidget> CreateEdit(Widget& parent, KeyEvents& events) = 0;
    virtual std::unique_ptr<Widget> CreateBrowserHost(Widget& parent, HostEvents& events) = 0;
    // The desktop's program for addresses of a scheme ("mailto"), by the
    // name a person knows it by; empty when there is none, as with a
    // toolkit that cannot hand addresses on.
    virtual String DefaultProgramFor(const String& /*scheme*/) const { return {}; }
    // Hands an address to that program. A failure when none took it.
    virtual HResult OpenWithDefaultProgram(const String& /*uri*/) { return kFail; }
    // Null from a toolkit that has no bar: every question is then answered
    // "not now" (denied this time), which the page can always be told.
    virtual std::unique_ptr<PromptBar> CreatePromptBar(Widget& /*parent*/, PromptEvents& /*events*/) {
        return nullptr;
    }
    virtual void RunLoop() = 0;
    virtual void QuitLoop() = 0;
};

std::shared_ptr<Toolkit> CreateToolkit();
std::shared_ptr<Dialogs> CreateDialogs();

}  // namespace vcl::native
