// The Win32 backend with real windows, inside one process against the
// scripted engine: keystrokes through the real message loop and dialog
// manager, a DPI change with its suggested rectangle, minimizing, captions
// and long text as the W functions keep them, and the environment's
// variables as the backend reads them.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "AddressKeys.h"
#include "Fakes.h"
#include "FullScreen.h"
#include "Rules.h"
#include "Variables.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <oleacc.h>
#undef MessageBox  // the layer's Dialogs::MessageBox is called below

namespace selvara::test {
namespace {

using vcl::String;

// A toolkit is made just to ask the screen's DPI. Tests whose expected pixels assume 96 dpi skip
// otherwise.
int ScreenDpi() { return vcl::native::CreateToolkit()->ScreenDpi(); }

// Each test has a toolkit of its own: closing the window ends that toolkit's
// loop for good, as it ends the program's.
struct Win32Harness : Harness {
    // Uses the real Win32 toolkit rather than a fake, so windows, the loop and the dialog manager
    // are the system's own.
    Win32Harness() : Harness(AppResources(), vcl::native::CreateToolkit()) {
        // The end of an earlier test's loop is not this test's.
        MSG m;
        // Any WM_QUIT still queued from an earlier test's Pump or close would end this test's
        // first loop at once, so all of them are removed here.
        while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        app->Initialize();
        app->StyleManager().TrySetStyle(u"Windows11 Polar Light", true);
    }
    // Runs the toolkit's own message loop until the queue has been worked off.
    void Pump(UINT ms = 150) {
        // The thread timer has no window, so the loop dispatches it to the callback directly. The
        // timer kills itself before posting the quit, so it fires once and RunLoop returns after
        // about ms milliseconds.
        SetTimer(nullptr, 0, ms, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            PostQuitMessage(0);
        });
        // Everything queued before the quit, posted keys and clicks included, goes through the
        // toolkit's own shortcut and dialog-manager handling.
        app->Toolkit().RunLoop();
    }
};

HWND Hwnd(const vcl::TControl& c) { return static_cast<HWND>(c.Handle()); }

// MapWindowPoints over two points converts the screen rectangle to the parent's client
// coordinates. The result is left, top, width and height.
std::array<int, 4> RectInParent(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// A client rectangle always starts at 0,0, so right and bottom are the width and height.
std::array<int, 2> ClientSize(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    return {r.right, r.bottom};
}

// The buffer gets one unit for the terminator, then shrinks to the count actually copied. Each
// wchar_t becomes one char16_t, so a lone surrogate comes through unchanged.
String WindowText(HWND h) {
    std::wstring s(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    s.resize(static_cast<size_t>(GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
    return String(s.begin(), s.end());
}

// Posted rather than sent, so the key goes through RunLoop's shortcut and dialog-manager steps.
// lParam holds a repeat count of 1 and the scan code in bits 16 to 23; on key up, bit 30 marks the
// key as down before and bit 31 marks the release.
void Key(HWND h, UINT vk) {
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(h, WM_KEYDOWN, vk, scan | 1);
    PostMessageW(h, WM_KEYUP, vk, scan | 1 | (1LL << 30) | (1LL << 31));
}

// One WM_CHAR per UTF-16 unit, so a character outside the BMP arrives as two messages.
void Chars(HWND h, std::u16string_view units) {
    for (char16_t u : units) PostMessageW(h, WM_CHAR, u, 1);
}

TEST(Win32Window, RealWindowsSitWhereTheLayoutSaysAt96Dpi) {
    if (ScreenDpi() != 96) GTEST_SKIP() << "the screen is not at 96 dpi";
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.Pump();
    // The stored client size at 96 dpi; every control in kStored is then checked against its
    // stored bounds, relative to its parent.
    EXPECT_EQ(ClientSize(Hwnd(form)), (std::array{1434, 735}));
    for (const Bounds& b : kStored) {
        SCOPED_TRACE(b.name);
        vcl::TControl* c = ControlByName(form, b.name);
        EXPECT_EQ(RectInParent(Hwnd(*c)), (std::array{b.left, b.top, b.width, b.height}));
    }
    EXPECT_EQ(WindowText(Hwnd(*form.Button2)), u"\u2190 后退");
    // The button is owner-drawn, so the style can paint it.
    EXPECT_EQ(GetWindowLongW(Hwnd(*form.Button2), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW) << "drawn in the style";
    form.Close();
}

TEST(Win32Edit, KeystrokesGoThroughOnKeyPressAndEnterNeverReachesTheField) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    // Ready hands back the fake view, and its earlier navigations are cleared so only the ones
    // caused here are counted.
    FakeView& view = h.engine->Ready();
    view.navigations.clear();
    HWND edit = Hwnd(*form.edtURL);
    SetFocus(edit);
    form.edtURL->SetText(u"");
    std::vector<char16_t> seen;
    // The form's own handler is kept and called after each key is noted, so the field's behaviour
    // is unchanged.
    auto original = form.edtURL->OnKeyPress;
    form.edtURL->OnKeyPress = [&](vcl::TObject* s, char16_t& k) {
        seen.push_back(k);
        original(s, k);
    };
    Chars(edit, u"ex.org中\U0001F600");
    h.Pump();
    EXPECT_EQ(form.edtURL->Text(), u"ex.org中\U0001F600") << "both halves of a surrogate pair reach the field";
    // A line feed sent as a character goes through OnKeyPress (it appears in seen) but navigates
    // nowhere.
    Chars(edit, u"\n");
    h.Pump();
    EXPECT_TRUE(view.navigations.empty()) << "a line feed opens nothing";
    // Enter as the keyboard sends it: through the loop, past the dialog manager.
    Key(edit, VK_RETURN);
    h.Pump();
    ASSERT_EQ(view.navigations.size(), 1u);
    // The scheme is put in front of the typed text, non-ASCII characters and all.
    EXPECT_EQ(view.navigations[0], u"https://ex.org中\U0001F600");
    EXPECT_EQ(form.edtURL->Text(), u"ex.org中\U0001F600") << "Enter is swallowed";
    EXPECT_EQ(seen, (std::vector<char16_t>{u'e', u'x', u'.', u'o', u'r', u'g', u'中', 0xD83D, 0xDE00, u'\n', u'\r'}));

    // 'a' becomes 0 and is swallowed; 'b' becomes 'Z', so only 'Z' is added.
    form.edtURL->OnKeyPress = [](vcl::TObject*, char16_t& k) { k = k == u'a' ? 0 : u'Z'; };
    Chars(edit, u"ab");
    h.Pump();
    EXPECT_EQ(form.edtURL->Text(), u"ex.org中\U0001F600Z") << "zero swallows, another code unit replaces";
    form.Close();
}

TEST(Win32Edit, HoldsTextOfAnyLength) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    // The field's limit is raised to the largest there is, and a text of 200010 units must come
    // back whole.
    EXPECT_GE(SendMessageW(Hwnd(*form.edtURL), EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    const String long_text = u"https://x/" + String(200000, u'a');
    form.edtURL->SetText(long_text);
    EXPECT_EQ(form.edtURL->Text(), long_text);
    form.Close();
}

TEST(Win32Buttons, AClickReachesItsHandler) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    FakeView& view = h.engine->Ready();
    view.navigations.clear();
    // Posted so the click goes through the real loop. Button7 puts MorvaneAddress into the field
    // and navigates there.
    PostMessageW(Hwnd(*form.Button7), BM_CLICK, 0, 0);
    h.Pump();
    EXPECT_EQ(form.edtURL->Text(), String(MorvaneAddress));
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0], String(MorvaneAddress));
    form.Close();
}

TEST(Win32Caption, ALoneSurrogateReachesTheCaptionAsItIs) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    // A high surrogate with no partner and a low surrogate with no partner, each followed by a
    // letter.
    const String caption = u"a\xD800" u"b\xDC00";
    form.SetCaption(caption);
    EXPECT_EQ(WindowText(Hwnd(form)), caption);
    form.Close();
}

TEST(Win32Dpi, ADpiChangeScalesEverythingAndTakesTheSuggestedRectangle) {
    if (ScreenDpi() != 96) GTEST_SKIP() << "the screen is not at 96 dpi";
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.Pump();
    HWND hwnd = Hwnd(form);
    RECT before;
    GetWindowRect(hwnd, &before);
    // As Windows suggests when the window moves to a 144-dpi monitor: the frame
    // grows with the client area.
    RECT suggested{100, 50, 100 + 2151 + (before.right - before.left - 1434),
                   50 + 1103 + (before.bottom - before.top - 735)};
    // Sent, so the handler runs at once; the pump then lets the resize that follows settle.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    h.Pump();
    RECT after;
    GetWindowRect(hwnd, &after);
    EXPECT_EQ((std::array{after.left, after.top, after.right, after.bottom}),
              (std::array{suggested.left, suggested.top, suggested.right, suggested.bottom}));
    const auto client = ClientSize(hwnd);
    EXPECT_EQ(client, (std::array{2151, 1103})) << "the suggested rectangle holds the client area at 144 dpi";
    EXPECT_EQ(form.PixelsPerInch(), 144);
    EXPECT_EQ((std::array{form.ClientWidth(), form.ClientHeight()}), client);
    // The controls are in 144-dpi pixels relative to their parents.
    EXPECT_EQ(RectInParent(Hwnd(*form.Button2)), (std::array{120, 11, 113, 38}));
    EXPECT_EQ(RectInParent(Hwnd(*form.EdgeBrowser1)), (std::array{12, 72, 2127, 1019}));
    EXPECT_EQ(form.Panel1->Left(), 28) << "centred: 28.5 toward zero";
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Hwnd(*form.edtURL), WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -18) << "the font scales too";
    form.Close();
}

// The browser's width and the panel's left edge are taken while normal and must survive a minimise
// and a restore, on both the layer's side and the native window's.
TEST(Win32Window, MinimizingKeepsTheLayout) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.Pump();
    const int width = form.EdgeBrowser1->Width(), left = form.Panel1->Left();
    ShowWindow(Hwnd(form), SW_MINIMIZE);
    h.Pump();
    ShowWindow(Hwnd(form), SW_RESTORE);
    h.Pump();
    EXPECT_EQ(form.EdgeBrowser1->Width(), width);
    EXPECT_EQ(form.Panel1->Left(), left);
    EXPECT_EQ(RectInParent(Hwnd(*form.EdgeBrowser1))[2], width);
    form.Close();
}

