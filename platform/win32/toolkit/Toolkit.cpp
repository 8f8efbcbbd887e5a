// The Win32 side of the widget seam: the window classes registered once, the
// controls made with the style in force, and the message loop, which offers
// every key to the window's shortcuts and then hands the keys of a dialog box
// (Tab, arrows, Enter) to the dialog manager.
#include "Toolkit.h"

#include "Programs.h"

#include <commctrl.h>

#include <utility>

#include "vcl/Text.h"

#include "Diagnostics.h"
#include "Dpi.h"
#include "KeyState.h"
#include "Peer.h"

namespace vcl::win32 {

namespace {

void Register(const wchar_t* name, WNDPROC proc, UINT style, bool icon) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = name;
    if (icon) {
        wc.hIcon = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
        wc.hIconSm = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    }
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Exception(u"Cannot register the window class: error " + text::Num(GetLastError()));
}

HWND Container(native::Widget& parent) { return static_cast<HWND>(parent.Handle()); }

class Toolkit final : public native::Toolkit {
public:
    void Initialize() override {
        if (initialized_) return;
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
        // Not fatal here: a control that cannot be made says so when it is made.
        if (!InitCommonControlsEx(&icc)) Complain("cannot initialise the common controls' standard classes");
        Register(kFormClass, FormProc, 0, true);
        Register(kPanelClass, PanelProc, CS_HREDRAW | CS_VREDRAW, false);
        Register(kHostClass, HostProc, 0, false);
        initialized_ = true;
    }
    int ScreenDpi() const override { return MonitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); }
    String UiLanguage() const override {
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
        const int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
        return n > 1 ? FromWide(name, n - 1) : String();
    }
    void ApplyStyle(const StyleData& style) override { palette_ = std::make_shared<const Palette>(style); }
    std::unique_ptr<native::Window> CreateForm(native::WindowEvents& events) override {
        Initialize();
        return CreateFormWindow(events, palette_);
    }
    std::unique_ptr<native::Widget> CreatePanel(native::Widget& parent) override {
        return CreatePanelWindow(Container(parent), palette_);
    }
    std::unique_ptr<native::Widget> CreateButton(native::Widget& parent, native::ClickEvents& events) override {
        return CreateButtonWindow(Container(parent), events, palette_);
    }
    std::unique_ptr<native::EditWidget> CreateEdit(native::Widget& parent, native::KeyEvents& events) override {
        return CreateEditWindow(Container(parent), events, palette_, UiLanguage());
    }
    std::unique_ptr<native::Widget> CreateBrowserHost(native::Widget& parent, native::HostEvents& events) override {
        return CreateHostWindow(Container(parent), events, palette_, focusNote_);
    }
    String DefaultProgramFor(const String& scheme) const override { return DefaultProgramForScheme(scheme); }
    HResult OpenWithDefaultProgram(const String& uri) override { return OpenWithShell(uri); }
    std::unique_ptr<native::PromptBar> CreatePromptBar(native::Widget& parent, native::PromptEvents& events) override {
        return CreatePromptBarWindow(Container(parent), events, palette_);
    }

    void RunLoop() override {
        if (quitRequested_) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            if (root && IsOurForm(root) && FormTakes(root, msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    void QuitLoop() override {
        quitRequested_ = true;
        PostQuitMessage(0);
    }

private:
    // A message for one of our forms that the form itself uses up: a key
    // that is the window's shortcut, or the dialog manager's keys.
    bool FormTakes(HWND root, const MSG& msg) {
        const bool keyDown = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
        const bool altUp = (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) && msg.wParam == VK_MENU;
        if (keyDown && msg.wParam == VK_MENU) altShortCut_ = false;
        // The window sees Alt go up as if pressed alone, and would open its
        // menu, unless it is told nothing of the Alt that made a shortcut.
        if (altUp && std::exchange(altShortCut_, false)) return true;
        if (keyDown) {
            // Once the keyboard is used, every control shows which has the
            // focus, even after the window started under the mouse.
            ShowFocusCues(root);
            native::WindowEvents* events = Peer::Of(root) ? Peer::Of(root)->Events() : nullptr;
            if (events && events->ShortCut(ShortCutOf(msg))) {
                if (msg.message == WM_SYSKEYDOWN) altShortCut_ = true;
                return true;
            }
        }
        // Keys in a window that is not ours (the engine's, inside the host)
        // are that window's own: the dialog manager would take its Tab.
        if (msg.hwnd != root && !Peer::Of(msg.hwnd)) return false;
        // Tab, Shift+Tab, arrows and Enter on buttons, as in a dialog box.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
            const TFocusReason reason = GetKeyState(VK_SHIFT) < 0 ? TFocusReason::Previous : TFocusReason::Next;
            const FocusNote::Moving tab(*focusNote_, reason);
            return IsDialogMessageW(root, const_cast<MSG*>(&msg));
        }
        return IsDialogMessageW(root, const_cast<MSG*>(&msg));
    }

    static TShortCut ShortCutOf(const MSG& msg) {
        // Bit 29: Alt was down with the key, as WM_SYSKEYDOWN reports it.
        const bool altDown = msg.message == WM_SYSKEYDOWN && (msg.lParam & (1 << 29));
        return win32::ShortCutOf(static_cast<std::uint16_t>(msg.wParam), altDown);
    }

    static bool IsOurForm(HWND hwnd) {
        wchar_t name[32];
        return GetClassNameW(hwnd, name, 32) && lstrcmpW(name, kFormClass) == 0;
    }

    bool initialized_ = false;
    bool quitRequested_ = false;
    bool altShortCut_ = false;  // a shortcut was made with Alt still held
    PalettePtr palette_;
    FocusNotePtr focusNote_ = std::make_shared<FocusNote>();
};

}  // namespace

}  // namespace vcl::win32

namespace vcl::native {
std::shared_ptr<Toolkit> CreateToolkit() { return std::make_shared<win32::Toolkit>(); }
}  // namespace vcl::native
