// Looks at the program's windows from outside, as the system sees them, and
// does what a user could do to them: resize, close. Prints JSON.
//   probe wait CAPTION SECONDS      a visible top-level window so captioned
//   probe tree CAPTION              that window and every window inside it
//   probe boxes                     the visible dialog boxes and their parts
//   probe resize CAPTION W H        gives the window a client area of W x H
//   probe close CAPTION             asks the window to close, as its close button does
//   probe restore CAPTION           restores a minimized or maximized window
//   probe run EXE SHOW              starts EXE as a launcher asking for show state SHOW
//                                   (SW_*), waits for it and exits with its exit code
//   probe names CAPTION             what a screen reader hears: the accessible name and role
//                                   of the window and of each control, and the toolbar's
//                                   children in the order the accessibility tree gives them
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Converts UTF-16 to UTF-8 in two passes: the first call, with no buffer, returns the byte count,
// and the second fills a string of exactly that size. An empty input returns early, so the size
// query never sees a zero length.
std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string Json(const std::wstring& w) {
    std::string out = "\"";
    for (char c : Utf8(w)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::wstring Text(HWND h) {
    // WM_GETTEXT reaches the other process's controls, an edit's text included;
    // a window whose thread is busy does not hold the probe up.
    DWORD_PTR n = 0;
    // If either message fails or times out, the result is an empty string, so a hung window reads
    // as uncaptioned and FindTopLevel will not match it.
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &n)) return {};
    // The buffer is one longer than the length because WM_GETTEXT counts the terminating null in
    // its WPARAM. For "OK" the length is 2, the buffer is 3 and got is 2.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(s.data()),
                             SMTO_ABORTIFHUNG, 2000, &got))
        return {};
    // Trims to the count actually copied, dropping the null and any slack if the text shrank
    // between the two messages.
    s.resize(static_cast<size_t>(got));
    return s;
}

std::wstring ClassOf(HWND h) {
    // The zeroed buffer makes a failed call yield an empty name; longer class names are cut at 255
    // characters.
    wchar_t name[256] = {};
    GetClassNameW(h, name, 256);
    return name;
}

std::string Rect(const RECT& r) {
    char buf[96];
    // Prints left, top, width, height rather than right and bottom, so {10, 20, 110, 70} becomes
    // [10, 20, 100, 50].
    std::snprintf(buf, sizeof buf, "[%ld, %ld, %ld, %ld]", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return buf;
}

// Carries the wanted caption into the EnumWindows callback through its LPARAM and gathers the
// matches.
struct Search {
    std::wstring caption;
    std::vector<HWND> found;
};

// Keeps visible top-level windows whose whole text equals the caption exactly. It returns the
// first one in EnumWindows order, or null if there is none. The callback always returns TRUE, so
// enumeration runs to the end.
HWND FindTopLevel(const std::wstring& caption) {
    Search s{caption, {}};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (IsWindowVisible(h) && Text(h) == s->caption) s->found.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found.empty() ? nullptr : s.found.front();
}

UINT DpiOf(HWND h) {
    using Fn = UINT(WINAPI*)(HWND);
    // Looked up at run time so the probe still starts where user32 lacks GetDpiForWindow; in that
    // case it reports 0.
    auto f = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return f ? f(h) : 0;
}

HWND Focus(HWND form) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // The focus belongs to the form's GUI thread, not the probe's, so it is read through that
    // thread's GUITHREADINFO. The result is null if the call fails.
    return GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Walks descendants depth-first, each window before its own children, flattening the nesting into
// one array that the "parent" field lets a reader rebuild. The shared first flag places commas
// correctly across all recursion levels.
void PrintChildren(HWND form, HWND parent, bool& first) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        // With a count of 2, the RECT is treated as two POINTs, so both corners move from screen
        // coordinates into the form's client coordinates.
        MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&r), 2);
        RECT inParent;
        GetWindowRect(c, &inParent);
        // The same corners made relative to the direct parent's client area, which differs from
        // the form-relative rect only for nested controls.
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&inParent), 2);
        RECT screen;
        GetWindowRect(c, &screen);
        LONG style = GetWindowLongW(c, GWL_STYLE);
        // A field's selection, as EM_GETSEL packs it into its result.
        char selection[48] = "null";
        DWORD_PTR sel = 0;
        // The selection stays null for non-Edit windows or when the message times out. EM_GETSEL
        // puts the start in the low word and the end in the high word, so selecting characters 2
        // through 5 prints [2, 5].
        if (ClassOf(c) == L"Edit" && SendMessageTimeoutW(c, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &sel))
            std::snprintf(selection, sizeof selection, "[%u, %u]", LOWORD(sel), HIWORD(sel));
        std::printf("%s\n    {\"style\": %ld, \"hwnd\": %llu, \"parent\": %llu, \"class\": %s, \"text\": %s, \"rect\": %s, "
                    "\"inParent\": %s, \"screen\": %s, \"visible\": %s, \"tabstop\": %s, \"selection\": %s}",
                    first ? "" : ",", style, static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(c)),
                    static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent)), Json(ClassOf(c)).c_str(),
                    Json(Text(c)).c_str(), Rect(r).c_str(), Rect(inParent).c_str(), Rect(screen).c_str(),
                    (style & WS_VISIBLE) ? "true" : "false", (style & WS_TABSTOP) ? "true" : "false", selection);
        first = false;
        PrintChildren(form, c, first);
    }
}