// Keeps WM_MOVE from the form while it lives, as a foreign subclass may.
class MoveKeptFrom {
public:
    // Puts Proc in place of the window's procedure and keeps the one it replaced; the destructor
    // puts that one back.
    explicit MoveKeptFrom(HWND hwnd) : hwnd_(hwnd) {
        original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MoveKeptFrom::Proc)));
    }
    ~MoveKeptFrom() { SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original)); }
    MoveKeptFrom(const MoveKeptFrom&) = delete;
    MoveKeptFrom& operator=(const MoveKeptFrom&) = delete;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // WM_MOVE is answered with 0 and never reaches the layer; every other message goes on to
        // the original procedure.
        return msg == WM_MOVE ? 0 : CallWindowProcW(original, hwnd, msg, wp, lp);
    }
    // One slot shared by every instance, because Proc has no per-window state.
    static inline WNDPROC original = nullptr;
    HWND hwnd_;
};

// What the view hears of the real window's life: each move once, minimising
// and coming back from it once each; never where a minimised window is kept,
// nor the window being deactivated.
TEST(Win32Window, MovesAndMinimisingReachTheViewOnceEach) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.Pump();
    h.engine->Ready();
    HWND hwnd = Hwnd(form);
    RECT r;
    GetWindowRect(hwnd, &r);
    // Full window size; the resize step shrinks it by 100 × 50 without moving it.
    const int w = r.right - r.left, ht = r.bottom - r.top;
    // Offsets are measured from the first rectangle, so a second moveTo(40, 30) asks for the place
    // the window is already at.
    auto moveTo = [&](int dx, int dy) {
        SetWindowPos(hwnd, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    HWND other = nullptr;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> told;
    };
    const std::vector<std::string> moved{"ParentWindowMoved"};
    // Each step clears the log, acts, pumps, then compares everything the view was told in that
    // step.
    const Step steps[] = {
        {"moved", [&] { moveTo(40, 30); }, moved},
        {"moved to where it is", [&] { moveTo(40, 30); }, {}},
        {"resized in place", [&] { SetWindowPos(hwnd, nullptr, 0, 0, w - 100, ht - 50, SWP_NOMOVE | SWP_NOZORDER); }, {}},
        {"moved, its WM_MOVE kept from it",
         [&] {
             // The subclass lasts only for this move. ParentWindowMoved is still expected, so the
             // layer must learn of moves from something other than WM_MOVE.
             MoveKeptFrom kept(hwnd);
             moveTo(80, 60);
         },
         moved},
        {"another window in front",
         [&] {
             // A top-level STATIC window only has to exist and become active; being deactivated
             // must tell the view nothing.
             other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                     nullptr, nullptr, nullptr);
             SetActiveWindow(other);
             EXPECT_EQ(GetActiveWindow(), other) << "the form is no longer the active window";
         },
         {}},
        {"minimised", [&] { ShowWindow(hwnd, SW_MINIMIZE); }, {"SetVisible false"}},
        {"minimised again", [&] { ShowWindow(hwnd, SW_SHOWMINNOACTIVE); }, {}},
        {"restored", [&] { ShowWindow(hwnd, SW_RESTORE); }, {"SetVisible true"}},
        {"maximised from minimised",
         [&] {
             // Minimise and maximise in one step: the view hears hidden, moved and shown, in that
             // order.
             ShowWindow(hwnd, SW_MINIMIZE);
             ShowWindow(hwnd, SW_MAXIMIZE);
         },
         {"SetVisible false", "ParentWindowMoved", "SetVisible true"}},
        {"restored from maximised: only a move", [&] { ShowWindow(hwnd, SW_RESTORE); }, moved},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        h.engine->log.clear();
        step.act();
        h.Pump();
        // Comparing whole vectors catches entries the view heard twice as well as entries it never
        // heard.
        EXPECT_EQ(h.engine->log, step.told);
    }
    if (other) DestroyWindow(other);
    form.Close();
}

