#pragma once
// WebView2Loader.dll while anything may still run code of it. The loader,
// every environment and view (their COM objects are the library's) and every
// creation the library has yet to complete each hold a reference; the last
// to go frees the library.
#include <memory>

#include "WebView2Abi.h"

namespace vcl::webview2 {

class Library {
public:
    // Null when the library cannot be loaded.
    static std::shared_ptr<const Library> Load();
    ~Library() { FreeLibrary(module_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Null when the library lacks it.
    CreateCoreWebView2EnvironmentWithOptionsFn CreateEnvironment() const { return entry_; }

private:
    Library(HMODULE module, CreateCoreWebView2EnvironmentWithOptionsFn entry) : module_(module), entry_(entry) {}

    HMODULE module_;
    CreateCoreWebView2EnvironmentWithOptionsFn entry_;
};

using LibraryRef = std::shared_ptr<const Library>;

}  // namespace vcl::webview2
