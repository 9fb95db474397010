#include "framework/graphics/x11/X11Screen.h"

#include "framework/graphics/x11/X11Connection.h"

// The server's set-up, which every client that connects is sent, holds every
// screen's size: one round trip, where XOpenDisplay makes several besides
// (extensions, resources).
bool X11DefaultScreenSize(int* width, int* height) {
    if (width == nullptr || height == nullptr) return false;
    X11DisplaySetup display;
    display.Ask(nullptr, kX11ConnectTimeout);
    const xcb_screen_t* screen = display.ChosenScreen();
    if (screen == nullptr || screen->width_in_pixels == 0 || screen->height_in_pixels == 0) return false;
    *width = screen->width_in_pixels;
    *height = screen->height_in_pixels;
    return true;
}