TEST(Win32Dpi, TheMoveOfADpiChangeReachesTheView) {
    if (ScreenDpi() != 96) GTEST_SKIP() << "the screen is not at 96 dpi";
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.Pump();
    h.engine->Ready();
    h.engine->log.clear();
    HWND hwnd = Hwnd(form);
    RECT before;
    GetWindowRect(hwnd, &before);
    // Same scaling as the other DPI test, moved 120 right and 40 down, so the suggested rectangle
    // also moves the window; the view hears exactly one move.
    RECT suggested{before.left + 120, before.top + 40, before.left + 120 + 2151 + (before.right - before.left - 1434),
                   before.top + 40 + 1103 + (before.bottom - before.top - 735)};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    h.Pump();
    EXPECT_EQ(h.engine->log, (std::vector<std::string>{"ParentWindowMoved"}));
    form.Close();
}

TEST(Win32Window, ClosingAsTheCloseButtonDoesEndsTheLoop) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.Pump();
    // Sent like the caption's close button. Terminated and hidden are checked with no pump in
    // between, and no message box may appear on the way.
    SendMessageW(Hwnd(form), WM_CLOSE, 0, 0);
    EXPECT_TRUE(h.app->Terminated());
    EXPECT_FALSE(IsWindowVisible(Hwnd(form)));
    EXPECT_TRUE(h.dialogs->boxes.empty());
}

// The keyboard through the real loop and dialog manager: modifiers are held in
// this thread's keyboard state, which posted keys leave as it is.
class Held {
public:
    // GetKeyState reads this thread's keyboard state, so setting 0x80 (down) makes RunLoop see the
    // modifiers. The saved state is put back on destruction, and Held cannot be copied.
    explicit Held(const std::vector<int>& keys) {
        GetKeyboardState(saved_.data());
        auto state = saved_;
        for (int k : keys) state[static_cast<size_t>(k)] = 0x80;
        SetKeyboardState(state.data());
    }
    ~Held() { SetKeyboardState(saved_.data()); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    std::array<BYTE, 256> saved_{};
};

// Alt combinations come as the system's keys, Alt down in bit 29.
void SystemKey(HWND h, UINT vk) {
    // RunLoop counts WM_SYSKEYDOWN as Alt in the shortcut it builds.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(h, WM_SYSKEYDOWN, vk, scan | 1 | (1 << 29));
    PostMessageW(h, WM_SYSKEYUP, vk, scan | 1 | (1 << 29) | (1LL << 30) | (1LL << 31));
}

// EM_GETSEL writes the start and end offsets through the two pointers.
std::array<DWORD, 2> Selection(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
}

using vcl::TFocusReason;

TEST(Win32Keyboard, ThePageLearnsHowTheBrowserGotTheFocus) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.Pump();
    FakeView& view = h.engine->Ready();
    HWND host = Hwnd(*form.EdgeBrowser1);
    // The browser host is first in the tab order, so it takes the focus when the window is shown.
    EXPECT_EQ(GetFocus(), host) << "first in the tab order";
    // The focus came before the view existed and is reported once it exists, as Programmatic.
    EXPECT_EQ(view.focusMoves, std::vector<TFocusReason>{TFocusReason::Programmatic})
        << "taken before the view existed, handed on when it came";

    struct Case {
        const char* name;
        HWND from;
        bool shift;
        TFocusReason reason;
    };
    // The host follows the field and precedes Go in the tab order, so each move reaches it from
    // opposite sides.
    const Case cases[] = {{"Tab from the field, last in the toolbar", Hwnd(*form.edtURL), false, TFocusReason::Next},
                          {"Shift+Tab from Go, first in the toolbar", Hwnd(*form.Button1), true, TFocusReason::Previous}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFocus(c.from);
        view.focusMoves.clear();
        {
            // Both the generic and the left Shift are held, and only within this block, so later
            // keys are unshifted.
            Held shift(c.shift ? std::initializer_list<int>{VK_SHIFT, VK_LSHIFT} : std::initializer_list<int>{});
            Key(c.from, VK_TAB);
            h.Pump();
        }
        EXPECT_EQ(GetFocus(), host);
        EXPECT_EQ(view.focusMoves, std::vector<TFocusReason>{c.reason});
    }

