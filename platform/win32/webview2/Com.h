#pragma once
// COM as the engine speaks it: the backend's owners under the engine's
// namespace, with the engine's declarations, and the owner of an event
// registration, which only the engine hands out.
#include <functional>
#include <utility>

#include "ComOwnership.h"
#include "WebView2Abi.h"

namespace vcl::webview2 {

using win32::CoTaskMemString;
using win32::ComObject;
using win32::ComPtr;
using win32::Make;
using win32::ReadString;

// One event registration, removed when the holder goes.
class EventToken {
public:
    using Remove = std::function<void(EventRegistrationToken)>;
    EventToken(EventRegistrationToken token, Remove remove) : token_(token), remove_(std::move(remove)) {}
    ~EventToken() { Release(); }
    EventToken(const EventToken&) = delete;
    EventToken& operator=(const EventToken&) = delete;
    void Release() {
        if (auto remove = std::exchange(remove_, nullptr)) remove(token_);
    }

private:
    EventRegistrationToken token_{};
    Remove remove_;
};

}  // namespace vcl::webview2
