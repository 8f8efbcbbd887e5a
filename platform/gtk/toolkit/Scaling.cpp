#include "Scaling.h"

#include <algorithm>
#include <cmath>

namespace vcl::gtk {

int FormDpi(DisplayServer server, int xftDpi, int scale) {
    const double dpi = xftDpi > 0 ? xftDpi / 1024.0 : 96.0;
    // On X11 the setting counts device pixels (a desktop at 200 % sets 192),
    // of which a logical pixel takes scale. On Wayland GTK has already applied
    // the output's scale and the setting carries only the text scaling, so
    // dividing again would halve the window at 200 %.
    const int divisor = server == DisplayServer::X11 ? std::max(scale, 1) : 1;
    return static_cast<int>(std::lround(dpi / divisor));
}

}  // namespace vcl::gtk