    // Tab from the host itself, with no page to take it, goes on to Go.
    view.focusMoves.clear();
    // With no page to take the focus, Tab leaves the host for Go, and the view hears no focus
    // move.
    Key(host, VK_TAB);
    h.Pump();
    EXPECT_EQ(GetFocus(), Hwnd(*form.Button1));
    EXPECT_TRUE(view.focusMoves.empty());

    // A click on the page area, then the window left and activated again:
    // each time the page is given the focus where it was.
    SendMessageW(host, WM_LBUTTONDOWN, 0, MAKELPARAM(10, 10));
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(other);
    SetActiveWindow(other);
    h.Pump();
    ASSERT_NE(GetActiveWindow(), Hwnd(form));
    SetActiveWindow(Hwnd(form));
    h.Pump();
    EXPECT_EQ(GetFocus(), host);
    EXPECT_EQ(view.focusMoves, (std::vector<TFocusReason>{TFocusReason::Programmatic, TFocusReason::Programmatic}));
    DestroyWindow(other);
    form.Close();
}

TEST(Win32Keyboard, TheAddressKeysSelectTheFieldFromAnyControl) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.Pump();
    HWND field = Hwnd(*form.edtURL);
    for (const AddressKeyCase& c : kAddressKeys) {
        SCOPED_TRACE(c.name);
        std::vector<int> modifiers;
        // Each modifier is held as both its generic and its left key, the same as Shift above.
        if (c.key.ctrl) modifiers.insert(modifiers.end(), {VK_CONTROL, VK_LCONTROL});
        if (c.key.alt) modifiers.insert(modifiers.end(), {VK_MENU, VK_LMENU});
        if (c.key.shift) modifiers.insert(modifiers.end(), {VK_SHIFT, VK_LSHIFT});
        // "half-typed" is 10 units long, so selecting the field gives the selection 0 to 10.
        form.edtURL->SetText(u"half-typed");
        SetFocus(Hwnd(*form.Button3));
        {
            Held held(modifiers);
            // Alt without Ctrl makes the key a system key.
            if (c.key.alt && !c.key.ctrl) SystemKey(Hwnd(*form.Button3), c.key.key);
            else Key(Hwnd(*form.Button3), c.key.key);
            h.Pump();
        }
        // A key that does not select the field must leave the focus on Button3.
        EXPECT_EQ(GetFocus(), c.selectsField ? field : Hwnd(*form.Button3));
        if (c.selectsField) {
            EXPECT_EQ(Selection(field), (std::array<DWORD, 2>{0, 10}));
        }
    }
    form.Close();
}

TEST(Win32Keyboard, EscapeInTheFieldPutsBackTheAddressShown) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.engine->Ready();
    h.Pump();
    HWND field = Hwnd(*form.edtURL);
    SetFocus(field);
    form.edtURL->SetText(u"half-typed");
    Key(field, VK_ESCAPE);
    h.Pump();
    // Escape puts back HomeAddress, the address shown since Ready, selects all of it and keeps the
    // focus in the field.
    EXPECT_EQ(form.edtURL->Text(), String(HomeAddress));
    EXPECT_EQ(Selection(field), (std::array<DWORD, 2>{0, static_cast<DWORD>(String(HomeAddress).size())}));
    EXPECT_EQ(GetFocus(), field);
    form.Close();
}

// What a screen reader hears, asked of the system as a screen reader asks.
struct Heard {
    String name;
    long role = -1;
    HRESULT result = E_FAIL;
};

// Asks for the client object as a screen reader would. The name is copied with its length, so
// embedded units survive. The role counts only when it comes as VT_I4, and the object is released
// before returning.
Heard Hear(HWND h) {
    Heard heard;
    IAccessible* a = nullptr;
    heard.result = AccessibleObjectFromWindow(h, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                              reinterpret_cast<void**>(&a));
    if (FAILED(heard.result) || !a) return heard;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (SUCCEEDED(a->get_accName(self, &name)) && name) heard.name.assign(name, name + SysStringLen(name));
    SysFreeString(name);
    VARIANT role;
    VariantInit(&role);
    if (SUCCEEDED(a->get_accRole(self, &role)) && role.vt == VT_I4) heard.role = role.lVal;
    VariantClear(&role);
    a->Release();
    return heard;
}

// The apartment a screen reader's objects are handed out in, as the program enters it.
struct Apartment {
    // entered is true for any successful result, already-entered included, so CoUninitialize is
    // called exactly when CoInitializeEx succeeded.
    Apartment() : entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~Apartment() {
        if (entered) CoUninitialize();
    }
    const bool entered;
};

TEST(Win32Accessibility, EveryControlHasTheNameAScreenReaderReads) {
    Apartment com;
    ASSERT_TRUE(com.entered);
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.SetCaption(u"Selvara - a page");
    form.Show();
    h.Pump();
    const Heard window = Hear(Hwnd(form));
    // On failure the result is printed in hex.
    EXPECT_EQ(window.name, u"Selvara - a page") << std::hex << window.result;
    for (vcl::TButton* b : {form.Button1, form.Button2, form.Button3, form.Button4, form.Button5, form.Button6,
                            form.Button7, form.Button8}) {
        SCOPED_TRACE(vcl::ToUtf8(b->Caption));
        EXPECT_EQ(Hear(Hwnd(*b)).name, b->Caption);
    }
    const Heard field = Hear(Hwnd(*form.edtURL));
    // The field's accessible name depends on the UI language, and its role must be text.
    EXPECT_EQ(field.name, AddressFieldName(h.app->UiLanguage()));
    EXPECT_EQ(field.role, ROLE_SYSTEM_TEXT);
    form.Close();
}

