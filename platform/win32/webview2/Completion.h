#pragma once
// The kinds of handler we give the runtime: the completion of a creation, the
// handler of a view's notice, and the completion of a suspension, which is
// only logged. None lets an error into the runtime.
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "Com.h"
#include "Diagnostics.h"
#include "Later.h"
#include "Library.h"
#include "ResultCodes.h"
#include "vcl/Scope.h"

namespace vcl::webview2 {

// A creation completion: hands the result on exactly once, from the message
// loop, never from inside the call that asked.
template <class I, class Created, class Result>
class Completion final : public ComObject<I> {
public:
    // Makes our object from what the runtime created; a failure is the creation's.
    using Finish = std::function<HRESULT(Created*, Result&)>;
    using Deliver = std::function<void(HResult, Result)>;
    Completion(const GUID& iid, LibraryRef library, std::shared_ptr<Later> later, Finish finish, Deliver deliver)
        : ComObject<I>(iid),
          library_(std::move(library)),
          later_(std::move(later)),
          finish_(std::move(finish)),
          deliver_(std::move(deliver)) {}

    // For the span of the call that starts the creation: a completion inside
    // it waits for the loop.
    [[nodiscard]] ScopedFlag InCall() { return ScopedFlag(inCall_); }
    // The call failed: its result is the answer, and nothing may follow.
    void Cancel() { deliver_ = nullptr; }

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, Created* created) override {
        if (!deliver_) return S_OK;
        auto deliver = std::exchange(deliver_, nullptr);
        HResult hr = errorCode;
        auto result = std::make_shared<Result>();
        try {
            if (SUCCEEDED(hr) && !created) hr = E_POINTER;
            if (SUCCEEDED(hr)) hr = finish_(created, *result);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        } catch (...) {
            win32::Complain("page engine: taking what the runtime made", std::current_exception());
            hr = E_FAIL;
        }
        if (FAILED(hr)) *result = Result{};
        auto run = [deliver, hr, result] { deliver(hr, std::move(*result)); };
        try {
            if (!inCall_) run();
            else if (!later_->Post(run)) win32::Complain("a creation completed inside its call could not be deferred");
        } catch (...) {
            win32::Complain("an error escaped a creation completion", std::current_exception());
        }
        return S_OK;
    }

private:
    LibraryRef library_;
    std::shared_ptr<Later> later_;
    Finish finish_;
    Deliver deliver_;
    bool inCall_ = false;
};

// Forwards one kind of notice to its target while the target lives. The
// runtime keeps its own reference until the registration is removed, so the
// target only cuts the link when it goes. The target reports its own errors
// through Error(std::exception_ptr). Sender: the view for most notices, the
// controller for its focus and key notices.
template <class I, class Args, class Target, class Sender = ICoreWebView2>
class EventHandler final : public ComObject<I> {
public:
    using Handle = void (Target::*)(Args* args);
    EventHandler(const GUID& iid, Target* target, Handle handle)
        : ComObject<I>(iid), target_(target), handle_(handle) {}
    void Detach() { target_ = nullptr; }

    HRESULT STDMETHODCALLTYPE Invoke(Sender*, Args* args) override {
        ComPtr<EventHandler> keep = ComPtr<EventHandler>::Retain(this);  // the target may remove us in there
        try {
            if (target_) (target_->*handle_)(args);
        } catch (...) {
            if (target_) target_->Error(std::current_exception());
            else win32::Complain("an error in a notice after its view was gone", std::current_exception());
        }
        return S_OK;
    }

private:
    Target* target_;
    Handle handle_;
};

// A call into the runtime that failed where nobody waits for its result.
inline void ComplainFailed(const char* what, HRESULT hr) noexcept {
    try {
        win32::Complain(std::string("page engine: ") + what + " failed (HRESULT " + win32::Hex(hr) + ")");
    } catch (...) {
        win32::Complain("page engine: a call failed, and there was no memory to say which");
    }
}

// The end of the engine's attempt to let a hidden page rest, which the view
// does not wait for: a failure is logged; a page left running (it was busy)
// is no failure.
class SuspendCompletion final : public ComObject<ICoreWebView2TrySuspendCompletedHandler> {
public:
    explicit SuspendCompletion(LibraryRef library)
        : ComObject(IID_ICoreWebView2TrySuspendCompletedHandler), library_(std::move(library)) {}

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, BOOL) override {
        if (FAILED(errorCode)) ComplainFailed("suspending the hidden page", errorCode);
        return S_OK;
    }

private:
    LibraryRef library_;
};

}  // namespace vcl::webview2