// Prints null and returns 2 when no window matches. The client area is given only as width and
// height because its top-left is 0,0. The origin is that corner in screen coordinates, and the
// monitor falls back to the primary one.
int Tree(const std::wstring& caption) {
    HWND form = FindTopLevel(caption);
    if (!form) {
        std::printf("null\n");
        return 2;
    }
    RECT window, client;
    GetWindowRect(form, &window);
    GetClientRect(form, &client);
    POINT origin{0, 0};
    ClientToScreen(form, &origin);
    HMONITOR m = MonitorFromWindow(form, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(m, &mi);
    std::printf("{\"class\": %s, \"caption\": %s, \"window\": %s, \"client\": [%ld, %ld], \"origin\": [%ld, %ld], "
                "\"monitor\": %s, \"zoomed\": %s, \"iconic\": %s, \"dpi\": %u, \"owner\": %llu, \"exstyle\": %ld, \"focus\": %llu,\n"
                "  \"children\": [",
                Json(ClassOf(form)).c_str(), Json(Text(form)).c_str(), Rect(window).c_str(), client.right, client.bottom,
                origin.x, origin.y, Rect(mi.rcMonitor).c_str(), IsZoomed(form) ? "true" : "false",
                IsIconic(form) ? "true" : "false", DpiOf(form),
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(GetWindow(form, GW_OWNER))),
                GetWindowLongW(form, GWL_EXSTYLE), static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(Focus(form))));
    bool first = true;
    PrintChildren(form, form, first);
    std::printf("]}\n");
    return 0;
}

// Which of the system's icons a box shows, told from the screen as a person
// would: the icon's place is captured and compared with each system icon
// drawn on the same background.
std::vector<unsigned char> Pixels(HDC dc, HBITMAP bitmap, int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height asks GetDIBits for top-down rows, and 32 bits gives 4 bytes per pixel,
    // matching the vector's size.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), px.data(), &bi, DIB_RGB_COLORS);
    return px;
}