// A message box as Windows shows it: read while it is up, then answered with
// its first button, as a user would.
struct SeenBox {
    String caption;
    std::vector<String> texts, buttons;
    bool errorIcon = false;
};

// AnswerBox is a timer callback with no context, so it finds the record to fill through this
// pointer; RealDialogs sets and clears it.
SeenBox* watching = nullptr;

// The message box this thread shows, if any.
HWND VisibleBox() {
    HWND box = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM found) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (IsWindowVisible(w) && std::wstring(cls) == L"#32770") *reinterpret_cast<HWND*>(found) = w;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&box));
    return box;
}

// The timer keeps firing until a box is up and there is a record to fill; then it kills itself and
// answers once.
void CALLBACK AnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = VisibleBox();
    if (!box || !watching) return;
    KillTimer(nullptr, id);
    watching->caption = WindowText(box);
    HWND first = nullptr;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        const LONG style = GetWindowLongW(c, GWL_STYLE);
        if (std::wstring(cls) == L"Button") {
            watching->buttons.push_back(WindowText(c));
            if (!first) first = c;
        } else if ((style & SS_TYPEMASK) == SS_ICON) {
            // The comparison relies on the system's error icon being one shared handle.
            watching->errorIcon = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0)) ==
                                  LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_ERROR));
        } else if (std::wstring(cls) == L"Static") {
            watching->texts.push_back(WindowText(c));
        }
    }
    // Posted, so the click is handled by the box's own modal loop after this callback returns.
    if (first) PostMessageW(first, BM_CLICK, 0, 0);
}

// The application with this platform's own dialogs.
struct RealDialogs {
    // A removed WM_QUIT would otherwise end the first loop, as in Win32Harness. Unlike the
    // harness, the dialogs are the platform's own.
    RealDialogs() {
        MSG m;
        while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        vcl::Services s;
        s.toolkit = vcl::native::CreateToolkit();
        s.dialogs = vcl::native::CreateDialogs();
        s.engine = engine;
        s.resources = AppResources();
        app = std::make_unique<vcl::TApplication>(std::move(s));
        app->Title = u"Selvara浏览器";
        app->Initialize();
        watching = &seen;
    }
    ~RealDialogs() { watching = nullptr; }
    void Pump(UINT ms) {
        SetTimer(nullptr, 0, ms, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            PostQuitMessage(0);
        });
        app->Toolkit().RunLoop();
    }
    // Declared before app, so it exists when the constructor hands it to the services, and app is
    // destroyed first.
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    SeenBox seen;
    std::unique_ptr<vcl::TApplication> app;
};

TEST(Win32Boxes, AMissingStyleShowsTheErrorBoxWithOneCloseButton) {
    RealDialogs r;
    // The modal box of the failing TrySetStyle dispatches this thread timer, so AnswerBox fills
    // seen while the box is up.
    SetTimer(nullptr, 0, 200, AnswerBox);
    EXPECT_FALSE(r.app->StyleManager().TrySetStyle(u"Windows11 Polar Dark", true));
    EXPECT_EQ(r.seen.caption, u"Error");
    EXPECT_EQ(r.seen.texts, (std::vector<String>{u"Style 'Windows11 Polar Dark' not found"}));
    EXPECT_EQ(r.seen.buttons, (std::vector<String>{u"&Close"}));
    EXPECT_TRUE(r.seen.errorIcon);
}

TEST(Win32Boxes, AnErrorInAHandlerIsShownCaptionedWithTheTitleAndTheLoopGoesOn) {
    RealDialogs r;
    TForm1& form = *r.app->CreateForm<TForm1>();
    form.Show();
    // The handler throws on Button7's click; the error box is answered with OK, and Button8 then
    // shows that the loop still runs.
    form.Button7->OnClick = [](vcl::TObject*) { throw vcl::Exception(u"A handler failed"); };
    SetTimer(nullptr, 0, 200, AnswerBox);
    PostMessageW(Hwnd(*form.Button7), BM_CLICK, 0, 0);
    r.Pump(2500);
    EXPECT_EQ(r.seen.caption, u"Selvara浏览器");
    EXPECT_EQ(r.seen.texts, (std::vector<String>{u"A handler failed"}));
    EXPECT_EQ(r.seen.buttons, (std::vector<String>{u"OK"}));
    EXPECT_TRUE(r.seen.errorIcon);
    PostMessageW(Hwnd(*form.Button8), BM_CLICK, 0, 0);
    r.Pump(300);
    EXPECT_EQ(form.edtURL->Text(), String(VandrelAddress)) << "the window goes on working";
    form.Close();
}

// How a box is answered, or that its window cannot be made at all, as on a
// system out of window resources.
enum class Answer { Refused, Escape, LastButton };
Answer answer = Answer::Escape;
String lastButton;

// Waits for a box, answers it once and stops. Escape arrives as IDCANCEL, the command a dialog
// gets from the Esc key.
void CALLBACK AnswerAsTold(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = VisibleBox();
    if (!box) return;
    KillTimer(nullptr, id);
    if (answer == Answer::Escape) {
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        if (std::wstring(cls) == L"Button" && WindowText(c) == lastButton) PostMessageW(c, BM_CLICK, 0, 0);
    }
}

LRESULT CALLBACK RefuseWindows(int code, WPARAM wp, LPARAM lp) {
    // A CBT hook that returns nonzero for HCBT_CREATEWND makes that window's creation fail.
    if (code == HCBT_CREATEWND) return 1;
    return CallNextHookEx(nullptr, code, wp, lp);
}

