#include "NotificationService.h"

#include "GObject.h"

namespace vcl::webkit {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";

// One call to the bus itself; nullptr when there is no bus or no answer in time.
GVariant* AskBus(const char* method, GVariant* args) {
    constexpr int kTimeoutMs = 500;
    auto bus = gtk::GObjectRef<GDBusConnection>::Adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) {
        if (args) g_variant_unref(g_variant_ref_sink(args));
        return nullptr;
    }
    return g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       kTimeoutMs, nullptr, nullptr);
}

bool HasOwner() {
    GVariant* reply = AskBus("NameHasOwner", g_variant_new("(s)", kName));
    if (!reply) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has;
}

bool Activatable() {
    GVariant* reply = AskBus("ListActivatableNames", nullptr);
    if (!reply) return false;
    bool found = false;
    GVariantIter* names = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply, "(as)", &names);
    while (g_variant_iter_loop(names, "&s", &name))
        if (g_strcmp0(name, kName) == 0) found = true;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

}  // namespace

// Watching does not start the service: only a notification may.
NotificationService::NotificationService()
    : watch_(g_bus_watch_name(G_BUS_TYPE_SESSION, kName, G_BUS_NAME_WATCHER_FLAGS_NONE, OnAppeared, OnVanished,
                              this, nullptr)) {}

NotificationService::~NotificationService() {
    if (watch_) g_bus_unwatch_name(watch_);
}

// Known there: no call. Not known there, the bus is asked after all: the
// change of owner may still be on its way to the main loop (the person clicks
// as the service starts), and a page must not lose its notification for that;
// this costs a call only on a desktop that shows none.
bool NotificationService::Available() {
    if (owned_) return true;
    owned_ = HasOwner();
    if (owned_) return true;
    if (!activatable_) activatable_ = Activatable();
    return *activatable_;
}

void NotificationService::OnAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    static_cast<NotificationService*>(self)->owned_ = true;
}

void NotificationService::OnVanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<NotificationService*>(self)->owned_ = false;
}

}  // namespace vcl::webkit