const char* IconName(HWND iconWindow) {
    RECT r;
    GetWindowRect(iconWindow, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Returns a ready-quoted JSON literal: "none" for an empty rect, "other" when no known icon
    // matches.
    if (w <= 0 || h <= 0) return "\"none\"";
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // Copies whatever the screen shows at the icon's place, so a window lying over the icon
    // changes the outcome. The top-left pixel is taken as the background.
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    const COLORREF background = GetPixel(mem, 0, 0);
    // The bitmap is deselected before each Pixels call because GetDIBits needs a bitmap that no DC
    // has selected.
    SelectObject(mem, old);
    const std::vector<unsigned char> shown = Pixels(mem, bitmap, w, h);
    const char* name = "\"other\"";
    struct Known {
        int id;
        const char* name;
    } known[] = {{32513, "\"error\""}, {32515, "\"warning\""}, {32516, "\"information\""}, {32514, "\"question\""}};
    for (const Known& k : known) {
        old = SelectObject(mem, bitmap);
        HBRUSH brush = CreateSolidBrush(background);
        RECT all{0, 0, w, h};
        FillRect(mem, &all, brush);
        DeleteObject(brush);
        // Each candidate is drawn at default icon size at 0,0 over a fill of the captured
        // background, so only the icon itself can differ from the capture.
        DrawIconEx(mem, 0, 0, LoadIconW(nullptr, MAKEINTRESOURCEW(k.id)), 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
        SelectObject(mem, old);
        const std::vector<unsigned char> drawn = Pixels(mem, bitmap, w, h);
        size_t differ = 0;
        for (size_t i = 0; i + 3 < shown.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
                if (std::abs(shown[i + c] - drawn[i + c]) > 24) {
                    ++differ;
                    break;
                }
        // A match needs fewer than 2% of pixels to differ. For 32x32, that is 1024 pixels, so
        // differ*50 < 1024 allows at most 20. The first matching icon in the table wins.
        if (differ * 50 < shown.size() / 4) {
            name = k.name;
            break;
        }
    }
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return name;
}

int Boxes() {
    std::vector<HWND> boxes;
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            // Only visible top-level windows of the dialog class are listed, and only their direct
            // visible children are reported, without recursion.
            if (IsWindowVisible(h) && ClassOf(h) == L"#32770") reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    std::printf("[");
    for (size_t i = 0; i < boxes.size(); ++i) {
        RECT r;
        GetWindowRect(boxes[i], &r);
        std::printf("%s\n  {\"caption\": %s, \"window\": %s, \"parts\": [", i ? "," : "", Json(Text(boxes[i])).c_str(),
                    Rect(r).c_str());
        bool first = true;
        for (HWND c = GetWindow(boxes[i], GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c)) continue;
            RECT cr;
            GetWindowRect(c, &cr);
            LONG style = GetWindowLongW(c, GWL_STYLE);
            // The mask isolates the static-type field because SS_ICON is a value within it, not a
            // single bit flag.
            bool isIcon = ClassOf(c) == L"Static" && (style & SS_TYPEMASK) == SS_ICON;
            std::printf("%s\n    {\"class\": %s, \"text\": %s, \"screen\": %s, \"icon\": %s}", first ? "" : ",",
                        Json(ClassOf(c)).c_str(), Json(Text(c)).c_str(), Rect(cr).c_str(),
                        !isIcon ? "null" : IconName(c));
            first = false;
        }
        std::printf("]}");
    }
    std::printf("]\n");
    return 0;
}

// ---- what a screen reader hears ---------------------------------------------

// One reference to an accessible object.
class Accessible {
public:
    // Owns one reference and releases it on destruction. Copying is deleted so two wrappers never
    // release the same pointer.
    explicit Accessible(IAccessible* a = nullptr) : a_(a) {}
    ~Accessible() {
        if (a_) a_->Release();
    }
    Accessible(const Accessible&) = delete;
    Accessible& operator=(const Accessible&) = delete;
    IAccessible* operator->() const { return a_; }
    explicit operator bool() const { return a_ != nullptr; }
    // Exposes the raw slot for out-parameters without releasing what it holds, so it is used only
    // on an empty wrapper.
    IAccessible** Put() { return &a_; }

private:
    IAccessible* a_;
};

// A VARIANT naming the object itself rather than one of its simple children.
VARIANT Self() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = CHILDID_SELF;
    return v;
}

// Returns the fragment "name": ..., "role": ... without braces. The name is null when the call
// fails or yields no string, which keeps it distinct from an empty name. The role is -1 unless it
// comes back as an integer.
std::string NameAndRole(IAccessible* a) {
    BSTR name = nullptr;
    std::wstring text;
    const HRESULT named = a->get_accName(Self(), &name);
    if (SUCCEEDED(named) && name) text.assign(name, SysStringLen(name));
    SysFreeString(name);
    VARIANT role;
    VariantInit(&role);
    long roleId = -1;
    if (SUCCEEDED(a->get_accRole(Self(), &role)) && role.vt == VT_I4) roleId = role.lVal;
    VariantClear(&role);
    char buf[64];
    std::snprintf(buf, sizeof buf, ", \"role\": %ld", roleId);
    return "\"name\": " + (SUCCEEDED(named) && name ? Json(text) : std::string("null")) + buf;
}

std::string ClientNameAndRole(HWND h) {
    Accessible a;
    HRESULT hr = AccessibleObjectFromWindow(h, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(a.Put()));
    // On failure it returns a fragment with the same keys, so the printed JSON keeps its shape.
    if (FAILED(hr) || !a) return "\"name\": null, \"role\": -1";
    return NameAndRole(a.operator->());
}

// Visits windows in the same depth-first order as PrintChildren, so the two listings line up.
void PrintNamed(HWND parent, bool& first) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        std::printf("%s\n    {\"hwnd\": %llu, \"class\": %s, %s}", first ? "" : ",",
                    static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(c)), Json(ClassOf(c)).c_str(),
                    ClientNameAndRole(c).c_str());
        first = false;
        PrintNamed(c, first);
    }
}