TEST(Win32Boxes, EachWayABoxEndsHasItsOwnResult) {
    struct Case {
        const char* name;
        std::vector<String> buttons;
        Answer answer;
        int expected;
    };
    // A lone "OK" is the system's box. The expected result is kNotShown when no window could be
    // made, kDismissed on cancel, and otherwise the index of the clicked button.
    const Case cases[] = {
        {"the system's box, not shown", {u"OK"}, Answer::Refused, vcl::Dialogs::kNotShown},
        {"our box, not shown", {u"&Close"}, Answer::Refused, vcl::Dialogs::kNotShown},
        {"our box, closed without a button", {u"&Close"}, Answer::Escape, vcl::Dialogs::kDismissed},
        {"our box, its second button", {u"&Retry", u"&Close"}, Answer::LastButton, 1},
    };
    MSG m;
    while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    auto dialogs = vcl::native::CreateDialogs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        lastButton = c.buttons.back();
        HHOOK hook = nullptr;
        if (c.answer == Answer::Refused) {
            // The hook is for this thread only and is removed right after the call, so later cases
            // can create windows again.
            hook = SetWindowsHookExW(WH_CBT, RefuseWindows, nullptr, GetCurrentThreadId());
            ASSERT_TRUE(hook);
        } else {
            // Shown boxes are answered by the timer from inside the modal call.
            SetTimer(nullptr, 0, 200, AnswerAsTold);
        }
        const int result = dialogs->MessageBox(u"Selvara浏览器", u"Something went wrong", vcl::TMsgIcon::Error, c.buttons);
        if (hook) UnhookWindowsHookEx(hook);
        EXPECT_EQ(result, c.expected);
    }
}

// A variable of the process, set for one scope and taken away after it.
class Variable {
public:
    // The name is kept as a pointer, so it must outlive the object; string literals do. Passing
    // nullptr in the destructor removes the variable.
    Variable(const wchar_t* name, const String& value) : name_(name) {
        SetEnvironmentVariableW(name_, vcl::win32::W(value));
    }
    ~Variable() { SetEnvironmentVariableW(name_, nullptr); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const wchar_t* name_;
};

TEST(Win32Environment, VariablesAreReadWholeAndExpandedByWindows) {
    using vcl::win32::EnvironmentVariable;
    using vcl::win32::ExpandVariables;
    const String name = u"SELVARA_TEST_VARIABLE";
    // The backend tells apart a variable that is not set (nullopt) from one set to the empty
    // string.
    EXPECT_EQ(EnvironmentVariable(name), std::nullopt) << "not set";
    {
        Variable v(L"SELVARA_TEST_VARIABLE", u"");
        EXPECT_EQ(EnvironmentVariable(name), String()) << "set, empty";
    }
    {
        Variable v(L"SELVARA_TEST_VARIABLE", u"C:\\Users\\林");
        EXPECT_EQ(EnvironmentVariable(name), u"C:\\Users\\林");
        EXPECT_EQ(ExpandVariables(u"%SELVARA_TEST_VARIABLE%\\bds"), u"C:\\Users\\林\\bds");
        EXPECT_EQ(ExpandVariables(u"%SELVARA_NOT_SET%\\bds"), u"%SELVARA_NOT_SET%\\bds")
            << "Windows leaves a variable it does not know as written";
    }
    {
        // Near the limit of a variable's length, far beyond any first buffer.
        const String longValue(30000, u'v');
        Variable v(L"SELVARA_TEST_VARIABLE", longValue);
        EXPECT_EQ(EnvironmentVariable(name), longValue);
        EXPECT_EQ(ExpandVariables(u"%SELVARA_TEST_VARIABLE%"), longValue);
    }
    // An empty input expands to an empty String.
    EXPECT_EQ(ExpandVariables(u""), String());
}

// ---- full screen ---------------------------------------------------------------

struct Placed {
    LONG_PTR style, exStyle;
    UINT showCmd;
    RECT normal, window;
};

// Takes the show command and the normal position from the placement and the current rectangle from
// GetWindowRect.
Placed PlaceOf(HWND h) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(h, &wp);
    Placed p{GetWindowLongPtrW(h, GWL_STYLE), GetWindowLongPtrW(h, GWL_EXSTYLE), wp.showCmd, wp.rcNormalPosition, {}};
    GetWindowRect(h, &p.window);
    return p;
}

// Rectangles become "left,top widthxheight" strings, so a failed comparison prints readably.
std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

void ExpectSamePlace(const Placed& before, const Placed& after) {
    EXPECT_EQ(after.style, before.style);
    EXPECT_EQ(after.exStyle, before.exStyle);
    EXPECT_EQ(after.showCmd, before.showCmd);
    EXPECT_EQ(Describe(after.normal), Describe(before.normal));
    EXPECT_EQ(Describe(after.window), Describe(before.window));
}

// The whole monitor, taskbar included, not the work area.
RECT MonitorOf(HWND h) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcMonitor;
}

// Waits, running the loop, until the window is in the state asked for.
template <class F>
bool PumpUntil(Win32Harness& h, F done) {
    // Up to 200 pumps of 50 ms each, about ten seconds. The final call to done gives the answer
    // even when the loop ran out.
    for (int i = 0; i < 200 && !done(); ++i) h.Pump(50);
    return done();
}

// Full screen covers the whole monitor with no frame, and leaving it puts
// back the style and the placement exactly, from a normal or a maximised window.
TEST(Win32FullScreen, CoversTheMonitorAndPutsTheWindowBackAsItWas) {
    struct Case {
        const char* name;
        int show;
    };
    for (const Case& c : {Case{"normal", SW_SHOWNORMAL}, Case{"maximised", SW_SHOWMAXIMIZED}}) {
        SCOPED_TRACE(c.name);
        Win32Harness h;
        TForm1& form = h.CreateForm();
        form.Show();
        h.Pump();
        HWND w = Hwnd(form);
        // The normal position is fixed before maximising, so the placement to go back to is known.
        SetWindowPos(w, nullptr, 40, 30, 700, 500, SWP_NOZORDER);
        ShowWindow(w, c.show);
        // Maximising settles through the loop; the waiting ends once the zoomed state matches the
        // case.
        ASSERT_TRUE(PumpUntil(h, [&] { return (IsZoomed(w) != FALSE) == (c.show == SW_SHOWMAXIMIZED); }));
        const Placed before = PlaceOf(w);
        const RECT monitor = MonitorOf(w);

        vcl::win32::WindowFullScreen full;
        ASSERT_TRUE(full.Enter(w));
        EXPECT_FALSE(full.Enter(w)) << "a second Enter would save the full-screen state as the one to go back to";
        h.Pump();
        RECT now{}, client{};
        GetWindowRect(w, &now);
        GetClientRect(w, &client);
        EXPECT_EQ(Describe(now), Describe(monitor));
        EXPECT_EQ(client.right, monitor.right - monitor.left) << "no frame is left around the client area";
        EXPECT_EQ(client.bottom, monitor.bottom - monitor.top);
        // Caption, sizing frame and maximised bit are all cleared while the window covers the
        // monitor.
        EXPECT_EQ(GetWindowLongPtrW(w, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZE), 0);
        EXPECT_TRUE(full.StillCovers());

        full.Leave();
        ASSERT_TRUE(PumpUntil(h, [&] { return (IsZoomed(w) != FALSE) == (c.show == SW_SHOWMAXIMIZED); }));
        EXPECT_FALSE(full.Active());
        ExpectSamePlace(before, PlaceOf(w));
        // Leave after Leave must change nothing.
        full.Leave();  // a second time does nothing
        ExpectSamePlace(before, PlaceOf(w));
        form.Close();
    }
}

