#pragma once
// A value that holds for one scope only, and what it held before comes back
// however the scope is left (vcl::ScopedFlag, for any type).
#include <utility>

namespace vcl::gtk {

template <class T>
class ScopedValue {
public:
    ScopedValue(T& place, T value) : place_(place), old_(std::exchange(place, std::move(value))) {}
    ~ScopedValue() { place_ = std::move(old_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& place_;
    T old_;
};

}  // namespace vcl::gtk