// The children of a window's client object, each as the accessibility tree hands it out.
void PrintAccessibleChildren(HWND h) {
    Accessible a;
    long count = 0;
    if (FAILED(AccessibleObjectFromWindow(h, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(a.Put()))) ||
        !a || FAILED(a->get_accChildCount(&count)) || count <= 0)
        return;
    std::vector<VARIANT> children(static_cast<size_t>(count));
    long got = 0;
    if (FAILED(AccessibleChildren(a.operator->(), 0, count, children.data(), &got))) return;
    bool first = true;
    for (long i = 0; i < got; ++i) {
        VARIANT& v = children[static_cast<size_t>(i)];
        // Only children returned as objects are printed; simple children, which come as integer
        // IDs, are skipped.
        if (v.vt == VT_DISPATCH && v.pdispVal) {
            Accessible child;
            if (SUCCEEDED(v.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(child.Put()))) &&
                child) {
                HWND w = nullptr;
                // If no window is found, w stays null and prints as 0.
                WindowFromAccessibleObject(child.operator->(), &w);
                std::printf("%s{\"hwnd\": %llu, %s}", first ? "" : ", ",
                            static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(w)),
                            NameAndRole(child.operator->()).c_str());
                first = false;
            }
        }
        // Cleared for every entry, printed or not, which releases each object reference
        // AccessibleChildren handed out.
        VariantClear(&v);
    }
}

// Returns 2 if the window is missing and 3 if COM cannot start. The "tree" object is keyed by each
// direct child's handle and covers only those direct children, while "controls" recurses.
int Names(const std::wstring& caption) {
    HWND form = FindTopLevel(caption);
    if (!form) {
        std::printf("null\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    std::printf("{\"window\": {%s},\n  \"controls\": [", ClientNameAndRole(form).c_str());
    bool first = true;
    PrintNamed(form, first);
    std::printf("],\n  \"tree\": {");
    first = true;
    for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        std::printf("%s\"%llu\": [", first ? "" : ", ", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(c)));
        PrintAccessibleChildren(c);
        std::printf("]");
        first = false;
    }
    std::printf("}}\n");
    CoUninitialize();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Exit code 64 marks a missing command here and, at the end, an unknown command or a wrong
    // argument count. "boxes" accepts any number of extra arguments.
    if (argc < 2) return 64;
    // Real pixels at any DPI, as the program itself sees them.
    using AwarenessFn = BOOL(WINAPI*)(HANDLE);
    // If SetProcessDpiAwarenessContext is absent or refuses the requested context, the probe falls
    // back to system-wide DPI awareness.
    if (auto set = reinterpret_cast<AwarenessFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
        !set || !set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))))
        SetProcessDPIAware();
    const std::wstring command = argv[1];
    if (command == L"wait" && argc == 4) {
        // Fractional seconds become milliseconds, so "2.5" gives a deadline 2500 ms ahead.
        const DWORD deadline = GetTickCount() + static_cast<DWORD>(_wtof(argv[3]) * 1000);
        for (;;) {
            if (HWND h = FindTopLevel(argv[2])) {
                std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
                return 0;
            }
            // Testing the sign of the difference, rather than comparing tick values, keeps the
            // timeout right when GetTickCount wraps. Polls every 100 ms and exits 1 when time runs
            // out.
            if (static_cast<LONG>(GetTickCount() - deadline) > 0) return 1;
            Sleep(100);
        }
    }
    if (command == L"tree" && argc == 3) return Tree(argv[2]);
    if (command == L"boxes") return Boxes();
    if (command == L"names" && argc == 3) return Names(argv[2]);
    if (command == L"resize" && argc == 5) {
        HWND form = FindTopLevel(argv[2]);
        if (!form) return 2;
        RECT window, client;
        GetWindowRect(form, &window);
        GetClientRect(form, &client);
        // Adds the frame's size to the wanted client size. With a window 816 wide, a client 800
        // wide and W=640, the width becomes 656.
        const int w = _wtoi(argv[3]) + (window.right - window.left) - client.right;
        const int h = _wtoi(argv[4]) + (window.bottom - window.top) - client.bottom;
        SetWindowPos(form, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    if (command == L"restore" && argc == 3) {
        HWND form = FindTopLevel(argv[2]);
        if (!form) return 2;
        // Asynchronous so that a hung target cannot block the probe.
        ShowWindowAsync(form, SW_RESTORE);
        return 0;
    }
    if (command == L"run" && argc == 4) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = static_cast<WORD>(_wtoi(argv[3]));
        PROCESS_INFORMATION pi{};
        // Quoting keeps a path with spaces as one argument. CreateProcessW may write into its
        // command line, so the buffer comes from a non-const string.
        std::wstring line = L"\"" + std::wstring(argv[2]) + L"\"";
        if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 127;
        WaitForSingleObject(pi.hProcess, INFINITE);
        // The 255 remains if GetExitCodeProcess fails; 127 above means the process never started.
        DWORD code = 255;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return static_cast<int>(code);
    }
    if (command == L"close" && argc == 3) {
        HWND form = FindTopLevel(argv[2]);
        if (!form) return 2;
        // Posting returns at once without waiting for the window to act on the close request.
        PostMessageW(form, WM_CLOSE, 0, 0);
        return 0;
    }
    return 64;
}