// Moved or minimised by someone else, the window no longer covers its
// monitor; leaving then keeps a minimised window down, and it comes back as
// it was before full screen.
TEST(Win32FullScreen, AWindowMinimisedInFullScreenComesBackAsBefore) {
    Win32Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    h.Pump();
    HWND w = Hwnd(form);
    SetWindowPos(w, nullptr, 60, 50, 640, 480, SWP_NOZORDER);
    h.Pump();
    const Placed before = PlaceOf(w);

    vcl::win32::WindowFullScreen full;
    ASSERT_TRUE(full.Enter(w));
    h.Pump();
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil(h, [&] { return IsIconic(w) != FALSE; }));
    // Once minimised, the window no longer covers its monitor.
    EXPECT_FALSE(full.StillCovers());
    full.Leave();
    h.Pump();
    EXPECT_TRUE(IsIconic(w)) << "leaving full screen does not bring a minimised window up";
    ShowWindow(w, SW_RESTORE);
    ASSERT_TRUE(PumpUntil(h, [&] { return !IsIconic(w); }));
    ExpectSamePlace(before, PlaceOf(w));

    // A null window cannot enter full screen.
    EXPECT_FALSE(full.Enter(nullptr));
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil(h, [&] { return IsIconic(w) != FALSE; }));
    EXPECT_FALSE(full.Enter(w)) << "a minimised window is on no screen to cover";
    EXPECT_FALSE(full.Active());
    form.Close();
}

// ---- the prompt bar -------------------------------------------------------------

struct QuietWindow : vcl::native::WindowEvents {
    void ClientResized(int, int) override {}
    void CloseRequested() override {}
    void DpiChanged(int) override {}
    void Moved() override {}
    void Minimized() override {}
    void Restored() override {}
    bool ShortCut(const vcl::TShortCut&) override { return false; }
    void FullScreenChanged(bool) override {}
    void Failed(std::exception_ptr) override {}
};
// Passes every key through unchanged.
struct TypedKeys : vcl::native::KeyEvents {
    char16_t KeyPress(char16_t key) override { return key; }
};
// Records each answer by name in the order heard.
struct HeardAnswers : vcl::native::PromptEvents {
    void Accepted() override { heard.push_back("accepted"); }
    void AcceptedAlways() override { heard.push_back("accepted always"); }
    void Refused() override { heard.push_back("refused"); }
    void Dismissed() override { heard.push_back("dismissed"); }
    std::vector<std::string> heard;
};

// Finds the first child of class Button with exactly that caption; check boxes are of class Button
// too.
HWND ButtonCalled(HWND parent, const wchar_t* caption) {
    return FindWindowExW(parent, nullptr, L"Button", caption);
}

// The bar takes no focus when it asks, counts no click or key while the
// question is new, and then hears each answer, Esc as "not now".
TEST(Win32PromptBar, AsksWithoutTheFocusIgnoresTheFirstMomentAndHearsEachAnswer) {
    // The harness is used only for Pump. Its loop dispatches every message of this thread,
    // including those of the window made with a second toolkit here.
    Win32Harness h;
    auto toolkit = vcl::native::CreateToolkit();
    QuietWindow windowEvents;
    auto window = toolkit->CreateForm(windowEvents);
    window->SetClientSize(800, 400);
    window->Show();
    TypedKeys keys;
    auto field = toolkit->CreateEdit(*window, keys);
    field->SetBounds(10, 200, 300, 24);
    HeardAnswers answers;
    auto bar = toolkit->CreatePromptBar(*window, answers);
    ASSERT_TRUE(bar);
    bar->SetBounds(0, 0, 800, bar->PreferredHeight());
    field->SetFocus(vcl::TFocusReason::Programmatic);
    h.Pump();
    HWND typing = GetFocus();
    ASSERT_EQ(typing, static_cast<HWND>(field->Handle()));

    bar->Ask({u"https://a.test wants to use your camera.", u"Allow", u"Block", false, {}, {}});
    HWND panel = static_cast<HWND>(bar->Handle());
    HWND allow = ButtonCalled(panel, L"Allow"), block = ButtonCalled(panel, L"Block");
    ASSERT_TRUE(allow && block);
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_EQ(GetFocus(), typing) << "the person typing keeps the focus";
    // Sent right after Ask, while the answers are still greyed, so it is ignored.
    SendMessageW(allow, BM_CLICK, 0, 0);
    EXPECT_TRUE(answers.heard.empty()) << "a click the moment the question appears counts for nothing";
    // The guard ends with both buttons enabled; a click after that counts.
    ASSERT_TRUE(PumpUntil(h, [&] { return IsWindowEnabled(allow) && IsWindowEnabled(block); }));
    SendMessageW(block, BM_CLICK, 0, 0);
    EXPECT_EQ(answers.heard, std::vector<std::string>{"refused"});

    // A new question guards again; from the keyboard the refusing answer has the focus, and Esc dismisses.
    bar->Ask({u"https://a.test wants to know your location.", u"Allow", u"Block", false, {}, {}});
    // Arrives by Tab while the answers are greyed; the bar itself holds the focus until Block can
    // take it.
    bar->SetFocus(vcl::TFocusReason::Next);
    EXPECT_TRUE(bar->HasFocus()) << "reached while its answers are greyed, the bar holds the focus for them";
    Key(GetFocus(), VK_ESCAPE);
    h.Pump();
    EXPECT_EQ(answers.heard, std::vector<std::string>{"refused"}) << "Esc too waits for the moment to pass";
    // Once the guard passes, the focus moves to the refusing button.
    ASSERT_TRUE(PumpUntil(h, [&] { return GetFocus() == block; }));
    Key(block, VK_ESCAPE);
    ASSERT_TRUE(PumpUntil(h, [&] { return answers.heard.size() == 2; }));
    EXPECT_EQ(answers.heard.back(), "dismissed");

    bar->Close();
    EXPECT_FALSE(IsWindowVisible(panel));
    EXPECT_NE(GetFocus(), block) << "the focus does not stay in a hidden bar";
    // The children are reset before the window they sit in.
    field.reset();
    bar.reset();
    window.reset();
}

