#pragma once
// The seam to the native toolkit: one implementation per platform, chosen by
// the build. Sizes are in the toolkit's own pixels, which the layer scales.
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "vcl/Forms.h"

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
};

class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void ClientResized(int width, int height) = 0;
    virtual void CloseRequested() = 0;
    virtual void DpiChanged(int dpi) = 0;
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
    virtual int Dpi() const = 0;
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

class Toolkit {
public:
    virtual ~Toolkit() = default;
    virtual void Initialize() = 0;
    virtual int ScreenDpi() const = 0;
    virtual void ApplyStyle(const StyleData& style) = 0;
    virtual std::unique_ptr<Window> CreateForm(WindowEvents& events) = 0;
    virtual std::unique_ptr<Widget> CreatePanel(Widget& parent) = 0;
    virtual std::unique_ptr<Widget> CreateButton(Widget& parent, ClickEvents& events) = 0;
    virtual std::unique_ptr<Widget> CreateEdit(Widget& parent, KeyEvents& events) = 0;
    virtual std::unique_ptr<Widget> CreateBrowserHost(Widget& parent) = 0;
    virtual void RunLoop() = 0;
    virtual void QuitLoop() = 0;
};

std::shared_ptr<Toolkit> CreateToolkit();
std::shared_ptr<Dialogs> CreateDialogs();

}  // namespace vcl::native
