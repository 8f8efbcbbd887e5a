#pragma once
// Whether the session has a desktop notification service. The answer is kept
// and followed by watching the name's owner on the session bus, so a page's
// notification costs no round trip while the service is there, and one
// started or stopped later is seen.
#include <gio/gio.h>

#include <optional>

namespace vcl::webkit {

class NotificationService {
public:
    NotificationService();
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Running, or to be started by the bus on demand.
    bool Available();

private:
    static void OnAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void OnVanished(GDBusConnection*, const gchar*, gpointer self);

    guint watch_ = 0;
    bool owned_ = false;                // as the bus last said
    std::optional<bool> activatable_;   // asked once: a service file seldom comes or goes
};

}  // namespace vcl::webkit
