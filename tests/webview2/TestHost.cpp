// The real window (TForm1, its stored layout and handlers, the browser
// control) on plain Win32 controls, with the real WebView2 engine of ours:
// enough of a Windows program to drive the engine end to end under Wine
// against the scripted loader, independent of the full Win32 backend. Its
// keyboard is the dialog manager's, with the window's shortcuts before it and
// the browser host handing its focus on, as the program's.
#include "AppResources.h"
#include "Native.h"
#include "Unit1.h"
#include "Loader.h"
#include "Wide.h"
#include "toolkit/UserData.h"

#include <cstdio>
#include <utility>

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#undef MessageBox  // the layer's Dialogs::MessageBox, which Boxes overrides below, not the Windows macro

namespace {

using vcl::String;
using vcl::TFocusReason;
using vcl::win32::FromWide;
using vcl::win32::W;

// How the focus is moving: Tab and Shift+Tab noted by the loop, a reason by SetFocus.
TFocusReason focusNote = TFocusReason::Programmatic;

// Owns one window handle and serves as the form, a panel, a button or the browser host. Every call
// goes straight to the matching Win32 function, and the destructor destroys the window.
class Widget : public vcl::native::Window {
public:
    explicit Widget(HWND hwnd) : hwnd_(hwnd) {}
    ~Widget() override {
        // A child is destroyed along with its parent, so by the time its Widget goes, the handle
        // may already be gone; IsWindow keeps DestroyWindow from running on a dead handle.
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    void SetBounds(int l, int t, int w, int h) override { MoveWindow(hwnd_, l, t, w, h, TRUE); }
    void SetText(const String& text) override { SetWindowTextW(hwnd_, W(text)); }
    String GetText() const override {
        // The length excludes the terminator, so the buffer gets one more unit and FromWide takes
        // only n. For "abc", n is 3, the buffer holds 4 units and the String holds 3.
        int n = GetWindowTextLengthW(hwnd_);
        std::wstring s(n + 1, L'\0');
        GetWindowTextW(hwnd_, s.data(), n + 1);
        return FromWide(s.data(), n);
    }
    void* Handle() const override { return hwnd_; }
    // The dialog manager tabs in z-order, so each child is placed right after the one before it.
    // For A, B, C: A goes to the top, B behind A, C behind B, and Tab then visits A, B, C.
    void SetFocusOrder(const std::vector<vcl::native::Widget*>& children) override {
        HWND after = HWND_TOP;
        for (auto* c : children) {
            HWND h = static_cast<HWND>(c->Handle());
            SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            after = h;
        }
    }
    // The note is set before ::SetFocus because the host's WM_SETFOCUS arrives inside that call
    // and reads it there. It is reset afterwards so later focus changes count as programmatic.
    void SetFocus(TFocusReason reason) override {
        focusNote = reason;
        ::SetFocus(hwnd_);
        focusNote = TFocusReason::Programmatic;
    }
    // AdjustWindowRectEx turns the wanted client size into a window size using this window's own
    // styles, with no menu. Only the size changes; the position and z-order stay.
    void SetClientSize(int w, int h) override {
        RECT r{0, 0, w, h};
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
        SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    // Fonts and icons are ignored in this host.
    void SetFont(const vcl::native::FontSpec&) override {}
    void SetIcon(const std::vector<std::string_view>&) override {}
    void Show() override {
        ShowWindow(hwnd_, SW_SHOW);
        // As the program's window: the first control in the tab order takes the focus.
        if (HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE)) ::SetFocus(first);
    }
    void Hide() override { ShowWindow(hwnd_, SW_HIDE); }
    // Always 96, matching ScreenDpi, so nothing here is ever scaled.
    int Dpi() const override { return 96; }

protected:
    HWND hwnd_;
};

// Inside Edit, the seam's Widget would hide this file's.
using PlainWidget = Widget;

// An edit field that forwards every call to a plain Widget around the same handle, and adds text
// selection on top.
class Edit : public vcl::native::EditWidget {
public:
    explicit Edit(HWND hwnd) : widget_(hwnd) {}
    void SetBounds(int l, int t, int w, int h) override { widget_.SetBounds(l, t, w, h); }
    void SetText(const String& text) override { widget_.SetText(text); }
    String GetText() const override { return widget_.GetText(); }
    void* Handle() const override { return widget_.Handle(); }
    void SetFocus(TFocusReason reason) override {
        widget_.SetFocus(reason);
        // Focus that arrives by Tab or Shift+Tab selects the whole text; a programmatic focus
        // leaves the selection alone.
        if (reason != TFocusReason::Programmatic) SelectAll();
    }
    // A start of 0 and an end of -1 selects the entire text.
    void SelectAll() override { SendMessageW(static_cast<HWND>(Handle()), EM_SETSEL, 0, -1); }
    void SetAccessibleName(const String&) override {}

private:
    PlainWidget widget_;
};

// Both class names are registered in Toolkit::Initialize, which must run before any window is
// created.
constexpr wchar_t kContainer[] = L"SelvaraTestHostContainer";
constexpr wchar_t kHost[] = L"SelvaraTestHostBrowserHost";

// The page area: its focus goes to the page, with how it came.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The pointer is set by CreateBrowserHost only after CreateWindowExW returns, so messages sent
    // during creation see null and are skipped.
    auto* events = reinterpret_cast<vcl::native::HostEvents*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_SETFOCUS:
        // std::exchange reads the pending reason and resets it in one step, so Tab's Next or
        // Previous is reported once and every later focus is Programmatic.
        if (events) events->FocusEntered(std::exchange(focusNote, TFocusReason::Programmatic));
        return 0;
    case WM_KILLFOCUS:
        if (events) events->FocusLeft();
        return 0;
    case WM_GETDLGCODE:
        // The dialog manager passes characters and arrows to the host but keeps Tab, so Tab still
        // moves the focus out of the page area.
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Windows and panels: sizes and closing go to the layer, button clicks to their button.
LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Only the form's user data holds WindowEvents. Panels share this procedure but have no
    // events, so their sizes and close requests are dropped, while the clicks of their buttons
    // still arrive here.
    auto* events = reinterpret_cast<vcl::native::WindowEvents*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_SIZE:
        // While hidden the layer sizes the window itself; what the system
        // reports then (before the window has a frame of its own) is not a resize.
        if (events && IsWindowVisible(hwnd)) events->ClientResized(LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_CLOSE:
        // DefWindowProc is never reached for WM_CLOSE, so the window is not destroyed here;
        // whether it closes is the layer's decision.
        if (events) events->CloseRequested();
        return 0;

    case WM_COMMAND:
        // A button reports its click to its parent with its own handle in lp. The ClickEvents
        // stored on that button by CreateButton are called.
        if (HIWORD(wp) == BN_CLICKED && lp) {
            auto* click = reinterpret_cast<vcl::native::ClickEvents*>(GetWindowLongPtrW(reinterpret_cast<HWND>(lp), GWLP_USERDATA));
            if (click) click->Clicked();
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Subclass procedure for each edit field; data is the KeyEvents pointer passed to
// SetWindowSubclass.
LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    if (msg == WM_GETDLGCODE && lp) {
        // Enter and Escape are the field's, not the dialog manager's.
        const auto* m = reinterpret_cast<const MSG*>(lp);
        // OR-ing DLGC_WANTMESSAGE onto the edit's own codes keeps its other wishes. It makes
        // IsDialogMessageW hand these keys to the field rather than treat them as the default or
        // cancel button.
        if (m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
            return DefSubclassProc(hwnd, msg, wp, lp) | DLGC_WANTMESSAGE;
    }
    if (msg == WM_CHAR) {
        // A returned 0 swallows the character. Any other unit replaces it: a handler turning 'b'
        // into 'Z' makes the edit insert 'Z'.
        char16_t key = reinterpret_cast<vcl::native::KeyEvents*>(data)->KeyPress(static_cast<char16_t>(wp));
        if (key == 0) return 0;
        wp = key;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

// Created visible at 10×10 and sized later through SetBounds. On failure it prints the error and
// returns null, which the caller wraps anyway.
HWND Child(const wchar_t* cls, vcl::native::Widget& parent, DWORD style = 0, DWORD exStyle = 0) {
    HWND hwnd = CreateWindowExW(exStyle, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10,
                                static_cast<HWND>(parent.Handle()), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) std::fprintf(stderr, "test host: no %ls window (error %lu)\n", cls, GetLastError());
    return hwnd;
}

class Toolkit : public vcl::native::Toolkit {
public:
    // One WNDCLASSEXW serves both registrations; only the procedure and the name differ between
    // them.
    void Initialize() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ContainerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // System colour brushes are given as the colour index plus one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kContainer;
        RegisterClassExW(&wc);
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = kHost;
        RegisterClassExW(&wc);
    }
    int ScreenDpi() const override { return 96; }
    String UiLanguage() const override { return u"en-US"; }
    void ApplyStyle(const vcl::StyleData&) override {}
    std::unique_ptr<vcl::native::Window> CreateForm(vcl::native::WindowEvents& events) override {
        // Created without WS_VISIBLE, so the WM_SIZE sent while the window is hidden is not
        // reported. WS_EX_CONTROLPARENT lets the dialog manager tab into controls inside panels.
        HWND hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, kContainer, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Set after creation, so ContainerProc sees null events for the messages sent during
        // CreateWindowExW.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&events));
        return std::make_unique<Widget>(hwnd);
    }
    std::unique_ptr<vcl::native::Widget> CreatePanel(vcl::native::Widget& parent) override {
        // Panels are containers with no events of their own; WS_EX_CONTROLPARENT lets Tab reach
        // into them.
        return std::make_unique<Widget>(Child(kContainer, parent, 0, WS_EX_CONTROLPARENT));
    }
    std::unique_ptr<vcl::native::Widget> CreateButton(vcl::native::Widget& parent,
                                                      vcl::native::ClickEvents& events) override {
        HWND hwnd = Child(L"BUTTON", parent, BS_PUSHBUTTON | WS_TABSTOP);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&events));
        return std::make_unique<Widget>(hwnd);
    }
    std::unique_ptr<vcl::native::EditWidget> CreateEdit(vcl::native::Widget& parent,
                                                        vcl::native::KeyEvents& events) override {
        HWND hwnd = Child(L"EDIT", parent, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP);
        // Subclass id 1 with the KeyEvents pointer as the reference data that EditProc receives.
        SetWindowSubclass(hwnd, EditProc, 1, reinterpret_cast<DWORD_PTR>(&events));
        return std::make_unique<Edit>(hwnd);
    }
    std::unique_ptr<vcl::native::Widget> CreateBrowserHost(vcl::native::Widget& parent,
                                                           vcl::native::HostEvents& events) override {
        HWND hwnd = Child(kHost, parent, WS_CLIPCHILDREN | WS_TABSTOP);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&events));
        return std::make_unique<Widget>(hwnd);
    }
    // Each key first goes to the window's shortcuts, then to the dialog manager, then to ordinary
    // translation and dispatch. Only messages whose top-level window carries WindowEvents take the
    // first two steps.
    void RunLoop() override {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            // Thread messages have no window and go straight to dispatch.
            HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            auto* events = root ? reinterpret_cast<vcl::native::WindowEvents*>(GetWindowLongPtrW(root, GWLP_USERDATA))
                                : nullptr;
            if (events && (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)) {
                // Modifiers are read from the thread's key state as the message is taken.
                // WM_SYSKEYDOWN counts as Alt even when the state does not show it.
                vcl::TShortCut key{static_cast<std::uint16_t>(msg.wParam), GetKeyState(VK_CONTROL) < 0,
                                   GetKeyState(VK_MENU) < 0 || msg.message == WM_SYSKEYDOWN, GetKeyState(VK_SHIFT) < 0};
                // A shortcut the window takes is neither sent to the dialog manager nor
                // dispatched.
                if (events->ShortCut(key)) continue;
            }
            if (events) {
                const bool tab = msg.message == WM_KEYDOWN && msg.wParam == VK_TAB;
                // The note is set before IsDialogMessageW, because the host's WM_SETFOCUS during
                // the Tab move reads it. It is reset afterwards whether or not the move reached
                // the host.
                if (tab) focusNote = GetKeyState(VK_SHIFT) < 0 ? TFocusReason::Previous : TFocusReason::Next;
                const bool taken = IsDialogMessageW(root, &msg);
                focusNote = TFocusReason::Programmatic;
                if (taken) continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The posted WM_QUIT makes GetMessageW return 0, which ends RunLoop.
    void QuitLoop() override { PostQuitMessage(0); }
};

// Every box is one OK button with a stop icon, whatever icon and buttons are asked for, and it
// always returns 0.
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
    // Returns 1 when the apartment cannot be entered.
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
