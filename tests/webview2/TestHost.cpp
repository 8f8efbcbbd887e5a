// The real window (TForm1, its stored layout and handlers, the browser
// control) on plain Win32 controls, with the real WebView2 engine of ours:
// enough of a Windows program to drive the engine end to end under Wine
// against the scripted loader, independent of the full Win32 backend.
#include "AppResources.h"
#include "Native.h"
#include "Unit1.h"
#include "Loader.h"
#include "Wide.h"
#include "toolkit/UserData.h"

#include <cstdio>

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#undef MessageBox  // the layer's Dialogs::MessageBox, which Boxes overrides below, not the Windows macro

namespace {

using vcl::String;
using vcl::win32::FromWide;
using vcl::win32::W;

class Widget : public vcl::native::Window {
public:
    explicit Widget(HWND hwnd) : hwnd_(hwnd) {}
    ~Widget() override {
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    void SetBounds(int l, int t, int w, int h) override { MoveWindow(hwnd_, l, t, w, h, TRUE); }
    void SetText(const String& text) override { SetWindowTextW(hwnd_, W(text)); }
    String GetText() const override {
        int n = GetWindowTextLengthW(hwnd_);
        std::wstring s(n + 1, L'\0');
        GetWindowTextW(hwnd_, s.data(), n + 1);
        return FromWide(s.data(), n);
    }
    void* Handle() const override { return hwnd_; }
    void SetClientSize(int w, int h) override {
        RECT r{0, 0, w, h};
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
        SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    void SetFont(const vcl::native::FontSpec&) override {}
    void SetIcon(const std::vector<std::string_view>&) override {}
    void Show() override { ShowWindow(hwnd_, SW_SHOW); }
    void Hide() override { ShowWindow(hwnd_, SW_HIDE); }
    int Dpi() const override { return 96; }

protected:
    HWND hwnd_;
};

constexpr wchar_t kContainer[] = L"SelvaraTestHostContainer";

// Windows and panels: sizes and closing go to the layer, button clicks to their button.
LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* events = reinterpret_cast<vcl::native::WindowEvents*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_SIZE:
        // While hidden the layer sizes the window itself; what the system
        // reports then (before the window has a frame of its own) is not a resize.
        if (events && IsWindowVisible(hwnd)) events->ClientResized(LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_CLOSE:
        if (events) events->CloseRequested();
        return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED && lp) {
            auto* click = reinterpret_cast<vcl::native::ClickEvents*>(GetWindowLongPtrW(reinterpret_cast<HWND>(lp), GWLP_USERDATA));
            if (click) click->Clicked();
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    if (msg == WM_CHAR) {
        char16_t key = reinterpret_cast<vcl::native::KeyEvents*>(data)->KeyPress(static_cast<char16_t>(wp));
        if (key == 0) return 0;
        wp = key;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

HWND Child(const wchar_t* cls, vcl::native::Widget& parent, DWORD style = 0) {
    HWND hwnd = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10,
                                static_cast<HWND>(parent.Handle()), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) std::fprintf(stderr, "test host: no %ls window (error %lu)\n", cls, GetLastError());
    return hwnd;
}

class Toolkit : public vcl::native::Toolkit {
public:
    void Initialize() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ContainerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kContainer;
        RegisterClassExW(&wc);
    }
    int ScreenDpi() const override { return 96; }
    void ApplyStyle(const vcl::StyleData&) override {}
    std::unique_ptr<vcl::native::Window> CreateForm(vcl::native::WindowEvents& events) override {
        HWND hwnd = CreateWindowExW(0, kContainer, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&events));
        return std::make_unique<Widget>(hwnd);
    }
    std::unique_ptr<vcl::native::Widget> CreatePanel(vcl::native::Widget& parent) override {
        return std::make_unique<Widget>(Child(kContainer, parent));
    }
    std::unique_ptr<vcl::native::Widget> CreateButton(vcl::native::Widget& parent,
                                                      vcl::native::ClickEvents& events) override {
        HWND hwnd = Child(L"BUTTON", parent, BS_PUSHBUTTON);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&events));
        return std::make_unique<Widget>(hwnd);
    }
    std::unique_ptr<vcl::native::Widget> CreateEdit(vcl::native::Widget& parent,
                                                    vcl::native::KeyEvents& events) override {
        HWND hwnd = Child(L"EDIT", parent, WS_BORDER | ES_AUTOHSCROLL);
        SetWindowSubclass(hwnd, EditProc, 1, reinterpret_cast<DWORD_PTR>(&events));
        return std::make_unique<Widget>(hwnd);
    }
    std::unique_ptr<vcl::native::Widget> CreateBrowserHost(vcl::native::Widget& parent) override {
        return std::make_unique<Widget>(Child(kContainer, parent, WS_CLIPCHILDREN));
    }
    void RunLoop() override {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    void QuitLoop() override { PostQuitMessage(0); }
};

class Boxes : public vcl::Dialogs {
public:
    int MessageBox(const String& caption, const String& text, vcl::TMsgIcon,
                   const std::vector<String>&) override {
        MessageBoxW(nullptr, W(text), W(caption), MB_OK | MB_ICONSTOP);
        return 0;
    }
};

}  // namespace

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int code = 0;
    {
        vcl::Services services;
        services.toolkit = std::make_shared<Toolkit>();
        services.dialogs = std::make_shared<Boxes>();
        services.engine = vcl::webview2::CreateLoader();
        services.userDataFolder = vcl::win32::UserDataFolder;
        services.resources = selvara::AppResources();
        vcl::TApplication app(std::move(services));
        code = vcl::RunGuarded(app, [&] {
            app.Initialize();
            app.MainFormOnTaskBar = true;
            app.Title = u"Selvara浏览器";
            app.CreateForm<selvara::TForm1>();
            app.Run();
        });
    }
    CoUninitialize();
    return code;
}
