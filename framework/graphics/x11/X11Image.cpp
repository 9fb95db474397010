#include "framework/graphics/x11/X11Image.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The bit position of the lowest set bit of a colour mask.
int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

void PutImageToWindow(Display* display, Window window, cairo_surface_t* image, const X11Rect& area,
                      int imageX, int imageY) {
    if (!display || !image || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) return;
    cairo_surface_flush(image);
    const int imageW = cairo_image_surface_get_width(image);
    const int imageH = cairo_image_surface_get_height(image);
    // The area in the image's own coordinates, cut to the image.
    const int left = std::max(area.x - imageX, 0), top = std::max(area.y - imageY, 0);
    const int right = std::min(area.x + area.w - imageX, imageW),
              bottom = std::min(area.y + area.h - imageY, imageH);
    if (right <= left || bottom <= top) return;
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    if (!data) return;

    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // cairo keeps a pixel as one native 32-bit word, red in bits 16-23, green
    // in 8-15 and blue in 0-7: the common 24-bit visuals take it as it is.
    const bool sameLayout = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
                            visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
    const int w = right - left, h = bottom - top;
    std::vector<uint32_t> converted;
    XImage ximage{};
    ximage.width = sameLayout ? imageW : w;
    ximage.height = sameLayout ? imageH : h;
    ximage.format = ZPixmap;
    ximage.byte_order = ImageByteOrder(display);
    ximage.bitmap_unit = 32;
    ximage.bitmap_bit_order = ImageByteOrder(display);
    ximage.bitmap_pad = 32;
    ximage.depth = depth;
    ximage.bits_per_pixel = 32;
    ximage.red_mask = visual->red_mask;
    ximage.green_mask = visual->green_mask;
    ximage.blue_mask = visual->blue_mask;
    int sourceX = left, sourceY = top;
    if (sameLayout &&
        ximage.byte_order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst)) {
        ximage.data = reinterpret_cast<char*>(data);
        ximage.bytes_per_line = stride;
    } else {
        // Any other visual: each pixel is packed by the visual's masks (8 bits
        // per channel assumed, as on every TrueColor visual in use), and
        // XPutImage takes care of the byte order.
        const int redShift = ShiftOf(visual->red_mask), greenShift = ShiftOf(visual->green_mask),
                  blueShift = ShiftOf(visual->blue_mask);
        converted.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(top + y) * stride);
            for (int x = 0; x < w; ++x) {
                const uint32_t p = row[left + x];
                converted[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                    ((p >> 16 & 0xFF) << redShift) | ((p >> 8 & 0xFF) << greenShift) |
                    ((p & 0xFF) << blueShift);
            }
        }
        ximage.data = reinterpret_cast<char*>(converted.data());
        ximage.bytes_per_line = w * 4;
        ximage.byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
        ximage.bitmap_bit_order = ximage.byte_order;
        sourceX = 0;
        sourceY = 0;
    }
    if (!XInitImage(&ximage)) return;
    XPutImage(display, window, DefaultGC(display, screen), &ximage, sourceX, sourceY, left + imageX,
              top + imageY, static_cast<unsigned>(w), static_cast<unsigned>(h));
}
