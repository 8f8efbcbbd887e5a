// The Win32 side of the widget seam: the window classes registered once, the
// controls made with the style in force, and the message loop, which hands
// the keys of a dialog box (Tab, arrows, Enter) to the dialog manager.
#include "Toolkit.h"

#include <commctrl.h>

#include "vcl/Text.h"

#include "Dpi.h"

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
        InitCommonControlsEx(&icc);
        Register(kFormClass, FormProc, 0, true);
        Register(kPanelClass, PanelProc, CS_HREDRAW | CS_VREDRAW, false);
        Register(kHostClass, HostProc, 0, false);
        initialized_ = true;
    }
    int ScreenDpi() const override { return MonitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); }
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
    std::unique_ptr<native::Widget> CreateEdit(native::Widget& parent, native::KeyEvents& events) override {
        return CreateEditWindow(Container(parent), events, palette_);
    }
    std::unique_ptr<native::Widget> CreateBrowserHost(native::Widget& parent) override {
        return CreateHostWindow(Container(parent), palette_);
    }

    void RunLoop() override {
        if (quitRequested_) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            // Tab, Shift+Tab, arrows and Enter on buttons, as in a dialog box.
            HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            if (root && IsOurForm(root) && IsDialogMessageW(root, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    void QuitLoop() override {
        quitRequested_ = true;
        PostQuitMessage(0);
    }

private:
    static bool IsOurForm(HWND hwnd) {
        wchar_t name[32];
        return GetClassNameW(hwnd, name, 32) && lstrcmpW(name, kFormClass) == 0;
    }

    bool initialized_ = false;
    bool quitRequested_ = false;
    PalettePtr palette_;
};

}  // namespace

}  // namespace vcl::win32

namespace vcl::native {
std::shared_ptr<Toolkit> CreateToolkit() { return std::make_shared<win32::Toolkit>(); }
}  // namespace vcl::native
