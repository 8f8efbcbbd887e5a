// The DPI a GTK form is laid out at, and so the window's size in GTK's
// logical pixels, on each display server.
#include <gtest/gtest.h>

#include "Scaling.h"
#include "vcl/Controls.h"

using vcl::gtk::DisplayServer;
using vcl::gtk::FormDpi;

namespace {

constexpr int kXft96 = 96 * 1024;

TEST(FormDpi, StoredSizeInLogicalPixelsOnEachServer) {
    struct Row {
        DisplayServer server;
        int scale;
        int xftDpi;
        int dpi;
        int width, height;  // the stored 1434 x 735 at that DPI
    } rows[] = {
        // X11: the setting counts device pixels, the scale factor divides it.
        {DisplayServer::X11, 1, kXft96, 96, 1434, 735},
        {DisplayServer::X11, 1, 144 * 1024, 144, 2151, 1103},
        {DisplayServer::X11, 2, 192 * 1024, 96, 1434, 735},
        {DisplayServer::X11, 2, 288 * 1024, 144, 2151, 1103},
        {DisplayServer::X11, 3, 288 * 1024, 96, 1434, 735},
        // Wayland: GTK applies the output's scale; the setting is 96 times
        // the text scaling. The same at every scale, so that a move to an
        // output of another scale leaves the window as it is.
        {DisplayServer::Wayland, 1, kXft96, 96, 1434, 735},
        {DisplayServer::Wayland, 2, kXft96, 96, 1434, 735},
        {DisplayServer::Wayland, 3, kXft96, 96, 1434, 735},
        {DisplayServer::Wayland, 2, 120 * 1024, 120, 1793, 919},
        {DisplayServer::Wayland, 3, 144 * 1024, 144, 2151, 1103},
        // Text scaling of 1.1: 105.6 dpi.
        {DisplayServer::Wayland, 2, 108134, 106, 1583, 812},
        // No setting: 96 dpi.
        {DisplayServer::X11, 1, 0, 96, 1434, 735},
        {DisplayServer::X11, 1, -1, 96, 1434, 735},
        {DisplayServer::Wayland, 2, -1, 96, 1434, 735},
        // No window yet, or a scale factor not yet known.
        {DisplayServer::X11, 0, 144 * 1024, 144, 2151, 1103},
        {DisplayServer::Wayland, 0, kXft96, 96, 1434, 735},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.server == DisplayServer::X11 ? "X11" : "Wayland") << " scale "
                                        << r.scale << " xft " << r.xftDpi);
        const int dpi = FormDpi(r.server, r.xftDpi, r.scale);
        EXPECT_EQ(dpi, r.dpi);
        EXPECT_EQ(vcl::MulDiv(1434, dpi, 96), r.width);
        EXPECT_EQ(vcl::MulDiv(735, dpi, 96), r.height);
    }
}

}  // namespace
