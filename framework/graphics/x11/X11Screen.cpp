#include "framework/graphics/x11/X11Screen.h"

#include <xcb/xcb.h>

// XCB rather than Xlib: its connection reads the server's set-up, which holds
// every screen's size, and asks nothing more, where XOpenDisplay makes
// several round trips besides (extensions, resources): about a third of the
// time.
bool X11DefaultScreenSize(int* width, int* height) {
    if (width == nullptr || height == nullptr) return false;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    int w = 0, h = 0;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
        if (it.rem > 0) {
            w = it.data->width_in_pixels;
            h = it.data->height_in_pixels;
        }
    }
    // A connection that failed is an object too, and is freed the same way.
    xcb_disconnect(connection);
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}
