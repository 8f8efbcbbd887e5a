#pragma once
// Owners of what GLib hands back to be freed by one function of its own:
// memory from g_malloc, lists, errors, folders being read. Only GLib here, so
// that the pure rules can use them too; the objects' owners are in GObject.h.
#include <glib.h>

#include <utility>

namespace vcl::gtk {

template <class T, auto Free>
class Owned {
public:
    Owned() noexcept = default;
    // Takes over what a call handed back.
    explicit Owned(T* p) noexcept : p_(p) {}
    Owned(Owned&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) Free(p);
    }
    // Where a call that allocates writes what it hands back; what was held goes first.
    T** Out() noexcept {
        reset();
        return &p_;
    }
    // Hands what was held to the caller, who frees it or passes it on.
    T* release() noexcept { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Strings and arrays a call allocated with g_malloc.
template <class T>
using GMemory = Owned<T, g_free>;
// The list only: what its items point to belongs to others.
using OwnedList = Owned<GList, g_list_free>;
using OwnedError = Owned<GError, g_error_free>;
using OwnedDir = Owned<GDir, g_dir_close>;

// gpointer items appended to a list, in order.
inline void Append(OwnedList& list, gpointer item) { list = OwnedList(g_list_append(list.release(), item)); }

// What an error says, for a message on stderr or in the window.
inline const char* MessageOf(const GError* error) { return error && error->message ? error->message : "(no detail)"; }

}  // namespace vcl::gtk
