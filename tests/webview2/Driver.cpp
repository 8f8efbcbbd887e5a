// Drives the browser's window from outside its process, for the cases where
// no loader of ours runs inside it: waits for the window, clicks a button,
// records the caption, the field and any message box, then asks it to close.
// Usage: driver.exe WINDOW-TITLE BUTTON-CAPTION
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring TextOf(HWND w) {
    wchar_t buf[1024] = L"";
    SendMessageTimeoutW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, nullptr);
    return buf;
}

void Units(const char* what, const std::wstring& s) {
    std::printf("%s=", what);
    for (size_t i = 0; i < s.size(); ++i) std::printf(i ? " %04x" : "%04x", static_cast<unsigned>(s[i]));
    if (s.empty()) std::printf("-");
}

struct Find {
    std::wstring cls, text;
    HWND found = nullptr;
};

BOOL CALLBACK ChildOf(HWND w, LPARAM p) {
    auto* f = reinterpret_cast<Find*>(p);
    wchar_t c[64];
    GetClassNameW(w, c, 64);
    if (lstrcmpiW(c, f->cls.c_str()) == 0 && (f->text.empty() || TextOf(w) == f->text)) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND Child(HWND parent, const wchar_t* cls, const std::wstring& text) {
    Find f{cls, text};
    EnumChildWindows(parent, ChildOf, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

struct Boxes {
    DWORD process;
    int count = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    HWND main = nullptr;
    for (int i = 0; i < 200 && !main; ++i) {
        main = FindWindowW(nullptr, argv[1]);
        if (!main || !IsWindowVisible(main)) {
            main = nullptr;
            Sleep(100);
        }
    }
    if (!main) {
        std::printf("no window\n");
        return 1;
    }
    // The click must land after everything the program queued for itself while
    // starting, so wait until its thread has emptied its queue and waits for input.
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    const DWORD idle = process ? WaitForInputIdle(process, 60000) : WAIT_FAILED;
    if (process) CloseHandle(process);
    if (idle != 0) {
        std::printf("never idle (%lu)\n", idle);
        return 1;
    }
    HWND button = Child(main, L"Button", argv[2]);
    if (button) SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    std::printf("clicked=%d\n", button ? 1 : 0);
    Units("caption", TextOf(main));
    Units(" field", TextOf(Child(main, L"Edit", L"")));
    Boxes boxes{};
    GetWindowThreadProcessId(main, &boxes.process);
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* b = reinterpret_cast<Boxes*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t c[64];
            GetClassNameW(w, c, 64);
            if (pid == b->process && IsWindowVisible(w) && lstrcmpW(c, L"#32770") == 0) ++b->count;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    std::printf(" boxes=%d\n", boxes.count);
    PostMessageW(main, WM_CLOSE, 0, 0);
    return 0;
}
