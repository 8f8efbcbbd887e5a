#pragma once
// What the toolkit's files share: the window classes of ours, registered
// once by the toolkit, the focus note, and what each file makes; Toolkit.cpp
// itself holds the toolkit and the message loop.
#include <memory>
#include <utility>
#include <vector>

#include "Native.h"
#include "Style.h"
#include "Win32.h"

namespace vcl::win32 {

inline constexpr wchar_t kFormClass[] = L"SelvaraForm";
inline constexpr wchar_t kPanelClass[] = L"SelvaraPanel";
inline constexpr wchar_t kHostClass[] = L"SelvaraBrowserHost";

inline HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// How the keyboard focus is moving at this moment. The loop notes Tab and
// Shift+Tab while the dialog manager moves the focus, the host's SetFocus
// notes the layer's reason while it moves the focus; the browser host takes
// the note when the focus arrives, so that the page learns whether to start
// at its first or last element. Outside a move the note says Programmatic.
class FocusNote {
public:
    // Notes the reason for one move, the length of its scope; when the scope
    // ends the note is cleared, whether the host took it or the focus went
    // elsewhere.
    class Moving {
    public:
        Moving(FocusNote& note, TFocusReason reason) : note_(note) { note_.reason_ = reason; }
        ~Moving() { note_.Take(); }
        Moving(const Moving&) = delete;
        Moving& operator=(const Moving&) = delete;

    private:
        FocusNote& note_;
    };

    TFocusReason Take() { return std::exchange(reason_, TFocusReason::Programmatic); }

private:
    TFocusReason reason_ = TFocusReason::Programmatic;
};
using FocusNotePtr = std::shared_ptr<FocusNote>;

// Window.cpp
LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
std::unique_ptr<native::Window> CreateFormWindow(native::WindowEvents& events, PalettePtr palette);

// PromptBar.cpp: the bar that asks the person above the page.
std::unique_ptr<native::PromptBar> CreatePromptBarWindow(HWND parent, native::PromptEvents& events,
                                                         PalettePtr palette);

// Controls.cpp: the panel, the button, the address field and the browser host.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
std::unique_ptr<native::Widget> CreatePanelWindow(HWND parent, PalettePtr palette);
std::unique_ptr<native::Widget> CreateButtonWindow(HWND parent, native::ClickEvents& events, PalettePtr palette);
// language: the session's, for the names in the field's context menu.
std::unique_ptr<native::EditWidget> CreateEditWindow(HWND parent, native::KeyEvents& events, PalettePtr palette,
                                                     const String& language);
std::unique_ptr<native::Widget> CreateHostWindow(HWND parent, native::HostEvents& events, PalettePtr palette,
                                                 FocusNotePtr note);

// FocusCues.cpp
// The window of hwnd shows which control has the focus from now on, as the
// system does after keyboard use; until then it may hide the focus cues.
void ShowFocusCues(HWND hwnd);

// TabOrder.cpp
// Orders a container's children for Tab: the dialog manager follows the Z order.
void SetTabOrder(const std::vector<native::Widget*>& children);

}  // namespace vcl::win32
