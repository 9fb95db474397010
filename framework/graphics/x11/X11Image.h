#pragma once
// Copies pixels of a cairo image surface to an X11 window with XPutImage.
// The editor and its menus draw into images and only ever copy finished
// pixels to the screen; no cairo surface lives on the X connection, so
// nothing of cairo's outlives a connection when a window closes.
//
// Threads: the caller's; the display belongs to that thread.

#include <X11/Xlib.h>
#include <cairo.h>

struct X11Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Copies `area` of `window` (a window of the screen's default visual and depth)
// from `image` (CAIRO_FORMAT_RGB24 or ARGB32; opaque pixels expected), whose
// top-left corner lies at (imageX, imageY) of the window. The area is cut to
// the image. Nothing is sent to the server until the next flush or sync.
void PutImageToWindow(Display* display, Window window, cairo_surface_t* image, const X11Rect& area,
                      int imageX = 0, int imageY = 0);
