// Reports, as they happen, the top-level windows being mapped and their
// titles changing on one X display, one line each with the time on the
// monotonic clock (nanoseconds), so that a benchmark measures start-up from
// the X server's own notices instead of polling for them:
//
//     <ns> map <window> <pid>
//     <ns> title <window> <title as UTF-8 in hex>
//
// Prints "ready" once it listens; runs until killed or the display closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <time.h>

#include <cstdio>
#include <string>

namespace {

long long Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The property's bytes, or nothing when the window has none (or is gone).
bool ReadProperty(Display* dpy, Window w, Atom name, std::string& out) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, name, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success || type == None) {
        if (data) XFree(data);
        return false;
    }
    out.assign(reinterpret_cast<const char*>(data), count * static_cast<unsigned long>(format / 8));
    XFree(data);
    return true;
}

long Pid(Display* dpy, Window w, Atom pidAtom) {
    std::string v;
    // 32-bit properties come back as longs.
    if (!ReadProperty(dpy, w, pidAtom, v) || v.size() < sizeof(long)) return 0;
    long pid = 0;
    v.copy(reinterpret_cast<char*>(&pid), sizeof pid);
    return pid;
}

void PrintTitle(long long t, Window w, const std::string& title) {
    std::printf("%lld title 0x%lx ", t, w);
    for (unsigned char c : title) std::printf("%02x", c);
    std::printf("\n");
    std::fflush(stdout);
}

// A window destroyed between its notice and our questions about it is no error.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x-events: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(dpy);
    const Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        const long long t = Now();
        if (e.type == CreateNotify && !e.xcreatewindow.override_redirect) {
            XSelectInput(dpy, e.xcreatewindow.window, PropertyChangeMask);
        } else if (e.type == MapNotify && e.xmap.event == root && !e.xmap.override_redirect) {
            const Window w = e.xmap.window;
            std::printf("%lld map 0x%lx %ld\n", t, w, Pid(dpy, w, netWmPid));
            std::fflush(stdout);
            std::string title;
            if (ReadProperty(dpy, w, netWmName, title)) PrintTitle(t, w, title);
        } else if (e.type == PropertyNotify && e.xproperty.atom == netWmName &&
                   e.xproperty.state == PropertyNewValue) {
            std::string title;
            if (ReadProperty(dpy, e.xproperty.window, netWmName, title)) PrintTitle(t, e.xproperty.window, title);
        }
    }
}
