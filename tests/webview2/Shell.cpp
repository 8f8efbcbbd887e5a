// Does to the browser's window what the shell does from outside its process:
// starts the program with a show state, moves its window, minimises, restores
// and maximises it as the taskbar asks, puts another window in front of it.
// Each step runs once the program's record (the scripted runtime's log) has
// the line the step before it waits for, so nothing hangs on a sleep.
//
// Usage: shell.exe launch SHOW PROGRAM     starts PROGRAM with STARTUPINFO's show state SHOW,
//                                          sharing our standard handles; exits with its exit code
//        shell.exe RECORD STEP...          drives the window, one STEP per argument:
//   wait TEXT        until a line of RECORD after the one the last wait found starts with TEXT
//   move X Y         the window's top-left corner to X,Y; prints "host at X,Y", where the
//                    browser host's client area then is on the screen
//   minimize | restore | maximize          as the taskbar asks (WM_SYSCOMMAND)
//   other            a window of ours comes in front, and the browser's is no longer active;
//                    prints "other in front"
//   caption          prints "caption=" and the window's caption as UTF-16 units
//   close            asks the window to close
// Exit code 0, or 1 after printing what did not happen in time.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPatience = 60000;  // ms: a busy machine, never a hang

HWND Form() {
    for (DWORD waited = 0; waited < kPatience; waited += 50) {
        HWND form = FindWindowW(L"SelvaraForm", nullptr);
        if (form && IsWindowVisible(form)) return form;
        Sleep(50);
    }
    return nullptr;
}

HWND Host(HWND form) { return FindWindowExW(form, nullptr, L"SelvaraBrowserHost", nullptr); }

// The record as it grows, read from where the last wait stopped.
class Record {
public:
    explicit Record(const wchar_t* path) : path_(path) {}
    bool Wait(const std::string& start) {
        for (DWORD waited = 0; waited < kPatience; waited += 50) {
            std::vector<std::string> lines = Lines();
            for (size_t i = next_; i < lines.size(); ++i)
                if (lines[i].rfind(start, 0) == 0) {
                    next_ = i + 1;
                    return true;
                }
            Sleep(50);
        }
        return false;
    }

private:
    // Whole lines only: one still being written is not there yet.
    std::vector<std::string> Lines() const {
        std::string text;
        if (FILE* f = _wfopen(path_.c_str(), L"rb")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    std::wstring path_;
    size_t next_ = 0;
};

std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; *w; ++w) s.push_back(static_cast<char>(*w));
    return s;
}

int Launch(int show, wchar_t* program) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = static_cast<WORD>(show);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + std::wstring(program) + L"\"";
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("cannot start the program: error %lu\n", GetLastError());
        return 127;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

// A window of our own put in front, as another program's would be.
bool PutAnotherInFront() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SelvaraTestOther";
    RegisterClassW(&wc);
    HWND other = CreateWindowExW(0, wc.lpszClassName, L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    if (!other) return false;
    for (DWORD waited = 0; waited < kPatience; waited += 50) {
        SetForegroundWindow(other);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (GetForegroundWindow() == other) return true;
        Sleep(50);
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"launch") == 0) return Launch(_wtoi(argv[2]), argv[3]);
    if (argc < 2) return 2;
    Record record(argv[1]);
    HWND form = Form();
    if (!form) {
        std::printf("no window\n");
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::wstring step = argv[i];
        const std::wstring verb = step.substr(0, step.find(L' '));
        const std::wstring rest = step.size() > verb.size() ? step.substr(verb.size() + 1) : L"";
        if (verb == L"wait") {
            if (!record.Wait(Narrow(rest.c_str()))) {
                std::printf("never recorded: %s\n", Narrow(rest.c_str()).c_str());
                return 1;
            }
        } else if (verb == L"move") {
            int x = 0, y = 0;
            swscanf(rest.c_str(), L"%d %d", &x, &y);
            SetWindowPos(form, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            POINT at{0, 0};
            ClientToScreen(Host(form), &at);
            std::printf("host at %ld,%ld\n", at.x, at.y);
        } else if (verb == L"minimize" || verb == L"restore" || verb == L"maximize") {
            const WPARAM command = verb == L"minimize" ? SC_MINIMIZE : verb == L"restore" ? SC_RESTORE : SC_MAXIMIZE;
            PostMessageW(form, WM_SYSCOMMAND, command, 0);
        } else if (verb == L"other") {
            if (!PutAnotherInFront()) {
                std::printf("no other window in front\n");
                return 1;
            }
            std::printf("other in front\n");
        } else if (verb == L"caption") {
            wchar_t text[512] = L"";
            SendMessageTimeoutW(form, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
            std::printf("caption=");
            for (size_t k = 0; text[k]; ++k) std::printf(k ? " %04x" : "%04x", static_cast<unsigned>(text[k]));
            std::printf("\n");
        } else if (verb == L"close") {
            PostMessageW(form, WM_CLOSE, 0, 0);
        } else {
            std::printf("unknown step %s\n", Narrow(step.c_str()).c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
