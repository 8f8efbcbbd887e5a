/*
 * Exposes the engine's options as the COM options object the runtime reads. It holds its own
 * copies of the three strings and the flag. The runtime reads them through the getters and may
 * change them through the setters. MakeOptions creates one per environment creation. String
 * getters return new CoTaskMem copies or null.
 */
#include "Options.h"

#include <string>

namespace vcl::webview2 {

namespace {

using win32::FromWide;

// Empty settings are handed out as null: not set.
class Options final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    explicit Options(const engine::EnvironmentOptions& o)
        : ComObject(IID_ICoreWebView2EnvironmentOptions),
          arguments_(o.AdditionalBrowserArguments),
          language_(o.Language),
          version_(o.TargetCompatibleBrowserVersion),
          singleSignOn_(o.AllowSingleSignOnUsingOSPrimaryAccount) {}

    // Every string property goes through the same Get and Put helpers.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return Get(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return Put(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return Get(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return Put(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return Get(version_, value); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return Put(version_, value); }
    // A null out pointer is E_POINTER, as in Get.
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = singleSignOn_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        // Any nonzero BOOL counts as true.
        singleSignOn_ = allow != FALSE;
        return S_OK;
    }

private:
    // A copy the caller frees with CoTaskMemFree.
    static HRESULT Get(const String& s, LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = nullptr;
        if (s.empty()) return S_OK;
        // One extra slot holds the terminator: "en-US" is 5 characters, so 6 wchar_t, 12 bytes.
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
        if (!copy) return E_OUTOFMEMORY;
        // Copies size()+1 units, the terminator included.
        std::char_traits<wchar_t>::copy(copy, win32::W(s), s.size() + 1);
        *value = copy;
        return S_OK;
    }
    static HRESULT Put(String& s, LPCWSTR value) {
        // Every exception is turned into E_OUTOFMEMORY, so none crosses the COM boundary.
        try {
            s = FromWide(value);
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    String arguments_, language_, version_;
    bool singleSignOn_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> MakeOptions(const engine::EnvironmentOptions& options) {
    return ComPtr<ICoreWebView2EnvironmentOptions>::Adopt(new Options(options));
}

}  // namespace vcl::webview2
