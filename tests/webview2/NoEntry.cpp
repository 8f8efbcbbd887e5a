// A WebView2Loader.dll that lacks the entry the browser looks for.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(LPCWSTR, LPWSTR* v) {
    if (v) *v = nullptr;
    return E_NOTIMPL;
}
