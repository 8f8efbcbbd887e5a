#pragma once
// Ownership of what COM hands out, for the whole backend: interface pointers
// and task-memory strings, each released exactly once; and the counting of
// the objects we hand to COM (the engine's handlers, the toolkit's accessible
// objects).
#include <objbase.h>

#include <atomic>
#include <cstddef>
#include <utility>

#include "Wide.h"

namespace vcl::win32 {

// One counted reference to an interface.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes a reference that was already counted for us (an out-parameter).
    static ComPtr Adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    // Takes a borrowed pointer (an [in] argument) and counts a reference of our own.
    static ComPtr Retain(T* p) {
        if (p) p->AddRef();
        return Adopt(p);
    }

    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // For an out-parameter: whatever was held is released first.
    T** Put() {
        Reset();
        return &p_;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A string that COM allocated and the caller must free with CoTaskMemFree.
class CoTaskMemString {
public:
    CoTaskMemString() = default;
    ~CoTaskMemString() { CoTaskMemFree(p_); }
    CoTaskMemString(const CoTaskMemString&) = delete;
    CoTaskMemString& operator=(const CoTaskMemString&) = delete;

    LPWSTR* Put() {
        CoTaskMemFree(std::exchange(p_, nullptr));
        return &p_;
    }
    // A copy of our own; null gives an empty string.
    String Copy() const { return FromWide(p_); }

private:
    LPWSTR p_ = nullptr;
};

// Reads one out-string and frees it at once. The result is the call's; on
// failure `out` is left empty.
template <class Getter>
HResult ReadString(Getter&& get, String& out) {
    CoTaskMemString s;
    HRESULT hr = get(s.Put());
    out = SUCCEEDED(hr) ? s.Copy() : String();
    return hr;
}

// Reference counting and QueryInterface for one interface of ours.
template <class I>
class ComObject : public I {
public:
    explicit ComObject(const GUID& iid) : iid_(iid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid_)) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;  // not in the vtable that COM sees: only through Release

private:
    const GUID iid_;
    std::atomic<ULONG> refs_{1};
};

// A new object of ours, its first reference held by the result.
template <class T, class... A>
ComPtr<T> Make(A&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<A>(args)...));
}

}  // namespace vcl::win32
