/*
 * Defers work to the message loop through a message-only window. Post moves the function to the
 * heap and sends its pointer in a private message. Proc takes ownership, runs it and reports any
 * exception that escapes. The destructor deletes queued work without running it. The work runs on
 * the thread whose loop serves that window.
 */
#include "Later.h"

#include <memory>
#include <new>

#include "Diagnostics.h"

namespace vcl::webview2 {

namespace {

using Work = std::function<void()>;
constexpr UINT kRun = WM_APP + 1;
constexpr wchar_t kClass[] = L"SelvaraWebView2Later";

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != kRun) return DefWindowProcW(hwnd, msg, wp, lp);
    // Ownership passes to unique_ptr, so the work is freed even when it throws.
    std::unique_ptr<Work> work(reinterpret_cast<Work*>(lp));
    try {
        (*work)();
    } catch (...) {
        win32::Complain("an error escaped a deferred completion", std::current_exception());
    }
    return 0;
}

}  // namespace

Later::Later() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);  // already registered by an earlier loader: fine
    hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

Later::~Later() {
    if (!hwnd_) return;
    // Each queued pointer is owned by its message; work still waiting is deleted unrun.
    MSG msg;
    while (PeekMessageW(&msg, hwnd_, kRun, kRun, PM_REMOVE)) delete reinterpret_cast<Work*>(msg.lParam);
    DestroyWindow(hwnd_);
}

bool Later::Post(std::function<void()> fn) {
    auto* work = new (std::nothrow) Work(std::move(fn));
    if (!work) return false;
    // With no window, or a failed post, the work is deleted here and the caller is told false.
    if (hwnd_ && PostMessageW(hwnd_, kRun, 0, reinterpret_cast<LPARAM>(work))) return true;
    delete work;
    return false;
}

}  // namespace vcl::webview2
