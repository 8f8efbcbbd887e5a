#pragma once
// Owners of what the toolkit and the engine module hold of GLib and GTK:
// object references, weak references, signal handlers, main-loop sources and
// the widgets whose life ends with ours. Members are released in reverse
// order of declaration, so a class declares what must go last first: the
// widget before the handlers connected to it. What GLib hands back to be
// freed by a function of its own has its owners in Owned.h.
#include <gtk/gtk.h>

#include <utility>

#include "Owned.h"

namespace vcl::gtk {

template <class T>
class GObjectRef {
public:
    GObjectRef() noexcept = default;
    // Takes over a reference the caller holds: a new object, or a result GTK
    // documents as "transfer full".
    static GObjectRef Adopt(T* object) noexcept {
        GObjectRef r;
        r.object_ = object;
        return r;
    }
    // Holds a reference of its own. A floating one, which a new widget has
    // until a container takes it, becomes this one.
    static GObjectRef Retain(T* object) {
        if (object) g_object_ref_sink(object);
        return Adopt(object);
    }
    GObjectRef(const GObjectRef& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef() {
        if (object_) g_object_unref(object_);
    }

    T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    void reset() noexcept { *this = GObjectRef(); }

private:
    T* object_ = nullptr;
};

// Knows an object without keeping it alive.
template <class T>
class WeakRef {
public:
    explicit WeakRef(T* object = nullptr) { g_weak_ref_init(&ref_, object); }
    WeakRef(WeakRef&& other) noexcept : WeakRef(other.Get().get()) { g_weak_ref_set(&other.ref_, nullptr); }
    WeakRef& operator=(WeakRef&& other) noexcept {
        if (this != &other) {
            g_weak_ref_set(&ref_, other.Get().get());
            g_weak_ref_set(&other.ref_, nullptr);
        }
        return *this;
    }
    ~WeakRef() { g_weak_ref_clear(&ref_); }

    // The object while it lives, else empty.
    GObjectRef<T> Get() const { return GObjectRef<T>::Adopt(static_cast<T*>(g_weak_ref_get(&ref_))); }

private:
    mutable GWeakRef ref_;
};

// A handler that stays connected as long as this does. The object it sits on
// may go first (a window closed by the person): then there is nothing left
// to disconnect.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data)
        : instance_(G_OBJECT(instance)), id_(g_signal_connect(instance, signal, handler, data)) {}
    SignalConnection(SignalConnection&& other) noexcept
        : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            Disconnect();
            instance_ = std::move(other.instance_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~SignalConnection() { Disconnect(); }

    void Disconnect() {
        if (!id_) return;
        if (GObjectRef<GObject> instance = instance_.Get();
            instance && g_signal_handler_is_connected(instance.get(), id_))
            g_signal_handler_disconnect(instance.get(), id_);
        id_ = 0;
        instance_ = WeakRef<GObject>();
    }
    // The object the handler sits on, while both last.
    GObjectRef<GObject> Instance() const { return id_ ? instance_.Get() : GObjectRef<GObject>(); }

private:
    WeakRef<GObject> instance_;
    gulong id_ = 0;
};

// An idle or timeout source, removed with its owner unless it ended first.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) noexcept : id_(id) {}
    SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            Remove();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~SourceId() { Remove(); }

    explicit operator bool() const noexcept { return id_ != 0; }
    void Remove() {
        if (id_) g_source_remove(std::exchange(id_, 0));
    }
    // Its callback returned G_SOURCE_REMOVE: GLib has removed it already.
    void Ended() noexcept { id_ = 0; }

private:
    guint id_ = 0;
};

// An event GDK made or handed back: gtk_get_current_event's, or a new one.
using OwnedEvent = Owned<GdkEvent, gdk_event_free>;

// A widget whose life ends with its owner's: destroyed, which takes it out of
// its parent and ends its children, then let go. GTK keeps a toplevel alive
// until it is destroyed, so letting go alone would leave it on screen.
template <class T = GtkWidget>
class OwnedWidget {
public:
    OwnedWidget() = default;
    explicit OwnedWidget(T* widget) : ref_(GObjectRef<T>::Retain(widget)) {}
    OwnedWidget(OwnedWidget&&) noexcept = default;
    OwnedWidget& operator=(OwnedWidget&&) = delete;
    ~OwnedWidget() {
        if (ref_) gtk_widget_destroy(GTK_WIDGET(ref_.get()));
    }

    T* get() const noexcept { return ref_.get(); }

private:
    GObjectRef<T> ref_;
};

}  // namespace vcl::gtk
