#pragma once
// Small scope types for state that must be put back however a scope is left.
#include <utility>

namespace vcl {

// Sets a flag for one scope and restores what it held before.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag, bool value = true) : flag_(flag), old_(std::exchange(flag, value)) {}
    ~ScopedFlag() { flag_ = old_; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
    bool old_;
};

}  // namespace vcl
