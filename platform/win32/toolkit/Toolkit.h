#pragma once
// What the toolkit's files share: the window classes of ours, registered
// once by the toolkit, and the windows each file makes.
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
// Shift+Tab before the dialog manager moves the focus, a control's SetFocus
// notes the layer's reason; the browser host takes the note when the focus
// arrives, so that the page learns whether to start at its first or last element.
class FocusNote {
public:
    void Set(TFocusReason reason) { reason_ = reason; }
    TFocusReason Take() { return std::exchange(reason_, TFocusReason::Programmatic); }

private:
    TFocusReason reason_ = TFocusReason::Programmatic;
};
using FocusNotePtr = std::shared_ptr<FocusNote>;

// Window.cpp
LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
std::unique_ptr<native::Window> CreateFormWindow(native::WindowEvents& events, PalettePtr palette);

// Controls.cpp
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
std::unique_ptr<native::Widget> CreatePanelWindow(HWND parent, PalettePtr palette);
std::unique_ptr<native::Widget> CreateButtonWindow(HWND parent, native::ClickEvents& events, PalettePtr palette);
std::unique_ptr<native::EditWidget> CreateEditWindow(HWND parent, native::KeyEvents& events, PalettePtr palette);
std::unique_ptr<native::Widget> CreateHostWindow(HWND parent, native::HostEvents& events, PalettePtr palette,
                                                 FocusNotePtr note);
// The window of hwnd shows which control has the focus from now on, as the
// system does after keyboard use; until then it may hide the focus cues.
void ShowFocusCues(HWND hwnd);
// Orders a container's children for Tab: the dialog manager follows the Z order.
void SetTabOrder(const std::vector<native::Widget*>& children);

}  // namespace vcl::win32
