#pragma once
// Runs work from the message loop, for the rare completion that the runtime
// delivers inside the call that asked for it.
#include <functional>

#include <windows.h>

namespace vcl::webview2 {

class Later {
public:
    Later();
    ~Later();
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

    // False when it cannot be posted; the caller then has to give up on the work.
    bool Post(std::function<void()> fn);

private:
    HWND hwnd_ = nullptr;
};

}  // namespace vcl::webview2
