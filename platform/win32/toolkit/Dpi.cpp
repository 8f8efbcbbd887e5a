/*
 * Answers DPI questions with the per-monitor functions of user32 and shcore when the running
 * Windows has them, and falls back step by step when it has not. The functions are looked up once,
 * on first use, into a static table. Each query checks its pointer and calls the older function
 * when the pointer is null. A window's DPI falls back to its monitor's, a monitor's to the
 * system's, and the system's to the screen's LOGPIXELSX, or to 96 when even that cannot be read.
 */
#include "Dpi.h"

namespace vcl::win32 {

namespace {

template <class F>
F Lookup(const wchar_t* module, const char* name) {
    // A DLL already loaded is taken as it is; otherwise it is loaded from System32 only, and it is
    // never freed here, so the pointers stay valid for the whole run.
    HMODULE m = GetModuleHandleW(module);
    if (!m) m = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m) return nullptr;
    // nullptr when the DLL does not export the function; the cast goes through void* to turn
    // FARPROC into the wanted pointer type.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using MetricsForDpiFn = int(WINAPI*)(int, UINT);

struct Functions {
    GetDpiForWindowFn forWindow = Lookup<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    GetDpiForSystemFn forSystem = Lookup<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
    GetDpiForMonitorFn forMonitor = Lookup<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
    AdjustForDpiFn adjust = Lookup<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    MetricsForDpiFn metrics = Lookup<MetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi");
};

// Looked up once: the functions of system DLLs do not change during a run.
const Functions& Fn() {
    static const Functions f;
    return f;
}

}  // namespace

int SystemDpi() {
    if (Fn().forSystem) return static_cast<int>(Fn().forSystem());
    WindowDC screen(nullptr);
    int dpi = screen.Get() ? GetDeviceCaps(screen.Get(), LOGPIXELSX) : 96;
    return dpi > 0 ? dpi : 96;
}

int MonitorDpi(HMONITOR monitor) {
    // 0 asks GetDpiForMonitor for the effective DPI, the one that follows the user's scaling
    // setting.
    constexpr int kEffectiveDpi = 0;
    UINT x = 0, y = 0;
    // A failed call, or one that gives a DPI of 0, falls back to the system DPI.
    if (monitor && Fn().forMonitor && SUCCEEDED(Fn().forMonitor(monitor, kEffectiveDpi, &x, &y)) && x > 0)
        return static_cast<int>(x);
    return SystemDpi();
}

int WindowDpi(HWND hwnd) {
    if (hwnd && Fn().forWindow) {
        UINT dpi = Fn().forWindow(hwnd);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    return MonitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY));
}

RECT WindowRectFor(RECT client, DWORD style, DWORD exStyle, int dpi) {
    RECT r = client;
    // Falls back to a frame at the system's DPI when the per-DPI function is missing or fails.
    if (!(Fn().adjust && Fn().adjust(&r, style, FALSE, exStyle, static_cast<UINT>(dpi))))
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return r;
}

int SystemMetric(int index, int dpi) {
    // Without the per-DPI function the metric is at the system DPI, whatever dpi is.
    if (Fn().metrics) return Fn().metrics(index, static_cast<UINT>(dpi));
    return GetSystemMetrics(index);
}

}  // namespace vcl::win32