// The "always" check box beside Open and the close button: both in the Tab
// order, both greyed while the question is new, the box only when offered
// and never ticked when a question appears; the close button is "not now".
TEST(Win32PromptBar, TheAlwaysBoxAndTheCloseButton) {
    Win32Harness h;
    auto toolkit = vcl::native::CreateToolkit();
    QuietWindow windowEvents;
    auto window = toolkit->CreateForm(windowEvents);
    window->SetClientSize(900, 400);
    window->Show();
    HeardAnswers answers;
    auto bar = toolkit->CreatePromptBar(*window, answers);
    ASSERT_TRUE(bar);
    bar->SetBounds(0, 0, 900, bar->PreferredHeight());
    // Question, accept, refuse, a flag, the close button's caption and the check box's text, in
    // that order.
    const vcl::native::PromptContent mail{u"https://a.test wants to open this mailto: link with \u201cMail\u201d.",
                                          u"Open", u"Cancel", false, u"Close",
                                          u"Always allow this site to open these links"};
    bar->Ask(mail);
    HWND panel = static_cast<HWND>(bar->Handle());
    HWND always = ButtonCalled(panel, L"Always allow this site to open these links");
    HWND open = ButtonCalled(panel, L"Open"), cancel = ButtonCalled(panel, L"Cancel");
    HWND close = ButtonCalled(panel, L"Close");
    ASSERT_TRUE(always && open && cancel && close);
    EXPECT_TRUE(IsWindowVisible(always) && IsWindowVisible(close));
    // The box and the close button are greyed with the answers, so this click on Close is ignored.
    EXPECT_FALSE(IsWindowEnabled(always) || IsWindowEnabled(close)) << "greyed with the answers";
    SendMessageW(close, BM_CLICK, 0, 0);
    EXPECT_TRUE(answers.heard.empty());

    // Side by side and apart: box, Open, Cancel, Close from left to right, the text left of them all.
    const auto box = RectInParent(always), openAt = RectInParent(open), cancelAt = RectInParent(cancel),
               closeAt = RectInParent(close), text = RectInParent(FindWindowExW(panel, nullptr, L"Static", nullptr));
    // Each rectangle is in the bar's coordinates, so the right edge of one must not pass the left
    // edge of the next, and the last ends within the bar's 900 pixels.
    EXPECT_LE(text[0] + text[2], box[0]);
    EXPECT_LE(box[0] + box[2], openAt[0]);
    EXPECT_LE(openAt[0] + openAt[2], cancelAt[0]);
    EXPECT_LE(cancelAt[0] + cancelAt[2], closeAt[0]);
    EXPECT_LE(closeAt[0] + closeAt[2], 900);

    ASSERT_TRUE(PumpUntil(h, [&] { return IsWindowEnabled(always) && IsWindowEnabled(close); }));
    HWND root = GetAncestor(panel, GA_ROOT);
    // The dialog manager goes from the box to Open and from Cancel to Close.
    EXPECT_EQ(GetNextDlgTabItem(root, always, FALSE), open);
    EXPECT_EQ(GetNextDlgTabItem(root, cancel, FALSE), close);

    SendMessageW(always, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(always, BM_GETCHECK, 0, 0), BST_CHECKED);
    // Open with the box ticked is heard as "accepted always".
    SendMessageW(open, BM_CLICK, 0, 0);
    EXPECT_EQ(answers.heard, std::vector<std::string>{"accepted always"});

    bar->Ask(mail);
    EXPECT_EQ(SendMessageW(always, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "a new question starts unticked";
    ASSERT_TRUE(PumpUntil(h, [&] { return IsWindowEnabled(open); }));
    // The tick does not change Cancel, heard as refused; Close and Esc on Close are each heard as
    // dismissed.
    SendMessageW(always, BM_CLICK, 0, 0);
    SendMessageW(cancel, BM_CLICK, 0, 0);
    SendMessageW(close, BM_CLICK, 0, 0);
    SetFocus(close);
    Key(close, VK_ESCAPE);
    ASSERT_TRUE(PumpUntil(h, [&] { return answers.heard.size() == 4; }));
    EXPECT_EQ(answers.heard,
              (std::vector<std::string>{"accepted always", "refused", "dismissed", "dismissed"}));

    // A question that offers no "always" has no box, and Open is a plain yes.
    bar->Ask({u"https://a.test wants to use your camera.", u"Allow", u"Block", false, u"Close", {}});
    // With no "always" text the box is hidden, and Allow is heard as a plain "accepted".
    EXPECT_FALSE(IsWindowVisible(always));
    HWND allow = ButtonCalled(panel, L"Allow");
    ASSERT_TRUE(PumpUntil(h, [&] { return IsWindowEnabled(allow); }));
    SendMessageW(allow, BM_CLICK, 0, 0);
    EXPECT_EQ(answers.heard.back(), "accepted");
    bar.reset();
    window.reset();
}

}  // namespace
}  // namespace selvara::test
